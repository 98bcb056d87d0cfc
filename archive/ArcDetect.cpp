// DetectArcType and the searches it runs on the open archive: the ZIP local
// header at fixed offsets, the three routes into a self-extracting
// executable (string resources, the end of the DOS image, the end record),
// the TAR header check, and, for a file that nothing else recognised, a ZIP
// found from its end record behind data put before it.
//
// Every read goes through ReadAt-style helpers that ask the platform for at
// most the bytes of a local buffer, so a damaged or cut-short file can only
// give fewer bytes than asked, never a read past a buffer; positions taken
// from the file are checked against ArchiveSize before they are used.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "archive/ArcDetect.h"
#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"
#include "archive/Zip64Records.h"
#include "archive/err_msgs.h"

namespace orv {

namespace {

constexpr std::uint8_t kLocalSig[4] = {'P', 'K', 3, 4};
constexpr std::uint8_t kEndSig[4] = {'P', 'K', 5, 6};
constexpr std::uint8_t kTarVolumeLabel = 'V';

bool SeekTo(win::HANDLE file, std::int64_t position) {
  if (position < 0) return false;
  win::LONG high = static_cast<win::LONG>(position >> 32);
  win::SetLastError(win::ERROR_SUCCESS);
  const win::DWORD low =
      win::SetFilePointer(file, static_cast<win::LONG>(position & 0xFFFFFFFF), &high, win::FILE_BEGIN);
  return low != win::INVALID_SET_FILE_POINTER || win::GetLastError() == win::ERROR_SUCCESS;
}

// Reads up to `count` bytes; returns how many came. A failing read is the
// runtime's I/O error.
std::int32_t ReadSome(win::HANDLE file, void* buffer, std::int32_t count) {
  win::DWORD got = 0;
  if (count <= 0) return 0;
  if (!win::ReadFile(file, buffer, static_cast<win::DWORD>(count), &got, nullptr)) {
    win::DWORD error = win::GetLastError();
    throw EInOutError("Read error: " + win::SysErrorMessage(error), error);
  }
  return static_cast<std::int32_t>(got);
}

// The same, swallowing the error: -1 for a failed read.
std::int32_t TryReadSome(win::HANDLE file, void* buffer, std::int32_t count) {
  try {
    return ReadSome(file, buffer, count);
  } catch (const EInOutError&) {
    return -1;
  }
}

bool IsZipType(TArcType t) {
  return t == TArcType::atZIP || t == TArcType::atZipExe || t == TArcType::atZip250 || t == TArcType::atZip250Exe;
}

}  // namespace

bool TZipCommon::FindZipAtFixedOffsets() {
  arc_type_ = TArcType::atZipExe;
  std::uint8_t sig[4];
  if (ArchiveSize > 4) {
    if (!SeekTo(ArchiveHandle, 0)) {
      arc_type_ = TArcType::atNA;
      return false;
    }
    if (ReadSome(ArchiveHandle, sig, 4) == 4 && std::memcmp(sig, kLocalSig, 4) == 0) {
      arc_type_ = TArcType::atZIP;
      return true;
    }
    for (std::int32_t offset : kZipStubOffsets) {
      // Each stub size is tried only when the file can hold a header behind it.
      if (ArchiveSize <= offset + 4) break;
      if (!SeekTo(ArchiveHandle, offset)) break;
      if (ReadSome(ArchiveHandle, sig, 4) == 4 && std::memcmp(sig, kLocalSig, 4) == 0) {
        StartOffset = offset;
        return true;
      }
    }
  }
  arc_type_ = TArcType::atNA;
  return false;
}

bool TZipCommon::IsTarArchive() {
  if (ArchiveSize <= 512) return false;
  std::memset(HeaderBuffer, 0, sizeof HeaderBuffer);
  if (!SeekTo(ArchiveHandle, 0)) return false;
  std::int32_t got = ReadSome(ArchiveHandle, HeaderBuffer, 512);
  if (HeaderBuffer[156] == kTarVolumeLabel) {
    // A volume label opens the archive; the first real header follows it.
    StartOffset = got + 1;
    if (StartOffset + 512 >= ArchiveSize) return false;
    std::memset(HeaderBuffer, 0, sizeof HeaderBuffer);
    ReadSome(ArchiveHandle, HeaderBuffer, 512);
  }
  const std::int32_t stored =
      OctalToInt(std::string_view(reinterpret_cast<const char*>(HeaderBuffer) + 148, 8));
  std::int32_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : HeaderBuffer[i];
  if (sum == stored) return true;
  StartOffset = 1;
  return false;
}

namespace {

// The string-resource route: ids 1 to 4 of the executable's string table may
// name (in at most five characters) the offset of an appended archive.
// Returns true when it classified the file; errors of its reads only move on
// to the next id.
bool ResourceRoute(TZipCommon& zip, TArcType& arc_type) {
  win::HMODULE module = win::LoadLibraryExA(zip.ArchiveFile().c_str(), nullptr, win::LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  bool found = false;
  for (win::UINT id = 1; id <= 4 && !found; ++id) {
    char text[6] = {};
    int length = win::LoadStringA(module, id, text, static_cast<int>(sizeof text));
    if (length <= 0) break;
    // LoadStringA has cut the text to five characters already; the minimum
    // only guards against a count larger than the buffer.
    std::optional<std::int32_t> value =
        ParseResourceInteger(std::string_view(text, static_cast<std::size_t>(length < 5 ? length : 5)));
    if (!value || *value >= zip.ArchiveSize) break;
    zip.StartOffset = *value;
    if (!SeekTo(zip.ArchiveHandle, zip.StartOffset)) continue;
    std::uint8_t sig[4];
    if (TryReadSome(zip.ArchiveHandle, sig, 4) != 4) continue;
    arc_type = ArcTypeFromSignature(TSignatureMode::smExecutable, Le32(sig), zip.StartOffset);
    if (arc_type != TArcType::atUnknown) {
      if (IsZipType(arc_type)) Gbls().SfxBaseOffset = zip.StartOffset;
      zip.StartOffset += 1;
      found = true;
    }
  }
  win::FreeLibrary(module);
  return found;
}

// The DOS-image route: an archive right behind the image the DOS header
// describes (ARJ self-extractors put two bytes before their header).
// Returns false when a seek fails, which ends detection.
bool DosImageRoute(TZipCommon& zip, const std::uint8_t header[6], TArcType& arc_type) {
  const std::int64_t last_page_bytes = Le16(header + 2);
  const std::int64_t pages = Le16(header + 4);
  const std::int64_t image_end = (pages - 1) * 512 + last_page_bytes;
  if (image_end <= 0 || image_end + 4 >= zip.ArchiveSize) return true;
  if (!SeekTo(zip.ArchiveHandle, image_end)) return false;
  std::uint8_t sig[4];
  if (ReadSome(zip.ArchiveHandle, sig, 4) != 4) return true;
  const std::int64_t position = image_end + ((sig[2] == 0x60 && sig[3] == 0xEA) ? 2 : 0);
  zip.StartOffset = static_cast<std::int32_t>(position + 1);
  if (static_cast<std::int64_t>(zip.StartOffset) + 4 >= zip.ArchiveSize) return true;
  if (!SeekTo(zip.ArchiveHandle, position)) return false;
  if (ReadSome(zip.ArchiveHandle, sig, 4) == 4)
    arc_type = ArcTypeFromSignature(TSignatureMode::smExecutable, Le32(sig), zip.StartOffset);
  return true;
}

// Where the end record at `record_at` finds its central directory: the
// position of the first central header and how many bytes before the
// archive its offsets leave out.
struct FoundDirectory {
  std::int64_t at = 0;
  std::int64_t shift = 0;
};

// Reads the end record at `record_at` into zip.EndRecord and looks for the
// first central header where the record says (through the zip64 records
// when it has them), then where the directory starts if it ends where the
// end records begin: data put before the archive that its offsets do not
// count moves the directory by that data's length. The header found is in
// zip.CentralHeader.
std::optional<FoundDirectory> DirectoryOfEndRecord(TZipCommon& zip, std::int64_t record_at) {
  const std::int64_t size = zip.ArchiveSize64;
  if (record_at <= 0 || !SeekTo(zip.ArchiveHandle, record_at)) return std::nullopt;
  std::uint8_t record[EndOfCentralDir::kSize] = {};
  ReadSome(zip.ArchiveHandle, record, EndOfCentralDir::kSize);
  zip.EndRecord.Parse(record);
  if (zip.EndRecord.Signature != kEndOfCentralSig) return std::nullopt;
  const ReadArchiveBytes read = [&zip](std::int64_t position, std::uint8_t* buffer, std::int32_t count) {
    return SeekTo(zip.ArchiveHandle, position) ? ReadSome(zip.ArchiveHandle, buffer, count) : 0;
  };
  const CentralDirectoryInfo directory = DescribeCentralDirectory(read, zip.EndRecord, record_at, 0);
  const bool described = directory.outcome == CentralDirectoryInfo::Outcome::kOk;
  const std::uint64_t stated = described ? directory.offset : zip.EndRecord.CentralDirOffset;
  auto central_header_at = [&](std::int64_t at) {
    if (!SeekTo(zip.ArchiveHandle, at)) return false;
    std::uint8_t header[CentralFileHeader::kSize] = {};
    ReadSome(zip.ArchiveHandle, header, CentralFileHeader::kSize);
    zip.CentralHeader.Parse(header);
    return zip.CentralHeader.Signature == kCentralHeaderSig;
  };
  if (stated >= static_cast<std::uint64_t>(size)) return std::nullopt;
  const auto at = static_cast<std::int64_t>(stated);
  if (central_header_at(at)) return FoundDirectory{at, 0};
  const std::int64_t implied = described ? directory.ImpliedStart() : -1;
  if (implied > at && central_header_at(implied)) return FoundDirectory{implied, implied - at};
  return std::nullopt;
}

// Records that the archive starts `shift` bytes into the file, its offsets
// counting from there, as the string-resource route records a
// self-extractor's archive. A shift beyond what StartOffset can hold is left
// for the run to measure again from the end records.
void RecordArchiveStart(TZipCommon& zip, std::int64_t shift) {
  if (shift >= INT32_MAX) {
    zip.StartOffset = INT32_MAX;
    Gbls().SfxBaseOffset = 0;
    return;
  }
  Gbls().SfxBaseOffset = static_cast<std::int32_t>(shift);
  zip.StartOffset = static_cast<std::int32_t>(shift) + 1;
}

// The end-record route: a ZIP appended to an executable, found from its end
// record (with a comment of up to ZipCmntBufSize bytes) and the first central
// header that record names. The zip64 end records, when the end record has
// them, say where that header is, and its zip64 extra field where the local
// header is. A stub the other routes do not know may precede an archive
// whose offsets leave it out; the directory is then found shifted by it.
void EndRecordRoute(TZipCommon& zip, TArcType& arc_type) {
  const std::int64_t size = zip.ArchiveSize64;
  std::int64_t window;
  if (zip.ZipCmntBufSize() + 23 <= size)
    window = zip.ZipCmntBufSize() + 23;
  else
    window = zip.ZipCmntBufSize() == 0 ? 23 : size - 76;
  if (size < window || window <= 0) return;
  if (!SeekTo(zip.ArchiveHandle, size - window)) return;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window));
  const std::int32_t n = ReadSome(zip.ArchiveHandle, buffer.data(), static_cast<std::int32_t>(window));
  // Position 0 of the window is never tested; the last candidate leaves room
  // for the record's 22 bytes.
  for (std::int32_t k = n - 21; k >= 1; --k) {
    if (std::memcmp(buffer.data() + k, kEndSig, 4) != 0) continue;
    // Whatever the outcome at the first signature, the route ends there.
    const std::optional<FoundDirectory> found = DirectoryOfEndRecord(zip, size - window + k);
    if (!found) return;
    arc_type = TArcType::atZipExe;
    if (found->shift > 0) {
      RecordArchiveStart(zip, found->shift);
      return;
    }
    std::vector<std::uint8_t> extra;
    if (zip.CentralHeader.LocalHeaderOffset == 0xFFFFFFFF) {
      extra.resize(zip.CentralHeader.ExtraLength);
      const std::int64_t extra_at = found->at + CentralFileHeader::kSize + zip.CentralHeader.NameLength;
      if (SeekTo(zip.ArchiveHandle, extra_at)) {
        extra.resize(static_cast<std::size_t>(
            ReadSome(zip.ArchiveHandle, extra.data(), static_cast<std::int32_t>(extra.size()))));
      } else {
        extra.clear();
      }
    }
    EntryFields fields;
    ReadEntryFields(zip.CentralHeader, extra, fields);
    zip.StartOffset = static_cast<std::int32_t>(std::min<std::uint64_t>(fields.LocalHeaderOffset, INT32_MAX));
    return;
  }
}

// A ZIP behind data that no route knows (a launcher script on a Java
// archive, padding, a stub) in a file that is not an executable: found from
// the last end record within the longest comment's reach of the file's end,
// and its central directory where the record says or shifted by the data
// before the archive. The run finds the same record and directory.
void PrefixedZipRoute(TZipCommon& zip, TArcType& arc_type) {
  const std::int64_t size = zip.ArchiveSize64;
  const std::int64_t window = std::min<std::int64_t>(size, EndOfCentralDir::kSize + 0xFFFF);
  if (window < EndOfCentralDir::kSize || !SeekTo(zip.ArchiveHandle, size - window)) return;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window));
  const std::int32_t n = ReadSome(zip.ArchiveHandle, buffer.data(), static_cast<std::int32_t>(window));
  for (std::int32_t k = n - EndOfCentralDir::kSize; k >= 0; --k) {
    if (std::memcmp(buffer.data() + k, kEndSig, 4) != 0) continue;
    if (const std::optional<FoundDirectory> found = DirectoryOfEndRecord(zip, size - window + k)) {
      arc_type = TArcType::atZipExe;
      RecordArchiveStart(zip, found->shift);
    }
    return;
  }
}

}  // namespace

