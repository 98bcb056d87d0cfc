// The tables of `vr_unzip -l` and `-v`, laid out as unzip lays out its own
// so that eyes and scripts used to one can read the other: a header, one
// line per entry, a total line. Only formatting lives here; the entries come
// from the component's central header as it offers each one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vr_unzip {

struct ListedEntry {
  std::string name;  // stored path, '/' between folders, printable
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t dos_time = 0;
  std::uint32_t crc32 = 0;
  std::string method_title;  // MethodTitle's name of the method
};

class Listing {
 public:
  explicit Listing(bool verbose) : verbose_(verbose) {}
  // "Archive:  NAME" and the column heads.
  std::string Header(const std::string& archive) const;
  // The entry's line; the entry counts towards the totals, and its method
  // towards the footer's list of methods.
  std::string Line(const ListedEntry& entry);
  // The total line, and when an entry was neither stored nor deflated, a
  // line naming the methods of the others:
  // "Other methods: bzip2 (2 files); AES-256 encrypted, LZMA inside (1 file)".
  std::string Footer() const;

 private:
  bool verbose_;
  std::uint64_t size_ = 0;
  std::uint64_t compressed_size_ = 0;
  std::uint64_t count_ = 0;
  // Methods other than stored and deflated, in the order first listed, with
  // how many entries use each: the footer names them, since unzip's table
  // has no room for them (-l has no method column, -v's is seven letters).
  std::vector<std::pair<std::string, std::uint64_t>> other_methods_;
};

// The method as unzip -v names it: "Stored", "Defl:N" (the deflate level
// from the flags), "Unk:099" for what it does not know.
std::string MethodName(std::uint16_t method, std::uint16_t flags);

// Percent saved by compression, rounded; negative when the entry grew.
int Ratio(std::uint64_t size, std::uint64_t compressed_size);

}  // namespace vr_unzip
