// The extra fields of a ZIP header that the component reads: the zip64
// extended information (id 0x0001), which holds the sizes and the local
// header's offset that the fixed header cannot, and the Unicode Path field
// (id 0x7075), which carries a UTF-8 name beside a stored name in the OEM
// code page, and WinZip's AES field (id 0x9901), which says how an entry of
// method 99 is encrypted and how its data is compressed. Every other block
// is skipped.
//
// An extra field is a run of blocks, each a 16-bit id, a 16-bit length and
// that many bytes. Nothing here trusts a length: a block that claims more
// bytes than the field holds ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/ZipRecords.h"

namespace orv {

constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
constexpr std::uint16_t kWinZipAesExtraId = 0x9901;

// The data of the first block with header id `id`, or nothing.
std::optional<std::span<const std::uint8_t>> FindExtraBlock(std::span<const std::uint8_t> extra, std::uint16_t id);

// The values of an entry that zip64 widens: the central header's own, with
// the zip64 extended information's in place of each one the header leaves
// at 0xFFFFFFFF (0xFFFF for the disk).
struct EntryFields {
  std::uint64_t UncompressedSize = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t LocalHeaderOffset = 0;
  std::uint32_t DiskNumberStart = 0;
};

// Fills `fields` from `header` and its extra field. The zip64 block holds
// only the values the header defers to it, 8 bytes each in the order
// uncompressed size, compressed size, local header offset, then 4 bytes of
// disk number. Returns false when the header defers a value that the block
// does not hold (no block, or one too short for it); `fields` then keeps the
// header's values.
bool ReadEntryFields(const CentralFileHeader& header, std::span<const std::uint8_t> extra, EntryFields& fields);

// The Unicode Path field: version 1 carries the CRC-32 of the stored name it
// stands for and the name in UTF-8.
struct UnicodePathField {
  std::uint32_t NameCrc32 = 0;
  std::string Name;
};
// The fields of version 1 in `extra`, in the order they stand; fields of
// another version, or too short to hold their CRC, are left out. Writers
// that rename an entry may add a field rather than replace the old one, so
// the caller picks the one that fits the stored name.
std::vector<UnicodePathField> UnicodePathFields(std::span<const std::uint8_t> extra);

// WinZip's AES field: the vendor version (1 for AE-1, whose entries keep
// their CRC-32; 2 for AE-2, whose CRC field holds 0), the vendor id "AE", the
// key strength (1, 2, 3 for 128, 192, 256 bits) and the compression method
// of the data once it is decrypted.
struct WinZipAesField {
  std::uint16_t VendorVersion = 0;
  std::uint8_t Strength = 0;
  std::uint16_t Method = 0;
};
// The field in `extra`, or nothing (absent, shorter than its 7 bytes, or
// another vendor's). Its version and strength are passed on as stored, for
// the caller to judge.
std::optional<WinZipAesField> FindWinZipAes(std::span<const std::uint8_t> extra);

}  // namespace orv
