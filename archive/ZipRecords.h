// The three fixed-size ZIP records as the component reads them. All fields
// are little-endian in the file; Parse* decode them from raw bytes so no
// struct layout or host byte order is assumed.
#pragma once

#include <cstdint>

namespace orv {

constexpr std::uint32_t kLocalHeaderSig = 0x04034B50;     // "PK" 3 4
constexpr std::uint32_t kLocalHeaderSigAlt = 0x50000000;  // 00 00 00 "P", accepted as well
constexpr std::uint32_t kCentralHeaderSig = 0x02014B50;   // "PK" 1 2
constexpr std::uint32_t kEndOfCentralSig = 0x06054B50;    // "PK" 5 6

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

struct LocalFileHeader {  // 30 fixed bytes
  static constexpr int kSize = 30;
  std::uint32_t Signature = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint16_t ModTime = 0;
  std::uint16_t ModDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t NameLength = 0;
  std::uint16_t ExtraLength = 0;

  void Parse(const std::uint8_t* p) {
    Signature = Le32(p);
    VersionNeeded = Le16(p + 4);
    Flags = Le16(p + 6);
    Method = Le16(p + 8);
    ModTime = Le16(p + 10);
    ModDate = Le16(p + 12);
    Crc32 = Le32(p + 14);
    CompressedSize = Le32(p + 18);
    UncompressedSize = Le32(p + 22);
    NameLength = Le16(p + 26);
    ExtraLength = Le16(p + 28);
  }
};

struct CentralFileHeader {  // 46 fixed bytes
  static constexpr int kSize = 46;
  std::uint32_t Signature = 0;
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint16_t ModTime = 0;
  std::uint16_t ModDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  std::uint16_t NameLength = 0;
  std::uint16_t ExtraLength = 0;
  std::uint16_t CommentLength = 0;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalAttributes = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint32_t LocalHeaderOffset = 0;

  void Parse(const std::uint8_t* p) {
    Signature = Le32(p);
    VersionMadeBy = Le16(p + 4);
    VersionNeeded = Le16(p + 6);
    Flags = Le16(p + 8);
    Method = Le16(p + 10);
    ModTime = Le16(p + 12);
    ModDate = Le16(p + 14);
    Crc32 = Le32(p + 16);
    CompressedSize = Le32(p + 20);
    UncompressedSize = Le32(p + 24);
    NameLength = Le16(p + 28);
    ExtraLength = Le16(p + 30);
    CommentLength = Le16(p + 32);
    DiskNumberStart = Le16(p + 34);
    InternalAttributes = Le16(p + 36);
    ExternalAttributes = Le32(p + 38);
    LocalHeaderOffset = Le32(p + 42);
  }
};

struct EndOfCentralDir {  // 22 fixed bytes, then the archive comment
  static constexpr int kSize = 22;
  std::uint32_t Signature = 0;
  std::uint16_t DiskNumber = 0;
  std::uint16_t CentralDirDisk = 0;
  std::uint16_t EntriesOnDisk = 0;
  std::uint16_t EntriesTotal = 0;
  std::uint32_t CentralDirSize = 0;
  std::uint32_t CentralDirOffset = 0;
  std::uint16_t CommentLength = 0;

  void Parse(const std::uint8_t* p) {
    Signature = Le32(p);
    DiskNumber = Le16(p + 4);
    CentralDirDisk = Le16(p + 6);
    EntriesOnDisk = Le16(p + 8);
    EntriesTotal = Le16(p + 10);
    CentralDirSize = Le32(p + 12);
    CentralDirOffset = Le32(p + 16);
    CommentLength = Le16(p + 20);
  }
};

}  // namespace orv
