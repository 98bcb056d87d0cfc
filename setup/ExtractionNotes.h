// What the extraction component reported during one installation run. The
// main window's handlers of the component's events (OnBegin, OnError, OnEnd)
// feed it, and the run reads it when Activate has returned, to tell a
// complete installation from one that could not read the archive or left
// files out.
//
// A file counts once however many reports it draws: an error inside an entry
// (between its OnBegin and its OnEnd), or one reported just before it about
// the same name, belongs to that entry, and its OnEnd adds nothing more. The
// first report about a file gives the reason shown for it.
//
// Only what leaves a product file off the disk fails the run, including
// entries never reached (the directory ended early) or refused (a name a
// Windows disk cannot hold). Entries that are no file do not: a name that
// names no file (".", ".."), and a stored folder that could not be made
// while a file of the archive landed in it all the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

class ExtractionNotes {
 public:
  // Forgets every note; `archive` is the archive the next run reads, and
  // `target` the folder it extracts into (stored folders are named below it).
  void Clear(const std::string& archive, const std::string& target = "");

  // OnBegin: the entry whose output file is `FN` is about to be extracted.
  void EntryBegins(const std::string& FN);
  // OnError. An error outside any entry that names the archive (or nothing)
  // is a failure of the whole archive; any other names a file.
  void Error(const std::string& FN, std::int32_t ECode);
  // OnEnd: the entry is done; CRC_PASS false is a failed file.
  void EntryEnds(const std::string& FN, bool CRC_PASS);
  // Activate has returned. An entry that began and never ended failed, and
  // so did a stored folder that could not be made and holds no file.
  void RunEnded();

  // True when the archive could not be read or any file failed.
  bool Failed() const { return archive_error_ != 0 || failed_files_ != 0; }
  // The message number of the whole archive's failure; 0 when none.
  std::int32_t ArchiveError() const { return archive_error_; }
  int FailedFiles() const { return failed_files_; }
  // The first failed file as the component named it, and the message
  // number of its first report (0 when the run ended inside it unreported).
  const std::string& FirstFailedFile() const { return first_file_; }
  std::int32_t FirstFailure() const { return first_failure_; }

 private:
  void FileFails(const std::string& name, std::int32_t number);

  std::string archive_;
  std::string target_;
  // Stored folders that could not be made, until a file lands in them.
  std::vector<std::string> unmade_folders_;
  std::int32_t archive_error_ = 0;
  int failed_files_ = 0;
  std::string first_file_;
  std::int32_t first_failure_ = 0;
  // The entry between its OnBegin and its OnEnd.
  bool in_entry_ = false;
  std::string entry_;
  // The file of the last failure while further reports may still be about
  // it: until the next OnEnd, or an OnBegin of another file.
  bool open_ = false;
  std::string open_file_;
};

}  // namespace setup
