// The zip64 end records and what the component takes from them: where the
// central directory starts, how long it is and how many entries it
// announces, for archives whose ordinary end record cannot hold those values
// (over 4 GB, over 65535 entries) or whose writer always uses zip64.
//
// The ordinary end record stays the anchor: the zip64 locator is looked for
// in the 20 bytes just before it, and the zip64 end record where the locator
// says. Reading goes through a caller's function, so detection (on its own
// handle) and the extraction run (through its archive reads) share the
// rules without sharing a file position.
#pragma once

#include <cstdint>
#include <functional>

#include "archive/ZipRecords.h"

namespace orv {

constexpr std::uint32_t kZip64EndLocatorSig = 0x07064B50;  // "PK" 6 7
constexpr std::uint32_t kZip64EndOfCentralSig = 0x06064B50;  // "PK" 6 6

struct Zip64EndLocator {  // 20 bytes, right before the ordinary end record
  static constexpr int kSize = 20;
  std::uint32_t Signature = 0;
  std::uint32_t Zip64EndDisk = 0;    // disk holding the zip64 end record
  std::uint64_t Zip64EndOffset = 0;  // where the zip64 end record starts
  std::uint32_t TotalDisks = 0;

  void Parse(const std::uint8_t* p) {
    Signature = Le32(p);
    Zip64EndDisk = Le32(p + 4);
    Zip64EndOffset = Le64(p + 8);
    TotalDisks = Le32(p + 16);
  }
};

struct Zip64EndOfCentralDir {  // 56 fixed bytes, then extensible data
  static constexpr int kSize = 56;
  std::uint32_t Signature = 0;
  std::uint64_t RecordSize = 0;  // bytes after this field
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint32_t DiskNumber = 0;
  std::uint32_t CentralDirDisk = 0;
  std::uint64_t EntriesOnDisk = 0;
  std::uint64_t EntriesTotal = 0;
  std::uint64_t CentralDirSize = 0;
  std::uint64_t CentralDirOffset = 0;

  void Parse(const std::uint8_t* p) {
    Signature = Le32(p);
    RecordSize = Le64(p + 4);
    VersionMadeBy = Le16(p + 12);
    VersionNeeded = Le16(p + 14);
    DiskNumber = Le32(p + 16);
    CentralDirDisk = Le32(p + 20);
    EntriesOnDisk = Le64(p + 24);
    EntriesTotal = Le64(p + 32);
    CentralDirSize = Le64(p + 40);
    CentralDirOffset = Le64(p + 48);
  }
};

// Reads up to `count` bytes at `position` of the archive; returns how many
// came (0 where the file has none). May throw what the caller's reads throw.
using ReadArchiveBytes = std::function<std::int32_t(std::int64_t position, std::uint8_t* buffer, std::int32_t count)>;

// The central directory as the end records describe it.
struct CentralDirectoryInfo {
  enum class Outcome : std::uint8_t {
    kOk,
    kSplit,           // the directory or its end record lies on another disk of a split set
    kZip64Missing,    // the end record defers to a zip64 record that is not there
  };
  Outcome outcome = Outcome::kOk;
  bool zip64 = false;            // the values come from the zip64 end record
  std::uint64_t entries = 0;     // entries announced in total
  std::uint64_t size = 0;        // bytes of the central directory
  std::uint64_t offset = 0;      // where it starts, as stored
  std::int64_t records_start = 0;  // where the end records begin (zip64 end record, else the end record)

  // Where the directory starts if it ends where the end records begin, as
  // every writer puts it. Beside `offset` it measures data put before the
  // archive that its offsets do not count (a launcher script, a stub,
  // padding): the difference is that data's length. Negative when the size
  // claims more bytes than stand before the records.
  std::int64_t ImpliedStart() const {
    return size <= static_cast<std::uint64_t>(records_start) ? records_start - static_cast<std::int64_t>(size) : -1;
  }
};

// Whether a field of the end record holds the value that defers to the
// zip64 end record.
bool DefersToZip64(const EndOfCentralDir& end_record);

// Describes the central directory from the end record found at
// `end_record_at`. When a zip64 locator stands right before it, the zip64
// end record is looked for at the locator's offset plus `base` (the
// self-extractor's base, 0 when none), then at the offset as stored, then
// right before the locator; the first with its signature supplies the
// values. Without a locator, or when the zip64 record is not found but the
// end record's own values are whole, the end record supplies them.
CentralDirectoryInfo DescribeCentralDirectory(const ReadArchiveBytes& read, const EndOfCentralDir& end_record,
                                              std::int64_t end_record_at, std::int64_t base);

}  // namespace orv
