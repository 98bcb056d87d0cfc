// Formatting of vr_unzip's entry lists; see Listing.h.
#include "tools/Listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vr_unzip {

namespace {

std::string Format(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A packed DOS date and time as "YYYY-MM-DD HH:MM".
std::string DateTime(std::uint16_t date, std::uint16_t time) {
  return Format("%04u-%02u-%02u %02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u, time >> 11,
                (time >> 5) & 63u);
}

std::string Files(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

}  // namespace

std::string MethodName(std::uint16_t method, std::uint16_t flags) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(method - 1);
    case 6: return "Implode";
    case 7: return "Token";
    case 8: return std::string("Defl:") + "NXFS"[(flags >> 1) & 3];
    case 9: return "Def64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 20: case 93: return "Zstd";
    case 95: return "XZ";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return Format("Unk:%03u", static_cast<unsigned>(method));
  }
}

int Ratio(std::uint64_t size, std::uint64_t compressed_size) {
  if (size == 0) return 0;
  const double saved = (static_cast<double>(size) - static_cast<double>(compressed_size)) * 100 /
                       static_cast<double>(size);
  return static_cast<int>(std::lround(saved));
}

std::string Listing::Header(const std::string& archive) const {
  std::string text = "Archive:  " + archive + "\n";
  if (verbose_) {
    text += " Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
            "--------  ------  ------- ---- ---------- ----- --------  ----\n";
  } else {
    text += "  Length      Date    Time    Name\n"
            "---------  ---------- -----   ----\n";
  }
  return text;
}

std::string Listing::Line(const ListedEntry& e) {
  size_ += e.size;
  compressed_size_ += e.compressed_size;
  ++count_;
  if (e.method != 0 && e.method != 8) {
    auto known = std::find_if(other_methods_.begin(), other_methods_.end(),
                              [&](const auto& m) { return m.first == e.method_title; });
    if (known == other_methods_.end()) {
      other_methods_.emplace_back(e.method_title, 1);
    } else {
      ++known->second;
    }
  }
  const std::string when = DateTime(e.dos_date, e.dos_time);
  if (!verbose_) {
    return Format("%9llu  %s   ", static_cast<unsigned long long>(e.size), when.c_str()) + e.name + "\n";
  }
  return Format("%8llu  %-7s%8llu %3d%% %s %08x  ", static_cast<unsigned long long>(e.size),
                MethodName(e.method, e.flags).c_str(), static_cast<unsigned long long>(e.compressed_size),
                Ratio(e.size, e.compressed_size), when.c_str(), static_cast<unsigned>(e.crc32)) +
         e.name + "\n";
}

std::string Listing::Footer() const {
  std::string text;
  if (!verbose_) {
    text = "---------                     -------\n" +
           Format("%9llu                     ", static_cast<unsigned long long>(size_)) + Files(count_) + "\n";
  } else {
    text = "--------          -------  ---                            -------\n" +
           Format("%8llu         %8llu %3d%%                            ", static_cast<unsigned long long>(size_),
                  static_cast<unsigned long long>(compressed_size_), Ratio(size_, compressed_size_)) +
           Files(count_) + "\n";
  }
  for (std::size_t i = 0; i < other_methods_.size(); ++i) {
    text += (i == 0 ? "Other methods: " : "; ") + other_methods_[i].first + " (" + Files(other_methods_[i].second) + ")";
  }
  if (!other_methods_.empty()) text += "\n";
  return text;
}

}  // namespace vr_unzip
