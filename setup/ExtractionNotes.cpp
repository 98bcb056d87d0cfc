// The notes of one extraction run; see ExtractionNotes.h.
#include "setup/ExtractionNotes.h"

#include "archive/err_msgs.h"

namespace setup {

namespace {

// The component names a file by its output path in OnBegin and OnEnd and by
// its name alone in OnError, so two reports are about one file when their
// names after the last "\" agree.
std::string NamePart(const std::string& FN) {
  const std::size_t cut = FN.find_last_of("\\:");
  return cut == std::string::npos ? FN : FN.substr(cut + 1);
}

}  // namespace

void ExtractionNotes::Clear(const std::string& archive) {
  *this = ExtractionNotes();
  archive_ = archive;
}

void ExtractionNotes::EntryBegins(const std::string& FN) {
  if (open_ && NamePart(open_file_) != NamePart(FN)) open_ = false;
  in_entry_ = true;
  entry_ = FN;
}

void ExtractionNotes::Error(const std::string& FN, std::int32_t ECode) {
  if (!in_entry_ && (FN.empty() || FN == archive_ || FN == NamePart(archive_))) {
    if (archive_error_ == 0) archive_error_ = ECode;
    return;
  }
  FileFails(in_entry_ ? entry_ : FN, ECode);
}

void ExtractionNotes::EntryEnds(const std::string& FN, bool CRC_PASS) {
  if (!CRC_PASS) FileFails(FN, orv::msg::kFileFailsCrc);
  in_entry_ = false;
  open_ = false;
}

void ExtractionNotes::RunEnded() {
  if (in_entry_) FileFails(entry_, 0);
  in_entry_ = false;
  open_ = false;
}

void ExtractionNotes::FileFails(const std::string& name, std::int32_t number) {
  if (open_ && NamePart(open_file_) == NamePart(name)) return;  // more about the same file
  if (++failed_files_ == 1) {
    first_file_ = name;
    first_failure_ = number;
  }
  open_ = true;
  open_file_ = name;
}

}  // namespace setup
