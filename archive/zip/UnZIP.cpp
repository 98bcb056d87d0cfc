// The extraction run of TUnZIP: locating the central directory, the walk over
// its headers, the steps of one entry, and DecodeEntry. See UnZIP.h for the
// contract.
//
// Exceptions are the run's way of abandoning a step, never the host's
// business: an entry's decoding and its file steps are each wrapped so that
// the output file is always finished (dated, closed, given its attributes)
// and the walk goes on; anything that escapes the walk ends the run after the
// closing steps, and nothing leaves RunExtraction.
#include "archive/zip/UnZIP.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"
#include "archive/Zip64Records.h"
#include "archive/ZipExtraFields.h"
#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"
#include "archive/zip/EntryNames.h"
#include "archive/zip/EntrySelection.h"
#include "archive/zip/PasswordSearch.h"
#include "platform/ExtractionOutput.h"

namespace orv {

namespace {

// The end record and the longest comment the format allows behind it: the
// record of any sound archive stands within this many bytes of the end.
constexpr std::int64_t kEndSearchWindow = EndOfCentralDir::kSize + 0xFFFF;

bool IsZipType(TArcType t) {
  return t == TArcType::atZIP || t == TArcType::atZipExe || t == TArcType::atZip250 || t == TArcType::atZip250Exe;
}

// Whether DecodeEntry has a decoder for the entry.
bool IsDecodable(const CentralFileHeader& central, const LocalFileHeader& local) {
  return HasDecoder(central.Method, central.Flags | local.Flags);
}

// Swallows whatever a closing step throws: the run is already ending and has
// nobody left to tell.
template <typename Step>
void Quietly(Step step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

TUnZIP::TUnZIP() : ctx_(*this, cancel_) {}

TUnZIP::~TUnZIP() {
  ahead_.Stop();
  CloseOutputFile();
  CloseArchive();
}

// ---------------------------------------------------------------------------
// ExtractHost
// ---------------------------------------------------------------------------

std::int32_t TUnZIP::ReadArchive(std::uint8_t* buffer, std::int32_t count) {
  std::int32_t got = 0;
  if (!archive_reader_.Read(ArchiveHandle, buffer, count, got)) return 0;
  return got;
}

// A write the file system refuses (a full disk) fails here like a short one,
// so that the caller reports it as "Error writing to file".
bool TUnZIP::WriteSink(const std::uint8_t* buffer, std::int32_t& count) {
  bool written = false;
  OrvGlobals& g = Gbls();
  if (data_sink_) {
    written = data_sink_(buffer, count);
    if (!written) count = 0;
  } else if (g.WriteSink == nullptr) {
    count = 0;
  } else {
    try {
      written = g.WriteSink(g.WriteComponent, OutputHandle, buffer, count);
    } catch (const EInOutError&) {
    }
  }
  if (!written) output_failed_ = true;
  if (count > 0) entry_written_ += count;
  return written;
}

void TUnZIP::NotifyProgress(std::uint8_t percent) {
  if (OnProgress) OnProgress(this, CurrentFileName, percent);
  ProcessMessages();
}

void TUnZIP::ReportError(int message_number) { orv::ReportError(this, CurrentFileName, message_number); }

void TUnZIP::RaiseError(int message_number) { orv::RaiseError(this, CurrentFileName, message_number); }

void TUnZIP::RaiseErrorWith(int message_number, const std::string& MsgEx) {
  orv::RaiseError(this, CurrentFileName, message_number, MsgEx);
}

// ---------------------------------------------------------------------------
// Archive access
// ---------------------------------------------------------------------------

// The archive is read through archive_reader_, which positions the file only
// when a read needs bytes it does not hold. A seek before the start fails
// here, as the file's own seek would.
void TUnZIP::SeekArchive(std::int64_t position) {
  if (position < 0) throw EInOutError("seek error in " + ArchiveFile(), win::ERROR_NEGATIVE_SEEK);
  archive_reader_.Seek(position);
}

std::int32_t TUnZIP::ReadArchiveAt(std::uint8_t* buffer, std::int32_t count) {
  std::int32_t got = 0;
  if (!archive_reader_.Read(ArchiveHandle, buffer, count, got)) {
    throw EInOutError("read error in " + ArchiveFile(), win::GetLastError());
  }
  return got;
}

// Reads the 46 fixed bytes at the archive's position into CentralHeader and
// moves WalkPos past what was read. Bytes a short read did not deliver count
// as zeros, so a header cut off by the end of the file has no signature.
void TUnZIP::ReadCentralHeader() {
  central_at_ = archive_reader_.Position();
  std::uint8_t raw[CentralFileHeader::kSize] = {};
  std::int32_t got = ReadArchiveAt(raw, CentralFileHeader::kSize);
  CentralHeader.Parse(raw);
  RecordLength = CentralFileHeader::kSize;
  WalkPos += got;
}

void TUnZIP::CloseOutputFile() {
  if (OutputHandle != win::INVALID_HANDLE_VALUE) {
    win::CloseHandle(OutputHandle);
    OutputHandle = win::INVALID_HANDLE_VALUE;
  }
}

void TUnZIP::CloseArchive() {
  archive_reader_.Reset();
  if (ArchiveHandle != win::INVALID_HANDLE_VALUE) {
    win::CloseHandle(ArchiveHandle);
    ArchiveHandle = win::INVALID_HANDLE_VALUE;
  }
}

// ---------------------------------------------------------------------------
// Central directory
// ---------------------------------------------------------------------------

bool TUnZIP::FindEndOfCentralDir() {
  // The search runs from the end backwards, so the last signature in the
  // file wins (an earlier one may sit inside the data or the comment of an
  // archive stored within). It covers the longest comment there can be and
  // reaches the file's first byte, where the end record of an empty archive
  // stands.
  const std::int64_t window = std::min<std::int64_t>(ArchiveSize64, kEndSearchWindow);
  if (window < EndOfCentralDir::kSize) return false;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(window) + 2, 0);
  const std::int64_t window_start = ArchiveSize64 - window;
  SeekArchive(window_start);
  ReadArchiveAt(buffer.data(), static_cast<std::int32_t>(window));
  for (std::int64_t n = window - 21; n >= 0; --n) {
    if (Le32(&buffer[static_cast<std::size_t>(n)]) == kEndOfCentralSig) {
      std::uint8_t raw[EndOfCentralDir::kSize] = {};
      end_record_at_ = window_start + n;
      SeekArchive(end_record_at_);
      ReadArchiveAt(raw, EndOfCentralDir::kSize);
      EndRecord.Parse(raw);
      return EndRecord.Signature == kEndOfCentralSig;
    }
  }
  return false;
}

void TUnZIP::LocateCentralDirectory() {
  if (!FindEndOfCentralDir()) orv::RaiseError(this, ArchiveFile(), msg::kBadFileHeader);
  // Offsets in a ZIP appended to a self-extractor count from the archive's
  // own start when detection found it through the executable's resources.
  const std::int32_t sfx = Gbls().SfxBaseOffset;
  sfx_base_ = (StartOffset - 1 == sfx && sfx > 0) ? sfx : 0;

  const ReadArchiveBytes read = [this](std::int64_t position, std::uint8_t* buffer, std::int32_t count) {
    SeekArchive(position);
    return ReadArchiveAt(buffer, count);
  };
  const CentralDirectoryInfo directory = DescribeCentralDirectory(read, EndRecord, end_record_at_, sfx_base_);
  // A split set is refused as a whole: its offsets name places on other
  // disks, and reading them here would decode the wrong bytes.
  if (directory.outcome == CentralDirectoryInfo::Outcome::kSplit) {
    orv::RaiseError(this, ArchiveFile(), msg::kUnsupportedArchiveType);
  }
  if (directory.outcome == CentralDirectoryInfo::Outcome::kZip64Missing) {
    orv::RaiseError(this, ArchiveFile(), msg::kBadFileHeader);
  }
  announced_entries_ = directory.entries;
  directory_end_ = end_record_at_ + EndOfCentralDir::kSize;

  // An offset beyond the file is read as the file's end: nothing stands there.
  const std::int64_t stored = std::min<std::uint64_t>(directory.offset, static_cast<std::uint64_t>(ArchiveSize64));
  auto read_first_header = [this](std::int64_t at) {
    DirStart = at;
    SeekArchive(DirStart);
    WalkPos = DirStart;
    ReadCentralHeader();
    return CentralHeader.Signature == kCentralHeaderSig;
  };
  // A self-extractor whose offsets were adjusted to the whole file (zip -A)
  // has its directory at the offset as stored; so have its local headers.
  if (!read_first_header(stored + sfx_base_) && sfx_base_ > 0 && read_first_header(stored)) sfx_base_ = 0;
  // Data put before an archive that detection did not measure: the
  // directory ends where the end records begin, and the distance from
  // where it says it starts is the length of that data, which every stored
  // offset then leaves out. Looking there first also keeps the recovery
  // scan from taking a "PK" 1 2 inside an entry's data for the directory.
  //
  // A recorded offset that is merely wrong gives such a distance too, and
  // taking it for a shift would read every entry at its neighbour's place.
  // The first entry's local header tells the two apart: where it stands at
  // its offset as stored, only the directory's offset was wrong; where it
  // stands at its offset plus the distance, that is the data's length.
  // Asked in this order, a run of entries of one name, which would agree
  // with any shift, is read as stored. When neither holds, the recovery
  // scan looks for the directory, and the offsets count as stored.
  const std::int64_t implied = directory.ImpliedStart();
  const std::int64_t shift = implied - stored - sfx_base_;
  bool found = CentralHeader.Signature == kCentralHeaderSig;
  if (!found && shift > 0 && read_first_header(implied)) {
    if (LocalHeaderNamesEntry(implied, sfx_base_)) {
      found = true;
    } else if (LocalHeaderNamesEntry(implied, sfx_base_ + shift)) {
      found = true;
      sfx_base_ += shift;
    }
  }
  WalkEnd = ArchiveSize64;
  if (found) return;
  if (FindCentralHeader(ArchiveHandle)) return;
  // Nothing to walk: no header found may be left for the walk to start at.
  CentralHeader.Signature = 0;
  // An archive of nothing but an end record announces no entries and no
  // directory, and none was found: there is nothing to walk. An end record
  // that announces either has lost its directory.
  if (directory.entries != 0 || directory.size != 0) orv::RaiseError(this, ArchiveFile(), msg::kHeaderIdError);
}

bool TUnZIP::LocalHeaderNamesEntry(std::int64_t central_at, std::int64_t shift) {
  const CentralFileHeader central = CentralHeader;
  std::vector<std::uint8_t> fields(static_cast<std::size_t>(central.NameLength) + central.ExtraLength);
  SeekArchive(central_at + CentralFileHeader::kSize);
  fields.resize(static_cast<std::size_t>(ReadArchiveAt(fields.data(), static_cast<std::int32_t>(fields.size()))));
  if (fields.size() < central.NameLength) return false;
  const std::span<const std::uint8_t> name = std::span<const std::uint8_t>(fields).first(central.NameLength);
  EntryFields entry;
  if (!ReadEntryFields(central, std::span<const std::uint8_t>(fields).subspan(central.NameLength), entry)) return false;
  if (entry.LocalHeaderOffset > static_cast<std::uint64_t>(ArchiveSize64)) return false;
  const std::int64_t at = static_cast<std::int64_t>(entry.LocalHeaderOffset) + shift;
  std::vector<std::uint8_t> local(LocalFileHeader::kSize + name.size());
  SeekArchive(at);
  if (ReadArchiveAt(local.data(), static_cast<std::int32_t>(local.size())) != static_cast<std::int32_t>(local.size())) {
    return false;
  }
  LocalFileHeader header;
  header.Parse(local.data());
  return (header.Signature == kLocalHeaderSig || header.Signature == kLocalHeaderSigAlt) &&
         header.NameLength == central.NameLength &&
         std::equal(name.begin(), name.end(), local.begin() + LocalFileHeader::kSize);
}

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

void TUnZIP::WalkEntries() {
  while (WalkPos < WalkEnd) {
    // In a sound archive the record after the last central header is the
    // end record; whatever it is, the directory ends there.
    if (CentralHeader.Signature != kCentralHeaderSig) {
      WalkPos = WalkEnd;
      break;
    }
    if (cancel_) return;
    ++entries_walked_;

    const std::int32_t name_length = CentralHeader.NameLength;
    const std::int32_t tail = CentralHeader.ExtraLength + CentralHeader.CommentLength;
    // The name and the extra field follow the fixed header; one read takes
    // both, and a short one leaves what it did not deliver out of either.
    SeekArchive(WalkPos);
    central_fields_.resize(static_cast<std::size_t>(name_length) + CentralHeader.ExtraLength);
    central_fields_.resize(static_cast<std::size_t>(
        ReadArchiveAt(central_fields_.data(), static_cast<std::int32_t>(central_fields_.size()))));
    const std::size_t name_got = std::min(central_fields_.size(), static_cast<std::size_t>(name_length));
    const std::size_t got = std::min(name_got, static_cast<std::size_t>(kMaxNameLength));
    std::copy_n(central_fields_.begin(), got, NameBuffer.begin());
    NameBuffer[got] = '\0';
    const std::span<const std::uint8_t> extra = std::span<const std::uint8_t>(central_fields_).subspan(name_got);
    const EntryName entry_name = ChooseEntryName(CentralHeader, std::string_view(NameBuffer.data(), got), extra);
    entry_name_ansi_ = StoredNameToAnsi(entry_name.name, entry_name.utf8);
    BuildOutputName(entry_name.name, entry_name.utf8);
    WalkPos += name_length;

    const EntryKind kind = KindOfEntry(CentralHeader, entry_name.name);
    const bool folder = kind == EntryKind::kFolder;
    if (kind == EntryKind::kLabel || (folder && CurrentFileName.empty())) {
      WalkPos += tail;
    } else if (folder) {
      if (MatchesSpec(MatchedName(entry_name_ansi_), FileSpec())) {
        RestoreStoredFolder(name_length);
        if (!wildcards_) return;
      }
      WalkPos += tail;
    } else if (CurrentFileName.empty()) {
      // A name that is empty, or starts with a zero byte, ends the walk. The
      // entry it names is not taken up, nor any after it.
      --entries_walked_;
      WalkPos = WalkEnd;
      break;
    } else if (!MatchesSpec(MatchedName(entry_name_ansi_), FileSpec())) {
      WalkPos += tail;
    } else if (name_length > kMaxNameLength || NameRejected) {
      // A name that does not fit NameBuffer is refused rather than cut: a cut
      // name could overwrite an unrelated file. So is a name without a file
      // part ("..", "a/."). Both are reported by the name as stored, since no
      // file name was made.
      orv::ReportError(this, entry_name_ansi_, msg::kInvalidFileName);
      WalkPos += tail;
    } else {
      if (CheckSelectedEntry()) {
        ++RecNum;
        if (!ProcessEntry()) return;
      }
      if (!wildcards_) return;
      WalkPos += tail;
    }

    SeekArchive(WalkPos);
    ReadCentralHeader();
  }
  // The directory ended before the end records' count, damaged or at a
  // name that ends the walk: entries were not reached, and the host must not
  // take the run for a whole one. MsgEx says how many.
  if (entries_walked_ < announced_entries_) {
    orv::RaiseError(this, ArchiveFile(), msg::kBadFileHeader,
                    std::to_string(announced_entries_ - entries_walked_) + " of " + std::to_string(announced_entries_) +
                        " entries not reached");
  }
}

void TUnZIP::RestoreStoredFolder(std::int32_t name_length) {
  if (!UseStoredDirs() || data_sink_) return;
  if (name_length > kMaxNameLength) {
    orv::ReportError(this, entry_name_ansi_, msg::kInvalidFileName);
    return;
  }
  std::string folder = CurrentFileName;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  // "./", "/" and the like name the extraction folder itself, which is the
  // host's, not the archive's.
  if (folder.size() < OutputFolderOf(ExtractDir()).size()) return;
  if (folder_filter_ && !folder_filter_()) return;
  if (!CreateOutputFolder(folder, ExtractDir())) {
    try {
      orv::RaiseError(this, folder, msg::kErrorOpeningFile);
    } catch (const E_RAISE&) {
    }
    return;
  }
  stored_folders_.push_back({folder, ExtractDir(), CentralHeader.ModDate, CentralHeader.ModTime});
}

// Creating or replacing a file in a folder changes the folder's own time,
// so the stored dates wait for the end of the run. Failures are ignored, as
// for files: the folder is there either way.
void TUnZIP::DateStoredFolders() {
  if (Gbls().SetDateTo == TSetDate::sdOrigDate) {
    for (const StoredFolder& f : stored_folders_) {
      win::FILETIME local{}, utc{};
      if (win::DosDateTimeToFileTime(f.date, f.time, &local) && win::LocalFileTimeToFileTime(&local, &utc)) {
        win::SetOutputFolderTimeA(OutputFolderOf(f.extract_dir).c_str(), f.path.c_str(), &utc);
      }
    }
  }
  stored_folders_.clear();
}

bool TUnZIP::CheckSelectedEntry() {
  const std::size_t name_bytes = std::min<std::size_t>(central_fields_.size(), CentralHeader.NameLength);
  const std::span<const std::uint8_t> extra = std::span<const std::uint8_t>(central_fields_).subspan(name_bytes);
  if (!ReadEntryFields(CentralHeader, extra, Entry)) {
    // The header defers a size or the offset to a zip64 field that does not
    // hold it: nothing trustworthy says where the entry is.
    ReportError(msg::kBadFileHeader);
    return false;
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(ArchiveSize64);
  auto read_local_header = [this](std::uint64_t at) {
    std::uint8_t raw[LocalFileHeader::kSize] = {};
    local_header_at_ = static_cast<std::int64_t>(at);
    SeekArchive(local_header_at_);
    ReadArchiveAt(raw, LocalFileHeader::kSize);
    LocalHeader.Parse(raw);
    return LocalHeader.Signature == kLocalHeaderSig || LocalHeader.Signature == kLocalHeaderSigAlt;
  };
  // An offset beyond the file is read as the file's end, where no header is.
  const std::uint64_t stored = std::min(Entry.LocalHeaderOffset, limit);
  // A self-extractor adjusted to the whole file after detection measured
  // its stub has offsets that already count the stub: try them as stored.
  if (!read_local_header(stored + static_cast<std::uint64_t>(sfx_base_)) &&
      !(sfx_base_ > 0 && read_local_header(stored))) {
    ReportError(msg::kInconsistentLocalHeader);
    return false;
  }
  // Two entries sharing bytes, or an entry reaching into the directory, is
  // how a small archive poses as a huge one; no sound archive does it.
  const std::int64_t data_at =
      local_header_at_ + LocalFileHeader::kSize + LocalHeader.NameLength + LocalHeader.ExtraLength;
  const bool fits = Entry.CompressedSize <= limit;
  const std::int64_t data_end = fits ? data_at + static_cast<std::int64_t>(Entry.CompressedSize) : INT64_MAX;
  if (!fits || OverlapsWalkedData(local_header_at_, data_end)) {
    ReportError(msg::kInconsistentLocalHeader);
    return false;
  }
  walked_.emplace(local_header_at_, data_end);
  return true;
}

bool TUnZIP::OverlapsWalkedData(std::int64_t begin, std::int64_t end) const {
  if (begin < directory_end_ && DirStart < end) return true;
  // The walked ranges are disjoint, so only the neighbours of `begin` can
  // meet the new one.
  auto next = walked_.lower_bound(begin);
  if (next != walked_.end() && next->first < end) return true;
  return next != walked_.begin() && std::prev(next)->second > begin;
}

// ---------------------------------------------------------------------------
// One entry
// ---------------------------------------------------------------------------

namespace {

// The run's hold on what the decoders ahead did for the entry at hand: let
// go when the entry is done with, however it ends.
class AheadHold {
 public:
  AheadHold(DecodeAhead& ahead, DecodeAhead::Handle decoding) : ahead_(ahead), decoding(std::move(decoding)) {}
  ~AheadHold() {
    if (decoding) ahead_.Release(std::move(decoding));
  }
  AheadHold(const AheadHold&) = delete;
  AheadHold& operator=(const AheadHold&) = delete;

 private:
  DecodeAhead& ahead_;

 public:
  DecodeAhead::Handle decoding;
};

}  // namespace

bool TUnZIP::ProcessEntry() {
  decoded_ = false;
  output_failed_ = false;
  decoder_check_failed_ = false;
  entry_written_ = 0;
  aes_authentic_ = false;
  aes_cipher_.Close();
  // An AES entry is decoded by the method its 0x9901 field names, once
  // decrypted; one whose field is missing or unknown is an entry of an
  // unknown method.
  aes_ = CentralHeader.Method == kWinZipAesMethod ? AesOfEntry() : std::nullopt;
  // An entry no decoder here can read is offered like any other, so that a
  // host can count or list it, but nothing is done to it: no question about
  // an existing file (which keeps its bytes), no password prompt, no output
  // file. It is reported as such and fails its end check.
  const bool decodable =
      aes_ ? aes_->method != kWinZipAesMethod && HasDecoder(aes_->method, CentralHeader.Flags | LocalHeader.Flags)
           : IsDecodable(CentralHeader, LocalHeader);
  const std::int64_t data_at =
      local_header_at_ + LocalFileHeader::kSize + LocalHeader.NameLength + LocalHeader.ExtraLength;
  // What the decoders ahead made of this entry is taken now and held while
  // the host decides, so that they go on meanwhile; it is let go unplayed
  // when the host declines.
  AheadHold ahead(ahead_, ahead_.Take(central_at_, CodingOfEntry(data_at, false)));
  bool extract = true;
  if (decodable && OnFileExists && !data_sink_ && FileExistsOnDisk(CurrentFileName)) {
    const std::int32_t stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(LocalHeader.ModTime) |
                                                         (static_cast<std::uint32_t>(LocalHeader.ModDate) << 16));
    OnFileExists(this, CurrentFileName, DosDateToDateTime(stamp), extract);
  }
  if (extract && OnBegin) OnBegin(this, CurrentFileName, RecNum, extract);
  bool password_ok = true;
  if (!extract) {
    --RecNum;
    return true;
  }
  if (!decodable) {
    try {
      RaiseError(msg::kUnsupportedMethod);
    } catch (const E_RAISE&) {
    }
    if (OnEnd) OnEnd(this, CurrentFileName, false);
    return true;
  }
  // An AES entry too short for its salt, verifier and code cannot even have
  // its password tested: its data is cut short.
  if (aes_ && Entry.CompressedSize < static_cast<std::uint64_t>(aes_->Overhead())) {
    ReportRaised(msg::kBadBlock);
    if (OnEnd) OnEnd(this, CurrentFileName, false);
    return true;
  }

  SeekArchive(data_at);
  // Method 99 is encrypted whatever flag bit 0 says: decoding its data
  // unencrypted would only hand the decoder noise.
  const bool encrypted = (LocalHeader.Flags & 1) != 0 || aes_;
  if (encrypted) password_ok = FindEntryPassword(extract);

  bool run_goes_on = true;
  if (password_ok && data_sink_) {
    DecodeToSink(encrypted, ahead.decoding);
  } else if (password_ok) {
    try {
      if (!CreateOutputFile(OutputHandle, CurrentFileName, ExtractDir())) {
        output_failed_ = true;
        RaiseError(msg::kErrorOpeningFile);
      }
      try {
        DecodeOrPlay(encrypted, ahead.decoding);
      } catch (...) {
        FinishOutputFile();
        throw;
      }
      FinishOutputFile();
    } catch (...) {
      // The entry ends here; what was written stays on disk.
    }
  } else if (OnGetPassword) {
    ReportError(msg::kPasswordFailed);
    run_goes_on = false;
  }

  // The CRC register is reset only when DecodeEntry runs; an entry it never
  // reached would otherwise be judged by the previous entry's CRC, so it
  // fails outright. An output that could not be created or written was
  // reported as such, and a CRC message would only hide the cause. A
  // decoder whose own check failed (a bzip2 block, an xz block, a Zstandard
  // frame) fails the entry even when the bytes it wrote sum to the CRC-32,
  // as they do when only the stored check was damaged.
  // An AES entry passes only with its authentication code. AE-1 keeps the
  // CRC as well; AE-2 stores none, and there the size written stands in for
  // it, so that a decoder that gave up midway still fails the entry.
  bool crc_pass = decoded_ && !output_failed_ && !decoder_check_failed_;
  if (aes_) {
    crc_pass = crc_pass && aes_authentic_ &&
               (aes_->ae2 ? static_cast<std::uint64_t>(entry_written_) == Entry.UncompressedSize
                          : ~ctx_.RunningCRC == CentralHeader.Crc32);
  } else {
    crc_pass = crc_pass && ~ctx_.RunningCRC == CentralHeader.Crc32;
  }
  if (OnEnd) {
    OnEnd(this, CurrentFileName, crc_pass);
  } else if (password_ok && extract && !crc_pass && !output_failed_) {
    ReportError(msg::kFileFailsCrc);
  }
  // The keys have no use beyond their entry.
  aes_cipher_.Close();
  return run_goes_on;
}

bool TUnZIP::FindEntryPassword(bool& extract) {
  PasswordSearch search;
  search.central = {CentralHeader.Flags,
                    static_cast<std::uint32_t>(CentralHeader.ModTime) |
                        (static_cast<std::uint32_t>(CentralHeader.ModDate) << 16),
                    CentralHeader.Crc32};
  search.local = {LocalHeader.Flags,
                  static_cast<std::uint32_t>(LocalHeader.ModTime) |
                      (static_cast<std::uint32_t>(LocalHeader.ModDate) << 16),
                  LocalHeader.Crc32};
  search.remembered = &remembered_password_;
  search.passwords = &PasswordList();
  if (OnGetPassword) {
    search.prompt = [this](std::string& password, bool& try_again) {
      OnGetPassword(this, CurrentFileName, password, try_again);
    };
  }
  search.report_invalid = [this] { ReportError(msg::kInvalidPassword); };
  PasswordOutcome outcome;
  if (aes_) {
    // The verifier alone decides; the header values mean nothing to AES. A
    // short read leaves zeros, which a password fits only by chance, and
    // then the code fails.
    std::array<std::uint8_t, kAesMaxSaltSize> salt{};
    std::array<std::uint8_t, kAesVerifierSize> verifier{};
    const auto salt_length = static_cast<std::size_t>(aes_->salt_length);
    ReadArchiveAt(salt.data(), static_cast<std::int32_t>(salt_length));
    ReadArchiveAt(verifier.data(), kAesVerifierSize);
    outcome = FindPassword(search, [&](const CryptCheckValues&, const std::string& password) {
      return aes_cipher_.Open(password, aes_->key_length, std::span(salt.data(), salt_length), verifier);
    });
  } else {
    std::array<std::uint8_t, kCryptHeaderSize> header{};
    ReadArchiveAt(header.data(), kCryptHeaderSize);
    outcome = FindPassword(header, search, ctx_.Keys);
  }
  extract = outcome.extract;
  return outcome.password_ok;
}

std::optional<WinZipAesEntry> TUnZIP::AesOfEntry() {
  const std::size_t name_bytes = std::min<std::size_t>(central_fields_.size(), CentralHeader.NameLength);
  std::optional<WinZipAesField> field =
      FindWinZipAes(std::span<const std::uint8_t>(central_fields_).subspan(name_bytes));
  if (!field) {
    // Writers put the field in both headers; the central one is the
    // directory's word, the local one a fallback.
    std::vector<std::uint8_t> local_extra(LocalHeader.ExtraLength);
    SeekArchive(local_header_at_ + LocalFileHeader::kSize + LocalHeader.NameLength);
    local_extra.resize(static_cast<std::size_t>(
        ReadArchiveAt(local_extra.data(), static_cast<std::int32_t>(local_extra.size()))));
    field = FindWinZipAes(local_extra);
  }
  return DescribeWinZipAes(field);
}

bool TUnZIP::CheckAesCode(const EntryCoding& coding) {
  if (cancel_) return false;
  // A decoder may stop before the end of its data (a stream that ends
  // early, an error); the code covers all of it.
  std::int64_t at = coding.data_at + aes_cipher_.BytesAuthenticated();
  const std::int64_t end = coding.data_at + coding.compressed_size;
  SeekArchive(at);
  std::vector<std::uint8_t> rest;
  while (at < end) {
    rest.resize(static_cast<std::size_t>(std::min<std::int64_t>(end - at, kInBufSize)));
    const std::int32_t got = ReadArchiveAt(rest.data(), static_cast<std::int32_t>(rest.size()));
    if (got <= 0) return false;
    aes_cipher_.Authenticate(rest.data(), got);
    at += got;
  }
  std::array<std::uint8_t, kAesCodeSize> code{};
  if (ReadArchiveAt(code.data(), kAesCodeSize) != kAesCodeSize) return false;
  return aes_cipher_.CheckCode(code);
}

// Date, attributes and close, whatever the decoding did. The attributes go
// through the open handle, so the file is finished without its path being
// looked up again; their failure is ignored. A date or close that fails
// fails the entry: its file is not dated as the archive says, or its data
// may not have reached the disk. It is reported as a failed write, for this
// entry, before its end.
void TUnZIP::FinishOutputFile() {
  if (OutputHandle == win::INVALID_HANDLE_VALUE) return;
  bool failed = false;
  if (Gbls().SetDateTo == TSetDate::sdOrigDate) {
    win::FILETIME local{}, utc{};
    if (win::DosDateTimeToFileTime(CentralHeader.ModDate, CentralHeader.ModTime, &local) &&
        win::LocalFileTimeToFileTime(&local, &utc)) {
      failed = !win::SetFileTime(OutputHandle, nullptr, nullptr, &utc);
    }
  }
  win::FILE_BASIC_INFO basic{};
  // Windows reads no attributes at all as "leave them"; an entry that has
  // none takes every one away, as SetFileAttributesA does.
  basic.FileAttributes = OutputAttributes();
  if ((basic.FileAttributes & 0xFFFF) == 0) basic.FileAttributes |= win::FILE_ATTRIBUTE_NORMAL;
  win::SetFileInformationByHandle(OutputHandle, win::FileBasicInfo, &basic, sizeof basic);
  failed = !win::CloseHandle(OutputHandle) || failed;
  OutputHandle = win::INVALID_HANDLE_VALUE;
  if (failed && !output_failed_) {
    output_failed_ = true;
    ReportRaised(msg::kErrorWritingFile);
  }
}

void TUnZIP::ReportRaised(int message_number, const std::string& MsgEx) {
  try {
    RaiseErrorWith(message_number, MsgEx);
  } catch (const E_RAISE&) {
  }
}

std::uint32_t TUnZIP::OutputAttributes() const {
  constexpr int kUnixHost = 3;
  if ((CentralHeader.VersionMadeBy >> 8) == kUnixHost) return CentralHeader.ExternalAttributes;
  return CentralHeader.ExternalAttributes & 0xFFFF;
}

void TUnZIP::DecodeToSink(bool encrypted, DecodeAhead::Handle& ahead) {
  try {
    DecodeOrPlay(encrypted, ahead);
  } catch (...) {
    // A failed write was reported by whoever raised it; the CRC check tells
    // the rest.
  }
}

EntryCoding TUnZIP::CodingOfEntry(std::int64_t data_at, bool encrypted) const {
  // The encryption header was consumed by the password search and is not
  // part of the data. A size too small to hold it leaves no data at all.
  // The walk has checked that the compressed size lies within the archive;
  // the uncompressed size only bounds what explode and unreduce write.
  EntryCoding coding;
  coding.data_at = data_at;
  coding.compressed_size = static_cast<std::int64_t>(Entry.CompressedSize) - (encrypted ? kCryptHeaderSize : 0);
  if (coding.compressed_size < 0) coding.compressed_size = 0;
  coding.uncompressed_size = static_cast<std::int64_t>(std::min<std::uint64_t>(Entry.UncompressedSize, INT64_MAX));
  coding.method = CentralHeader.Method;
  coding.flags = CentralHeader.Flags;
  if (aes_) {
    // Between the salt and verifier before it and the code after it.
    coding.compressed_size = std::max<std::int64_t>(
        static_cast<std::int64_t>(Entry.CompressedSize) - aes_->Overhead(), 0);
    coding.method = aes_->method;
  }
  return coding;
}

void TUnZIP::DecodeOrPlay(bool encrypted, DecodeAhead::Handle& ahead) {
  // An entry that starts with Cancel set reads no data at all, which a
  // decoding made ahead did not know.
  if (ahead && !encrypted && !cancel_) {
    PlayEntry(ahead, CodingOfEntry(archive_reader_.Position(), false));
  } else {
    DecodeEntry(CurrentFileName, encrypted);
  }
}

bool TUnZIP::DecodeEntry(const std::string& /*file_name*/, bool encrypted) {
  const EntryCoding coding = CodingOfEntry(archive_reader_.Position(), encrypted);
  ctx_.Decryption = aes_ ? static_cast<EntryDecryption*>(&aes_cipher_) : &ctx_.Keys;
  DecodeWith(ctx_, coding, encrypted);
  if (aes_) aes_authentic_ = CheckAesCode(coding);
  return true;
}

void TUnZIP::DecodeWith(ExtractContext& ctx, const EntryCoding& coding, bool encrypted) {
  ctx.MaxDecoderMemory = max_decoder_memory_;
  ctx.BeginEntry(coding.compressed_size, coding.uncompressed_size, encrypted, ProgressStep);
  decoded_ = true;
  RunDecoder(ctx, coding);
  // A catch-up decodes the entry again from its start, so its flag stands
  // for the whole entry as well.
  decoder_check_failed_ = ctx.CheckFailed;
  try {
    // After a failed write the file takes nothing more, so the failure is
    // reported once.
    if (!output_failed_) ctx.FlushWindow();
  } catch (...) {
    ctx.EndEntry();
    throw;
  }
  ctx.EndEntry();
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

void TUnZIP::StartDecodersAhead() {
  if (decoders_ahead_ == 0) return;
  AheadWalkStart start;
  start.archive = ArchiveHandle;
  start.directory_start = DirStart;
  start.directory_end = directory_end_;
  start.walk_end = WalkEnd;
  start.archive_size = ArchiveSize64;
  start.sfx_base = sfx_base_;
  start.file_spec = FileSpec();
  start.wildcards = wildcards_;
  ahead_.Start(std::move(start), ProgressStep, decoders_ahead_, max_decoder_memory_);
}

void TUnZIP::RunExtraction() {
  try {
    RecNum = 0;
    sfx_base_ = 0;
    WalkPos = 0;
    WalkEnd = 0;
    announced_entries_ = 0;
    entries_walked_ = 0;
    walked_.clear();
    stored_folders_.clear();
    BuildOutputName("");
    remembered_password_.clear();
    ProgressStep = static_cast<std::uint8_t>((static_cast<int>(ProgressNotify()) + 1) * 5);
    if (ArchiveFile().empty()) orv::RaiseError(this, ArchiveFile(), msg::kInvalidFileName);
    if (!IsZipType(ArcType())) orv::RaiseError(this, ArchiveFile(), msg::kUnsupportedArchiveType);
    if (!OpenArchiveFile(ArchiveHandle, ArchiveFile())) orv::RaiseError(this, ArchiveFile(), msg::kErrorOpeningFile);
  } catch (...) {
    return;  // nothing was opened: no further event
  }

  bool timer_started = false;
  try {
    NameBuffer.fill('\0');
    LocateCentralDirectory();
    if (OnActivate) OnActivate(this);
    SetCancel(false);
    wildcards_ = HasWildcards(FileSpec());
    if (OnElapsedTime) {
      Timer.Start();
      timer_started = true;
    }
    StartDecodersAhead();
    WalkEntries();
  } catch (...) {
    // Ends the run; the closing steps follow.
  }

  ahead_.Stop();
  Quietly([&] { CloseOutputFile(); });
  Quietly([&] { DateStoredFolders(); });
  Quietly([&] {
    if (OnElapsedTime) {
      // A run that failed before its walk reports no time rather than the
      // distance to whenever the stopwatch last started.
      if (!timer_started) Timer.Start();
      Timer.Stop();
      OnElapsedTime(this, Timer.Elapsed);
    }
  });
  Quietly([&] { CloseArchive(); });
  Quietly([&] {
    if (OnDeactivate) OnDeactivate(this);
  });
}

}  // namespace orv
