// The PE resource reader; see PeImage.h for the contract. Offsets inside the
// resource tree are relative to the tree's root and are turned into file
// offsets through the section table; every value read from the file is
// treated as hostile until checked.
#include "platform/posix/PeImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace win {

// ---------------------------------------------------------------------------
// Byte sources
// ---------------------------------------------------------------------------

namespace {

bool RangeInside(std::uint64_t offset, std::size_t count, std::uint64_t size) {
  return offset <= size && count <= size - offset;
}

class FileSource : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* buffer, std::size_t count) const override {
    if (!RangeInside(offset, count, size_)) return false;
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // an error, or the file shrank under us
      out += n;
      offset += static_cast<std::uint64_t>(n);
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, void* buffer, std::size_t count) const override {
    if (!RangeInside(offset, count, bytes_.size())) return false;
    if (count > 0) std::memcpy(buffer, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int saved = S_ISREG(st.st_mode) ? errno : EISDIR;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> MemorySource(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemoryBytes>(std::move(bytes));
}

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

namespace {

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
// The high bit of a directory entry's fields: a text name, or a subdirectory.
constexpr std::uint32_t kHighBit = 0x80000000u;

char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

std::unique_ptr<PeImage> PeImage::Open(std::unique_ptr<ByteSource> source) {
  if (!source) return nullptr;
  std::uint8_t dos[64];
  if (!source->Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return nullptr;
  const std::uint64_t pe_offset = U32(dos + 0x3C);

  std::uint8_t coff[4 + kCoffHeaderSize];
  if (!source->Read(pe_offset, coff, sizeof coff) || U32(coff) != kPeSignature) return nullptr;
  const std::uint16_t section_count = U16(coff + 4 + 2);
  const std::uint16_t optional_size = U16(coff + 4 + 16);
  const std::uint64_t optional_offset = pe_offset + sizeof coff;

  std::vector<std::uint8_t> optional(optional_size);
  if (optional_size < 2 || !source->Read(optional_offset, optional.data(), optional.size())) return nullptr;
  std::size_t count_at;
  std::size_t directories_at;
  switch (U16(optional.data())) {
    case kMagicPe32:
      count_at = 92, directories_at = 96;
      break;
    case kMagicPe32Plus:
      count_at = 108, directories_at = 112;
      break;
    default:
      return nullptr;
  }
  if (optional_size < directories_at) return nullptr;
  std::uint32_t resource_rva = 0;
  const std::uint32_t directory_count = U32(optional.data() + count_at);
  const std::size_t resource_entry_end = directories_at + (kResourceDirectoryIndex + 1) * 8;
  if (directory_count > kResourceDirectoryIndex && optional_size >= resource_entry_end) {
    const std::uint8_t* entry = optional.data() + directories_at + kResourceDirectoryIndex * 8;
    if (U32(entry + 4) != 0) resource_rva = U32(entry);
  }

  std::vector<std::uint8_t> table(static_cast<std::size_t>(section_count) * kSectionHeaderSize);
  if (!source->Read(optional_offset + optional_size, table.data(), table.size())) return nullptr;
  std::vector<Section> sections;
  sections.reserve(section_count);
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::uint8_t* s = table.data() + i * kSectionHeaderSize;
    const std::uint32_t virtual_size = U32(s + 8);
    const std::uint32_t raw_size = U32(s + 16);
    // Bytes past VirtualSize are not part of the loaded section, and bytes
    // past SizeOfRawData are not in the file.
    const std::uint32_t span = virtual_size == 0 ? raw_size : std::min(virtual_size, raw_size);
    sections.push_back(Section{U32(s + 12), span, U32(s + 20)});
  }
  return std::unique_ptr<PeImage>(new PeImage(std::move(source), std::move(sections), resource_rva));
}

PeImage::PeImage(std::unique_ptr<ByteSource> source, std::vector<Section> sections, std::uint32_t resource_rva)
    : source_(std::move(source)), sections_(std::move(sections)), resource_rva_(resource_rva) {}

std::optional<std::uint64_t> PeImage::FileOffsetOf(std::uint64_t rva, std::uint64_t length) const {
  for (const Section& s : sections_) {
    if (rva < s.virtual_address) continue;
    const std::uint64_t into = rva - s.virtual_address;
    if (into > s.span || length > s.span - into) continue;
    const std::uint64_t offset = s.raw_offset + into;
    if (offset > source_->Size() || length > source_->Size() - offset) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

bool PeImage::ReadRva(std::uint64_t rva, void* buffer, std::size_t count) const {
  auto offset = FileOffsetOf(rva, count);
  return offset && source_->Read(*offset, buffer, count);
}

// ---------------------------------------------------------------------------
// The resource tree
// ---------------------------------------------------------------------------

bool PeImage::NameMatches(std::uint32_t name_field, const ResourceKey& key) const {
  const bool is_text = (name_field & kHighBit) != 0;
  if (key.is_number) return !is_text && name_field == key.number;
  if (!is_text) return false;
  const std::uint64_t at = std::uint64_t{resource_rva_} + (name_field & ~kHighBit);
  std::uint8_t length_bytes[2];
  if (!ReadRva(at, length_bytes, 2) || U16(length_bytes) != key.text.size()) return false;
  std::vector<std::uint8_t> chars(key.text.size() * 2);
  if (!ReadRva(at + 2, chars.data(), chars.size())) return false;
  for (std::size_t i = 0; i < key.text.size(); ++i) {
    if (FoldCase(static_cast<char16_t>(U16(chars.data() + 2 * i))) != FoldCase(key.text[i])) return false;
  }
  return true;
}

std::optional<std::uint32_t> PeImage::FindEntry(std::uint32_t dir_offset, const ResourceKey* key) const {
  const std::uint64_t dir = std::uint64_t{resource_rva_} + dir_offset;
  std::uint8_t header[16];
  if (!ReadRva(dir, header, sizeof header)) return std::nullopt;
  // Named and numbered entries follow the header in one array; both counts
  // are 16-bit, so the array is at most 1 MiB and must lie inside the file.
  const std::size_t count = std::size_t{U16(header + 12)} + U16(header + 14);
  std::vector<std::uint8_t> entries(count * 8);
  if (!ReadRva(dir + sizeof header, entries.data(), entries.size())) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = entries.data() + i * 8;
    if (key == nullptr || NameMatches(U32(e), *key)) return U32(e + 4);
  }
  return std::nullopt;
}

std::optional<PeImage::Blob> PeImage::FindResource(const ResourceKey& type, const ResourceKey& name) const {
  if (resource_rva_ == 0) return std::nullopt;
  // Type and name entries must lead to subdirectories, the language entry to
  // data: three fixed steps, so the walk ends even on a tree that points
  // back at itself.
  auto by_type = FindEntry(0, &type);
  if (!by_type || (*by_type & kHighBit) == 0) return std::nullopt;
  auto by_name = FindEntry(*by_type & ~kHighBit, &name);
  if (!by_name || (*by_name & kHighBit) == 0) return std::nullopt;
  auto by_language = FindEntry(*by_name & ~kHighBit, nullptr);
  if (!by_language || (*by_language & kHighBit) != 0) return std::nullopt;

  std::uint8_t data_entry[16];
  if (!ReadRva(std::uint64_t{resource_rva_} + *by_language, data_entry, sizeof data_entry)) return std::nullopt;
  const std::uint32_t size = U32(data_entry + 4);
  auto offset = FileOffsetOf(U32(data_entry), size);
  if (!offset) return std::nullopt;
  return Blob{*offset, size};
}

bool PeImage::ReadBlob(const Blob& blob, std::vector<std::uint8_t>& out) const {
  out.resize(blob.size);
  return source_->Read(blob.file_offset, out.data(), out.size());
}

std::optional<std::u16string> PeImage::LoadString(std::uint32_t id) const {
  if (id > 0xFFFF) return std::nullopt;
  auto blob = FindResource(ResourceKey::Number(kResourceTypeString),
                           ResourceKey::Number(static_cast<std::uint16_t>(id / 16 + 1)));
  if (!blob) return std::nullopt;
  // A block holds 16 strings, each a 16-bit length followed by that many
  // UTF-16 units; skip to the wanted one without leaving the block.
  std::uint64_t pos = 0;
  for (std::uint32_t index = 0;; ++index) {
    std::uint8_t length_bytes[2];
    if (pos + 2 > blob->size || !source_->Read(blob->file_offset + pos, length_bytes, 2)) return std::nullopt;
    const std::uint64_t length = U16(length_bytes);
    pos += 2;
    if (pos + 2 * length > blob->size) return std::nullopt;
    if (index == id % 16) {
      std::vector<std::uint8_t> bytes(2 * length);
      if (!source_->Read(blob->file_offset + pos, bytes.data(), bytes.size())) return std::nullopt;
      std::u16string text(length, u'\0');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(U16(bytes.data() + 2 * i));
      return text;
    }
    pos += 2 * length;
  }
}

}  // namespace win