void TZipCommon::DetectArcType() {
  arc_type_ = TArcType::atFileOpenErr;
  if (archive_file_.empty()) return;
  if (!DriveAccessible(archive_file_)) return;
  // Detection borrows the archive handle; a handle some caller still holds
  // open is put back afterwards rather than lost.
  const win::HANDLE held = ArchiveHandle;
  if (!OpenArchiveFile(ArchiveHandle, archive_file_)) {
    ArchiveHandle = held;
    return;
  }
  auto close_archive = [this, held] {
    bool closed = win::CloseHandle(ArchiveHandle) != 0;
    ArchiveHandle = held;
    return closed;
  };
  try {
    StartOffset = 1;
    win::DWORD size_high = 0;
    win::SetLastError(win::ERROR_SUCCESS);
    const win::DWORD size_low = win::GetFileSize(ArchiveHandle, &size_high);
    const bool size_failed = size_low == 0xFFFFFFFF && win::GetLastError() != win::ERROR_SUCCESS;
    if (!size_failed) {
      // ArchiveSize stays a signed 32-bit value and stops at its largest;
      // the searches that look at the end of the file use the whole size.
      ArchiveSize64 = (static_cast<std::int64_t>(size_high) << 32) | size_low;
      ArchiveSize = static_cast<std::int32_t>(std::min<std::int64_t>(ArchiveSize64, INT32_MAX));
      Classify();
    }
  } catch (...) {
    close_archive();
    throw;
  }
  if (!close_archive()) RaiseError(this, archive_file_, msg::kErrorClosingFile);
}

