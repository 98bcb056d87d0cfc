// TUnZIP, the ZIP extractor: the component a host places, sets up through
// its properties and events (OrvMain.h) and starts with Activate. Its run
// finds the end-of-central-directory record, walks the central directory
// header by header, and turns every entry that matches FileSpec into a file
// under ExtractDir: events first, then the password search for an encrypted
// entry, the output file, the decoder of the entry's method, date,
// attributes and the CRC check.
//
// Three decisions shape this class. The central directory alone says which
// entries exist and what they hold; local headers are only checked and
// skipped, so sizes and CRCs always come from the directory. The extraction
// state of a run lives in one ExtractContext owned by the component, which
// reaches the archive and the output file through this class's ExtractHost
// side; a run never lets an exception out, it tells the host of failures
// through OnError and OnEnd only. And while the run makes one entry's file,
// decoder threads already decode the entries after it (DecodeAhead.h); the
// run plays their work back through the same ExtractHost side, so the host
// sees the events of a run that decodes on its own thread, and nothing of an
// entry it declines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/OrvMain.h"
#include "archive/zip/ArchiveReader.h"
#include "archive/zip/DecodeAhead.h"
#include "archive/zip/EntryDecoding.h"
#include "archive/zip/ExtractContext.h"
#include "archive/zip/WinZipAes.h"

namespace orv {

class TUnZIP : public TUnBase, private ExtractHost {
 public:
  TUnZIP();
  ~TUnZIP() override;
  TUnZIP(const TUnZIP&) = delete;
  TUnZIP& operator=(const TUnZIP&) = delete;

  // Stored names longer than this are refused (see the walk).
  static constexpr int kMaxNameLength = 256;

  // Finds the last end-of-central-directory record within the 22 + 65535
  // bytes at the archive's end (the record and the longest comment; the
  // whole archive when it is smaller) and reads it into EndRecord.
  // REQUIRES: the archive is open.
  bool FindEndOfCentralDir();

  // How many bytes stand before the archive in its file that the archive's
  // offsets leave out (a self-extractor's stub, a launcher script, padding),
  // as the run found them when it located the central directory; 0 when the
  // offsets count from the file's start. Known from OnActivate on.
  std::int64_t BytesBeforeArchive() const { return sfx_base_; }

  // Decompresses the entry described by CentralHeader from the archive's
  // current position into the open output file with the decoder of its
  // method. Always returns true; failures reach OnError and leave the CRC
  // register unequal to the stored CRC.
  bool DecodeEntry(const std::string& file_name, bool encrypted);

  // The run's extraction state (the CRC register of the last entry, among
  // others).
  const ExtractContext& Context() const { return ctx_; }
  // Whether DecodeEntry ran for the entry at hand; an entry it never reached
  // (no password, output file not created) fails its CRC check.
  bool EntryDecoded() const { return decoded_; }
  // The stored name of the entry at hand in the ANSI code page (a UTF-8
  // name as it is): the name FileSpec is matched against.
  const std::string& EntryNameAnsi() const { return entry_name_ansi_; }
  // Whether the entry at hand lost its output file: it could not be created
  // (reported as 25235) or a write failed (25136). Such an entry fails its
  // end check without a "File fails CRC check" of its own.
  bool OutputFailed() const { return output_failed_; }

  // The central header's extra field of the entry at hand (what of it the
  // archive holds), for a host that reads fields the run does not (WinZip's
  // AES field, to name the method under the encryption).
  std::span<const std::uint8_t> CentralExtraField() const {
    const std::size_t name = std::min<std::size_t>(central_fields_.size(), CentralHeader.NameLength);
    return std::span<const std::uint8_t>(central_fields_).subspan(name);
  }

  // The stored name of the entry at hand and its terminating zero.
  std::array<char, kMaxNameLength + 1> NameBuffer{};

  // A destination of the host's choosing for decoded bytes, for a host that
  // wants an entry's contents rather than a file (testing an archive, writing
  // an entry to a pipe). Empty, the default, leaves the run as it is. Set, an
  // accepted entry gets no output file: nothing is created or opened on disk,
  // OnFileExists is not asked, no date or attributes are set; the entry's
  // bytes reach the sink in order as the output window is flushed, and the
  // sink returns whether it took them all (false fails the entry with "Error
  // writing to file", as a short write to a file does). Every event and the
  // CRC check stay as they are. The run looks at it when it would ask
  // OnFileExists and again after OnBegin, so those handlers may set it for
  // the entry at hand alone.
  using TDataSink = std::function<bool(const std::uint8_t* buffer, std::int32_t count)>;
  const TDataSink& DataSink() const { return data_sink_; }
  void SetDataSink(TDataSink sink) { data_sink_ = std::move(sink); }

