// A reader of the resources of a Windows PE image (an .exe or .dll), for
// loading another program "as a data file": it never maps or runs anything.
//
// Every read goes through ByteSource, which refuses any range outside the
// file, so a damaged or hostile image can make a lookup fail but can never
// make it read out of bounds. The resource tree is walked exactly three levels
// deep (type, name, language) and a level that points the wrong way is
// rejected, so no chain of offsets can loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win {

// Random-access bytes of a file or of memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Fills `buffer` with `count` bytes from `offset`; false when the range
  // does not lie wholly inside the source or the read fails.
  virtual bool Read(std::uint64_t offset, void* buffer, std::size_t count) const = 0;
};

// The source over a host file, kept open until the source is destroyed;
// nullptr (errno set) when the file cannot be opened.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& host_path);
std::unique_ptr<ByteSource> MemorySource(std::vector<std::uint8_t> bytes);

// A resource type or name: a 16-bit number, or a text (compared without
// regard to case, as the resource compiler stores names in capitals).
struct ResourceKey {
  bool is_number = true;
  std::uint16_t number = 0;
  std::u16string text;

  static ResourceKey Number(std::uint16_t n) { return ResourceKey{true, n, {}}; }
  static ResourceKey Text(std::u16string s) { return ResourceKey{false, 0, std::move(s)}; }
};

constexpr std::uint16_t kResourceTypeString = 6;
constexpr std::uint16_t kResourceTypeRcData = 10;

class PeImage {
 public:
  // Where a resource's bytes lie in the file.
  struct Blob {
    std::uint64_t file_offset;
    std::uint32_t size;
  };

  // Checks the DOS header, the PE signature, the optional header and the
  // section table. nullptr when the source is not a PE image (a plain MZ
  // program without a PE header is not).
  static std::unique_ptr<PeImage> Open(std::unique_ptr<ByteSource> source);

  // The first language's data of resource (type, name); nullopt when absent
  // or when the tree or the data lies outside the file.
  std::optional<Blob> FindResource(const ResourceKey& type, const ResourceKey& name) const;
  // The bytes of a blob that FindResource returned; false on a read error.
  bool ReadBlob(const Blob& blob, std::vector<std::uint8_t>& out) const;

  // String `id` of the image's string table (RT_STRING block id / 16 + 1,
  // entry id % 16); nullopt when there is no such block or it is damaged. An
  // empty string is returned as such: the caller decides what it means.
  std::optional<std::u16string> LoadString(std::uint32_t id) const;

 private:
  struct Section {
    std::uint32_t virtual_address;
    std::uint32_t span;  // bytes of the section that are backed by the file
    std::uint32_t raw_offset;
  };

  PeImage(std::unique_ptr<ByteSource> source, std::vector<Section> sections, std::uint32_t resource_rva);

  // File offset of `length` bytes at `rva`, when they lie in one section.
  std::optional<std::uint64_t> FileOffsetOf(std::uint64_t rva, std::uint64_t length) const;
  bool ReadRva(std::uint64_t rva, void* buffer, std::size_t count) const;
  // The OffsetToData field of the entry of directory `dir_offset` (relative
  // to the resource root) that matches `key`, or of its first entry when
  // `key` is null.
  std::optional<std::uint32_t> FindEntry(std::uint32_t dir_offset, const ResourceKey* key) const;
  bool NameMatches(std::uint32_t name_field, const ResourceKey& key) const;

  std::unique_ptr<ByteSource> source_;
  std::vector<Section> sections_;
  std::uint32_t resource_rva_;  // 0: the image has no resources
};

}  // namespace win
