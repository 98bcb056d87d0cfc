// Terminal helpers of vr_unzip: printable names, questions, the progress
// bar. What differs between systems (is a stream a terminal, a question
// without echo) lives in posix/Terminal.cpp and win32/Terminal.cpp.
#include "tools/Console.h"

#include <cstdio>
#include <iostream>

#include "platform/Utf8.h"

namespace vr_unzip {

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = win::Utf8SequenceLength(text, i);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1_control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      const std::size_t escaped = c1_control ? 2 : 1;
      for (std::size_t k = 0; k < escaped; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[i + k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      i += escaped;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::optional<std::string> AskLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    // No answer came: the input ended or a signal cut the read short. The
    // prompt's line is ended, and the stream is made usable again for a
    // later question; the caller looks at why.
    std::cerr << "\n";
    std::cin.clear();
    return std::nullopt;
  }
  return line;
}

namespace {

// "12.0 MiB" and the like: one decimal, binary units.
std::string Size(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

}  // namespace

void ProgressBar::Begin(std::uint64_t total) {
  total_ = total;
  started_ = std::chrono::steady_clock::now();
}

void ProgressBar::Show(const std::string& name, int percent) {
  if (!enabled_) return;
  constexpr int kWidth = 20;
  const int filled = percent * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '-');

  // The component reports how much of the compressed data it has read; the
  // same share of the entry's size is near enough to what has been written.
  const double done = static_cast<double>(total_) * percent / 100;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::string rate = "--", left = "--:--";
  if (seconds > 0.05 && done > 0) {
    const double per_second = done / seconds;
    rate = Size(per_second) + "/s";
    const long remaining = static_cast<long>((static_cast<double>(total_) - done) / per_second + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
    left = text;
  }
  // Long names keep their end, which is the part that tells files apart.
  const std::string printable = Printable(name);
  const std::string shown = printable.size() > 30 ? "..." + printable.substr(printable.size() - 27) : printable;
  std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s / %s  %s  %s left  %s", bar.c_str(), percent, Size(done).c_str(),
               Size(static_cast<double>(total_)).c_str(), rate.c_str(), left.c_str(), shown.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

void ProgressBar::EndLine() {
  if (!enabled_ || !shown_) return;
  std::fputs("\n", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace vr_unzip
