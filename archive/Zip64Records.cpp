// The zip64 end records: finding them from the ordinary end record and
// taking the central directory's description from whichever record holds it.
// See Zip64Records.h for the contract.
#include "archive/Zip64Records.h"

namespace orv {

namespace {

constexpr std::uint16_t kSaturated16 = 0xFFFF;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
// Offsets from here on name no byte of any file; below it, adding a base
// cannot overflow.
constexpr std::uint64_t kBeyondAnyFile = std::uint64_t{1} << 62;

// Whether the zip64 end record stands at `position`; reads it into `record`.
bool ReadZip64EndRecord(const ReadArchiveBytes& read, std::int64_t position, Zip64EndOfCentralDir& record) {
  if (position < 0) return false;
  std::uint8_t raw[Zip64EndOfCentralDir::kSize] = {};
  if (read(position, raw, Zip64EndOfCentralDir::kSize) != Zip64EndOfCentralDir::kSize) return false;
  record.Parse(raw);
  return record.Signature == kZip64EndOfCentralSig;
}

}  // namespace

bool DefersToZip64(const EndOfCentralDir& e) {
  return e.DiskNumber == kSaturated16 || e.CentralDirDisk == kSaturated16 || e.EntriesOnDisk == kSaturated16 ||
         e.EntriesTotal == kSaturated16 || e.CentralDirSize == kSaturated32 || e.CentralDirOffset == kSaturated32;
}

CentralDirectoryInfo DescribeCentralDirectory(const ReadArchiveBytes& read, const EndOfCentralDir& end_record,
                                              std::int64_t end_record_at, std::int64_t base) {
  CentralDirectoryInfo info;
  info.records_start = end_record_at;

  Zip64EndLocator locator;
  const std::int64_t locator_at = end_record_at - Zip64EndLocator::kSize;
  if (locator_at >= 0) {
    std::uint8_t raw[Zip64EndLocator::kSize] = {};
    if (read(locator_at, raw, Zip64EndLocator::kSize) == Zip64EndLocator::kSize) locator.Parse(raw);
  }
  if (locator.Signature == kZip64EndLocatorSig) {
    // Writers put 0 or 1 in the disk count of a single-file archive.
    if (locator.Zip64EndDisk != 0 || locator.TotalDisks > 1) {
      info.outcome = CentralDirectoryInfo::Outcome::kSplit;
      return info;
    }
    // The offset counts from the archive's own start in a self-extractor
    // whose offsets were left alone, from the file's start in one adjusted
    // to it; with data put before the archive and no base known, the record
    // without extensible data ends where the locator begins.
    const std::int64_t stored =
        locator.Zip64EndOffset < kBeyondAnyFile ? static_cast<std::int64_t>(locator.Zip64EndOffset) : -1;
    const std::int64_t candidates[] = {stored >= 0 ? stored + base : -1, base != 0 ? stored : -1,
                                       locator_at - Zip64EndOfCentralDir::kSize};
    Zip64EndOfCentralDir record;
    for (std::int64_t at : candidates) {
      if (!ReadZip64EndRecord(read, at, record)) continue;
      if (record.DiskNumber != 0 || record.CentralDirDisk != 0) {
        info.outcome = CentralDirectoryInfo::Outcome::kSplit;
        return info;
      }
      info.zip64 = true;
      info.entries = record.EntriesTotal;
      info.size = record.CentralDirSize;
      info.offset = record.CentralDirOffset;
      info.records_start = at;
      return info;
    }
  }

  // No zip64 record: the end record's own values, unless it defers the
  // directory's place or the disks to a record that is not there.
  if (end_record.CentralDirOffset == kSaturated32 || end_record.CentralDirSize == kSaturated32 ||
      end_record.DiskNumber == kSaturated16 || end_record.CentralDirDisk == kSaturated16) {
    info.outcome = CentralDirectoryInfo::Outcome::kZip64Missing;
    return info;
  }
  if (end_record.DiskNumber != 0 || end_record.CentralDirDisk != 0) {
    info.outcome = CentralDirectoryInfo::Outcome::kSplit;
    return info;
  }
  info.entries = end_record.EntriesTotal;
  info.size = end_record.CentralDirSize;
  info.offset = end_record.CentralDirOffset;
  return info;
}

}  // namespace orv
