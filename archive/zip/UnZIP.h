// TUnZIP, the ZIP extractor: the component a host places, sets up through
// its properties and events (OrvMain.h) and starts with Activate. Its run
// finds the end-of-central-directory record, walks the central directory
// header by header, and turns every entry that matches FileSpec into a file
// under ExtractDir: events first, then the password search for an encrypted
// entry, the output file, the decoder of the entry's method, date,
// attributes and the CRC check.
//
// Two decisions shape this class. The central directory alone says which
// entries exist and what they hold; local headers are only checked and
// skipped, so sizes and CRCs always come from the directory. And the
// extraction state of a run lives in one ExtractContext owned by the
// component, which reaches the archive and the output file through this
// class's ExtractHost side; a run never lets an exception out, it tells the
// host of failures through OnError and OnEnd only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "archive/OrvMain.h"
#include "archive/zip/ArchiveReader.h"
#include "archive/zip/ExtractContext.h"

namespace orv {

class TUnZIP : public TUnBase, private ExtractHost {
 public:
  TUnZIP();
  ~TUnZIP() override;
  TUnZIP(const TUnZIP&) = delete;
  TUnZIP& operator=(const TUnZIP&) = delete;

  // Stored names longer than this are refused (see the walk).
  static constexpr int kMaxNameLength = 256;

  // Finds the last end-of-central-directory record in the archive's final
  // 32 KB and reads it into EndRecord. REQUIRES: the archive is open.
  bool FindEndOfCentralDir();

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
  // Whether the entry at hand lost its output file: it could not be created
  // (reported as 25235) or a write failed (25136). Such an entry fails its
  // end check without a "File fails CRC check" of its own.
  bool OutputFailed() const { return output_failed_; }

  // The stored name of the entry at hand and its terminating zero.
  std::array<char, kMaxNameLength + 1> NameBuffer{};

 protected:
  void RunExtraction() override;

 private:
  // ExtractHost over the open archive and the output file.
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override;
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override;
  void NotifyProgress(std::uint8_t percent) override;
  void ReportError(int message_number) override;
  [[noreturn]] void RaiseError(int message_number) override;
  void RequestCancel() override { SetCancel(true); }

  // Archive positioning and reads, served from archive_reader_'s blocks
  // where they can be; a failure of the file itself raises EInOutError, a
  // short read is not an error.
  void SeekArchive(std::int64_t position);
  std::int32_t ReadArchiveAt(std::uint8_t* buffer, std::int32_t count);
  void ReadCentralHeader();

  void LocateCentralDirectory();
  void WalkEntries();
  // The steps of one selected entry whose local header is valid. Returns
  // false when the whole run must end (no password fitted while OnGetPassword
  // is assigned).
  bool ProcessEntry();
  // Looks for the entry's password; the archive stands at the encryption
  // header and is left behind it.
  bool FindEntryPassword(bool& extract);
  void FinishOutputFile();
  void CloseOutputFile();
  void CloseArchive();

  ExtractContext ctx_;
  ArchiveReader archive_reader_;       // the run's reads of ArchiveHandle
  std::int32_t sfx_base_ = 0;          // added to stored offsets in a self-extractor
  bool wildcards_ = true;              // FileSpec has wildcards; taken once per run
  std::string remembered_password_;    // the password tried or accepted last in this run
  bool decoded_ = false;               // DecodeEntry ran for the entry at hand
  bool output_failed_ = false;         // the entry's output file could not be created or written
};

}  // namespace orv