  // Folders the archive stores as entries of their own are made too, so
  // that an empty one is not lost: below ExtractDir under the rules of file
  // names, when UseStoredDirs is true, the entry matches FileSpec and no data
  // sink is set. Such an entry raises no event and takes no RecNum, as a
  // folder has no data to begin, report progress on or check; a folder that
  // cannot be made is reported as a file would be ("Error opening file",
  // FN its path), and the walk goes on. Its stored date is given to it when
  // the run ends, after the files written into it. A host that picks its
  // entries in its events rather than by FileSpec picks folders with a
  // filter: asked while the entry is at hand (EntryNameAnsi, CurrentFileName
  // ending in '\' or not), it returns whether to make the folder. Empty, the
  // default, makes every one.
  using TFolderFilter = std::function<bool()>;
  const TFolderFilter& FolderFilter() const { return folder_filter_; }
  void SetFolderFilter(TFolderFilter filter) { folder_filter_ = std::move(filter); }

  // How many entries of the central directory, as its end records count
  // them, the last run did not come to: none after a whole walk, the rest of
  // the archive after a run that ended early (Cancel, no password fitting
  // while OnGetPassword is assigned, the one entry of a FileSpec without
  // wildcards found, a directory cut short).
  std::uint64_t EntriesNotReached() const {
    return announced_entries_ > entries_walked_ ? announced_entries_ - entries_walked_ : 0;
  }

  // The attributes the run gives the entry at hand's output file: the
  // central header's external attributes, whose low half is what Windows
  // reads. An archive made on Unix (made-by host 3) keeps the file's mode in
  // the high half; that half is passed on so that the attribute setter of a
  // Unix host can give the file its execute bits. From any other system the
  // high half means nothing the setter knows and is dropped, so that it is
  // never taken for a mode. Windows ignores the high half either way.
  std::uint32_t OutputAttributes() const;

  // For tests of the overlap, called from an event of the run: waits until
  // the decoders ahead of the run have decoded `count` entries after the one
  // at hand (fewer when the archive has fewer left to decode); returns how
  // many they have.
  std::size_t WaitForDecodedAhead(std::size_t count) { return ahead_.WaitForDecodedAhead(count); }
  // The number of decoder threads a run starts; 0 decodes every entry on
  // the caller's thread alone. The default suits the machine.
  int DecodersAhead() const { return decoders_ahead_; }
  void SetDecodersAhead(int count) { decoders_ahead_ = count < 0 ? 0 : count; }

  // The most memory, in bytes, that one entry's decoder may take for the
  // dictionary, window or model its entry declares (LZMA, xz, PPMd,
  // Zstandard). An entry that declares more is refused with "Decoder needs
  // more memory than allowed" (25302), before anything is allocated or
  // written; OnError's MsgEx names the size asked and this limit. The
  // decoders ahead of the run also count what they hold against a bound of
  // their own (DecodeAhead.h). Default 1 GiB.
  std::uint64_t MaxDecoderMemory() const { return max_decoder_memory_; }
  void SetMaxDecoderMemory(std::uint64_t bytes) { max_decoder_memory_ = bytes; }

 protected:
  void RunExtraction() override;

 private:
  // ExtractHost over the open archive and the output file.
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override;
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override;
  void NotifyProgress(std::uint8_t percent) override;
  void ReportError(int message_number) override;
  [[noreturn]] void RaiseError(int message_number) override;
  [[noreturn]] void RaiseErrorWith(int message_number, const std::string& MsgEx) override;
  void RequestCancel() override { SetCancel(true); }

  // Archive positioning and reads, served from archive_reader_'s blocks
  // where they can be; a failure of the file itself raises EInOutError, a
  // short read is not an error.
  void SeekArchive(std::int64_t position);
  std::int32_t ReadArchiveAt(std::uint8_t* buffer, std::int32_t count);
  void ReadCentralHeader();