void TZipCommon::Classify() {
  if (FindZipAtFixedOffsets()) return;
  if (ArchiveSize <= 5) return;
  std::uint8_t header[6] = {};
  if (!SeekTo(ArchiveHandle, 0)) return;
  ReadSome(ArchiveHandle, header, 6);

  if (header[0] == 'M' && header[1] == 'Z') {
    arc_type_ = TArcType::atUnknown;
    Gbls().SfxBaseOffset = 0;
    if (ResourceRoute(*this, arc_type_)) return;
    if (!DosImageRoute(*this, header, arc_type_)) return;
    if (arc_type_ == TArcType::atUnknown) EndRecordRoute(*this, arc_type_);
    return;
  }

  arc_type_ = ArcTypeFromSignature(TSignatureMode::smPlain, Le32(header), StartOffset);
  if (arc_type_ != TArcType::atUnknown) return;
  const std::string extension = ExtractFileExt(archive_file_);
  const int index = ExtensionIndex(extension);
  if (extension.empty() || index == 3) {
    if (IsTarArchive()) arc_type_ = TArcType::atTAR;
  } else if (index >= 0 && index <= 2) {
    arc_type_ = TArcType::atUUE;
  }
  if (arc_type_ == TArcType::atUnknown) PrefixedZipRoute(*this, arc_type_);
}

}  // namespace orv
