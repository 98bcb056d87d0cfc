// Extra-field blocks of ZIP headers. See ZipExtraFields.h for the contract.
#include "archive/ZipExtraFields.h"

namespace orv {

namespace {

constexpr std::size_t kBlockHeaderSize = 4;  // id and length
constexpr std::uint32_t kDeferred32 = 0xFFFFFFFF;
constexpr std::uint16_t kDeferred16 = 0xFFFF;

}  // namespace

std::optional<std::span<const std::uint8_t>> FindExtraBlock(std::span<const std::uint8_t> extra, std::uint16_t id) {
  std::size_t at = 0;
  while (extra.size() - at >= kBlockHeaderSize) {
    const std::uint16_t block_id = Le16(extra.data() + at);
    const std::size_t length = Le16(extra.data() + at + 2);
    at += kBlockHeaderSize;
    if (length > extra.size() - at) return std::nullopt;
    if (block_id == id) return extra.subspan(at, length);
    at += length;
  }
  return std::nullopt;
}

bool ReadEntryFields(const CentralFileHeader& header, std::span<const std::uint8_t> extra, EntryFields& fields) {
  fields = {header.UncompressedSize, header.CompressedSize, header.LocalHeaderOffset, header.DiskNumberStart};
  const bool wants_uncompressed = header.UncompressedSize == kDeferred32;
  const bool wants_compressed = header.CompressedSize == kDeferred32;
  const bool wants_offset = header.LocalHeaderOffset == kDeferred32;
  const bool wants_disk = header.DiskNumberStart == kDeferred16;
  if (!wants_uncompressed && !wants_compressed && !wants_offset && !wants_disk) return true;

  const std::optional<std::span<const std::uint8_t>> block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return false;
  // The values present are exactly the deferred ones, packed in this order;
  // a block that stops short of one the header needs contradicts it.
  EntryFields wide = fields;
  std::size_t at = 0;
  auto take64 = [&](bool wanted, std::uint64_t& value) {
    if (!wanted) return true;
    if (block->size() - at < 8) return false;
    value = Le64(block->data() + at);
    at += 8;
    return true;
  };
  if (!take64(wants_uncompressed, wide.UncompressedSize) || !take64(wants_compressed, wide.CompressedSize) ||
      !take64(wants_offset, wide.LocalHeaderOffset)) {
    return false;
  }
  if (wants_disk) {
    if (block->size() - at < 4) return false;
    wide.DiskNumberStart = Le32(block->data() + at);
  }
  fields = wide;
  return true;
}

std::vector<UnicodePathField> UnicodePathFields(std::span<const std::uint8_t> extra) {
  constexpr std::size_t kFixed = 5;  // version and CRC-32
  std::vector<UnicodePathField> fields;
  std::span<const std::uint8_t> rest = extra;
  while (const std::optional<std::span<const std::uint8_t>> block = FindExtraBlock(rest, kUnicodePathExtraId)) {
    // The block lies within `rest`; the search goes on behind it.
    rest = rest.subspan(static_cast<std::size_t>(block->data() + block->size() - rest.data()));
    if (block->size() < kFixed || (*block)[0] != 1) continue;
    UnicodePathField field;
    field.NameCrc32 = Le32(block->data() + 1);
    field.Name.assign(reinterpret_cast<const char*>(block->data() + kFixed), block->size() - kFixed);
    fields.push_back(std::move(field));
  }
  return fields;
}

std::optional<WinZipAesField> FindWinZipAes(std::span<const std::uint8_t> extra) {
  const std::optional<std::span<const std::uint8_t>> block = FindExtraBlock(extra, kWinZipAesExtraId);
  constexpr std::size_t kSize = 7;  // version, vendor id, strength, method
  if (!block || block->size() < kSize || (*block)[2] != 'A' || (*block)[3] != 'E') return std::nullopt;
  WinZipAesField field;
  field.VendorVersion = Le16(block->data());
  field.Strength = (*block)[4];
  field.Method = Le16(block->data() + 5);
  return field;
}

}  // namespace orv
