// The notes of one extraction run; see ExtractionNotes.h.
#include "setup/ExtractionNotes.h"

#include <algorithm>

#include "archive/NamesAndPaths.h"
#include "archive/err_msgs.h"

namespace setup {

namespace {

// The component names a file by its output path in OnBegin and OnEnd and by
// its name alone in OnError, so two reports are about one file when their
// names agree as the component cuts a path to its name. That cut is at the
// last "\" only: a ':' inside a name (which the run refuses) is part of it.
std::string NamePart(const std::string& FN) { return orv::ExtractFileName(FN); }

// A name of dots and spaces alone names no file: the run reports it and
// makes nothing, and nothing of the product is missing for it.
bool NamesNoFile(const std::string& name) {
  return !name.empty() && name.find_first_not_of(". ") == std::string::npos;
}

}  // namespace

void ExtractionNotes::Clear(const std::string& archive, const std::string& target) {
  *this = ExtractionNotes();
  archive_ = archive;
  target_ = target;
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
  if (!in_entry_ && ECode == orv::msg::kInvalidFileName && NamesNoFile(FN)) return;
  // A stored folder is named by its whole path, files outside an entry by
  // their names alone.
  if (!in_entry_ && ECode == orv::msg::kErrorOpeningFile && !target_.empty() &&
      FN.starts_with(orv::AddBackslash(target_))) {
    unmade_folders_.push_back(FN);
    return;
  }
  FileFails(in_entry_ ? entry_ : FN, ECode);
}

void ExtractionNotes::EntryEnds(const std::string& FN, bool CRC_PASS) {
  if (!CRC_PASS) {
    FileFails(FN, orv::msg::kFileFailsCrc);
  } else {
    // The file is there, so is every folder above it.
    std::erase_if(unmade_folders_, [&FN](const std::string& folder) {
      return FN.size() > folder.size() + 1 && FN.starts_with(folder) && FN[folder.size()] == '\\';
    });
  }
  in_entry_ = false;
  open_ = false;
}

void ExtractionNotes::RunEnded() {
  if (in_entry_) FileFails(entry_, 0);
  in_entry_ = false;
  open_ = false;
  for (const std::string& folder : unmade_folders_) {
    open_ = false;
    FileFails(folder, orv::msg::kErrorOpeningFile);
  }
  unmade_folders_.clear();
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