  void LocateCentralDirectory();
  // Whether the local header of the entry whose central header stands at
  // `central_at` (read into CentralHeader) stands at its stored offset plus
  // `shift` and carries the central header's name. Leaves CentralHeader as
  // it was; moves the archive's position.
  bool LocalHeaderNamesEntry(std::int64_t central_at, std::int64_t shift);
  void WalkEntries();
  // The checks of a selected entry before its events: its zip64 fields, its
  // local header (read into LocalHeader, its position kept in
  // local_header_at_) and the room it takes in the archive. Reports what
  // fails and returns false; the walk then goes on with the next entry.
  bool CheckSelectedEntry();
  // Whether [begin, end) of the archive meets the central directory or an
  // entry already walked.
  bool OverlapsWalkedData(std::int64_t begin, std::int64_t end) const;
  // The steps of one selected entry whose local header is valid. Returns
  // false when the whole run must end (no password fitted while OnGetPassword
  // is assigned).
  bool ProcessEntry();
  // Makes the folder of the folder entry at hand (see SetFolderFilter) and
  // remembers it for DateStoredFolders.
  void RestoreStoredFolder(std::int32_t name_length);
  // Gives each folder RestoreStoredFolder made its stored date.
  void DateStoredFolders();
  // Looks for the entry's password; the archive stands at the encryption
  // header (an AES entry's salt and verifier) and is left behind it.
  bool FindEntryPassword(bool& extract);
  // The WinZip AES description of the entry at hand, from the 0x9901 field
  // of its central header, else of its local one.
  std::optional<WinZipAesEntry> AesOfEntry();
  // Authenticates what the decoder of an AES entry left unread and compares
  // the code stored after the data; false after Cancel.
  bool CheckAesCode(const EntryCoding& coding);
  void FinishOutputFile();
  // Decodes the entry at hand into the data sink instead of a file.
  void DecodeToSink(bool encrypted, DecodeAhead::Handle& ahead);
  // The entry's data, from the decoders ahead of the run when they have it
  // and Cancel is not set, else decoded here.
  void DecodeOrPlay(bool encrypted, DecodeAhead::Handle& ahead);
  // How the entry at hand is decoded from `data_at`.
  EntryCoding CodingOfEntry(std::int64_t data_at, bool encrypted) const;
  // BeginEntry, the decoder, the last window and EndEntry over `ctx`.
  void DecodeWith(ExtractContext& ctx, const EntryCoding& coding, bool encrypted);
  // Does again, through this run's host, what a decoder ahead did for the
  // entry at hand, and lets the decoding go (UnZIPPlayback.cpp).
  void PlayEntry(DecodeAhead::Handle& ahead, const EntryCoding& coding);
  // Decodes the entry at hand once more after `played` steps of its
  // playback were done, silently up to there; `failed_write` is what the
  // last of them wrote when that write failed.
  void CatchUp(const EntryCoding& coding, std::size_t played, std::optional<std::int32_t> failed_write);
  // Reports `message_number` as RaiseError does, without throwing; `MsgEx`
  // goes to OnError as RaiseErrorWith gives it.
  void ReportRaised(int message_number, const std::string& MsgEx = {});
  void StartDecodersAhead();
  void CloseOutputFile();
  void CloseArchive();

  ExtractContext ctx_;
  ArchiveReader archive_reader_;       // the run's reads of ArchiveHandle
  std::int64_t sfx_base_ = 0;          // added to stored offsets: see BytesBeforeArchive
  std::int64_t end_record_at_ = 0;     // where FindEndOfCentralDir found EndRecord
  std::uint64_t announced_entries_ = 0;  // entries the end records announce
  std::uint64_t entries_walked_ = 0;     // central headers the walk has met
  std::int64_t directory_end_ = 0;     // where the central directory and its end records end
  std::vector<std::uint8_t> central_fields_;  // name and extra field of the central header at hand
  std::int64_t local_header_at_ = 0;   // where the local header of the entry at hand was read
  // The archive bytes of every entry walked so far, from its local header
  // to the end of its data, by start; they never overlap one another.
  std::map<std::int64_t, std::int64_t> walked_;
  bool wildcards_ = true;              // FileSpec has wildcards; taken once per run
  std::string remembered_password_;    // the password tried or accepted last in this run
  bool decoded_ = false;               // DecodeEntry ran for the entry at hand
  std::string entry_name_ansi_;        // see EntryNameAnsi
  TDataSink data_sink_;                // the host's destination; empty: files
  bool output_failed_ = false;         // the entry's output file could not be created or written
  bool decoder_check_failed_ = false;  // the decoder's own check of the entry at hand failed
  std::int64_t entry_written_ = 0;     // bytes of the entry at hand that reached its file or sink
  // The entry at hand's WinZip AES description (method 99); empty for any
  // other entry. Its cipher holds the keys once the password is found.
  std::optional<WinZipAesEntry> aes_;
  WinZipAesDecryption aes_cipher_;
  bool aes_authentic_ = false;         // the AES entry's authentication code matched
  std::int64_t central_at_ = 0;        // where the central header of the entry at hand was read
  int decoders_ahead_ = DecodeAhead::DecodersForThisMachine();
  std::uint64_t max_decoder_memory_ = kDefaultMaxDecoderMemory;  // see MaxDecoderMemory
  TFolderFilter folder_filter_;        // the host's choice of stored folders; empty: all
  // The folders made for folder entries in this run, with their stored DOS
  // date and time, to be dated when the run ends.
  struct StoredFolder {
    std::string path;
    std::string extract_dir;
    std::uint16_t date, time;
  };
  std::vector<StoredFolder> stored_folders_;
  // Declared last, so that its threads stop before anything they read goes.
  DecodeAhead ahead_;
};

}  // namespace orv
