// The installation's record and the run's journal; see InstallRecord.h.
#include "setup/InstallRecord.h"

#include <algorithm>

#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "setup/Folders.h"
#include "setup/RunLog.h"

namespace setup {

TRunRecord RunRecord;

namespace {

struct KindName {
  RecordKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {RecordKind::File, "file"},           {RecordKind::Replaced, "replaced"}, {RecordKind::Folder, "folder"},
    {RecordKind::Link, "link"},           {RecordKind::StartMenu, "startmenu"}, {RecordKind::Entry, "entry"},
};

std::string TextOfFile(const std::string& path) {
  std::string text;
  win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                      win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == win::INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  win::DWORD read = 0;
  while (win::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  win::CloseHandle(file);
  return text;
}

// Appends (or, with `replace`, writes afresh) `text`; false on any failure.
bool WriteText(const std::string& path, const std::string& text, bool replace) {
  win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr,
                                      replace ? win::CREATE_ALWAYS : win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
  if (file == win::INVALID_HANDLE_VALUE) return false;
  if (!replace) win::SetFilePointer(file, 0, nullptr, win::FILE_END);
  win::DWORD written = 0;
  const bool ok = win::WriteFile(file, text.data(), static_cast<win::DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  win::CloseHandle(file);
  return ok;
}

std::string Error() { return win::SysErrorMessage(win::GetLastError()); }

bool InUseError(win::DWORD error) { return error == win::ERROR_SHARING_VIOLATION || error == win::ERROR_ACCESS_DENIED; }

// The path as it is shown to the user: below T without T, else whole.
std::string Shown(const std::string& target, const std::string& path) {
  const std::string prefix = WithTrailingBackslash(target);
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
  return path;
}

}  // namespace

std::string RecordLine(const RecordItem& item) {
  for (const KindName& k : kKindNames)
    if (k.kind == item.kind) return std::string(k.name) + " " + item.path;
  return {};
}

bool ParseRecordLine(const std::string& line, RecordItem& item) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos || space + 1 == line.size()) return false;
  const std::string word = line.substr(0, space);
  for (const KindName& k : kKindNames) {
    if (word == k.name) {
      item = {k.kind, line.substr(space + 1)};
      return true;
    }
  }
  return false;
}

std::vector<RecordItem> ReadRecord(const std::string& file) {
  std::vector<RecordItem> items;
  const std::string text = TextOfFile(file);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    RecordItem item;
    if (ParseRecordLine(line, item)) items.push_back(item);
    at = end + 1;
  }
  return items;
}

void AddToRecord(const std::string& folder, const RecordItem& item) {
  const std::string record = WithTrailingBackslash(folder) + kRecordName;
  if (!FileExists(record)) return;
  const std::vector<RecordItem> items = ReadRecord(record);
  if (std::find(items.begin(), items.end(), item) != items.end()) return;
  WriteText(record, RecordLine(item) + "\r\n", false);
}

void TRunRecord::Begin(const std::string& target) {
  active_ = true;
  journal_open_ = false;
  target_ = target;
  items_.clear();
}

void TRunRecord::OpenJournal() {
  if (!active_ || journal_open_) return;
  const std::string journal = WithTrailingBackslash(target_) + kJournalName;
  // A journal left by a run that never ended belongs to nothing now.
  win::DeleteFileA(journal.c_str());
  journal_open_ = true;
  for (const RecordItem& item : items_) WriteJournalLine(item);
}

void TRunRecord::WriteJournalLine(const RecordItem& item) {
  if (!journal_open_) return;
  // The journal is the undo's safety net, not its source (the items are
  // kept in memory too), so a line that cannot be written does not stop the
  // run.
  WriteText(WithTrailingBackslash(target_) + kJournalName, RecordLine(item) + "\r\n", false);
}

void TRunRecord::Note(RecordKind kind, const std::string& path) {
  if (!active_) return;
  const RecordItem item{kind, path};
  if (std::find(items_.begin(), items_.end(), item) != items_.end()) return;
  items_.push_back(item);
  WriteJournalLine(item);
  switch (kind) {
    case RecordKind::File: LogStep("file " + path); break;
    case RecordKind::Replaced: LogStep("file " + path + " (replaces the file there)"); break;
    case RecordKind::Folder: LogStep("folder " + path); break;
    case RecordKind::Link: LogStep("link " + path); break;
    case RecordKind::StartMenu: LogStep("folder " + path + " (Start menu)"); break;
    case RecordKind::Entry: LogStep("registry key HKLM\\" + path); break;
  }
}

void TRunRecord::NoteFoldersOf(const std::string& path) {
  if (!active_) return;
  // The folders between T and the file, outermost first.
  std::vector<std::string> missing;
  const std::string prefix = WithTrailingBackslash(target_);
  // Only "\\" separates here: a name the component was given may hold a
  // ":" (which the write then refuses).
  auto parent = [](const std::string& p) {
    const std::size_t cut = p.find_last_of('\\');
    return cut == std::string::npos ? std::string() : p.substr(0, cut);
  };
  for (std::string folder = parent(path); folder.size() > prefix.size() && folder.starts_with(prefix);
       folder = parent(folder)) {
    if (FolderExists(folder)) break;
    missing.push_back(folder);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) Note(RecordKind::Folder, *it);
}

void TRunRecord::PrepareWrite(const std::string& path) {
  const win::DWORD attributes = win::GetFileAttributesA(path.c_str());
  if (attributes == win::INVALID_FILE_ATTRIBUTES || (attributes & win::FILE_ATTRIBUTE_DIRECTORY)) {
    NoteFoldersOf(path);
    Note(RecordKind::File, path);
    return;
  }
  // A program holds a file it runs or has open so that it cannot be written;
  // the test open asks for writing without sharing, as the write itself
  // will, and changes nothing.
  const std::string in_use = "The file " + Shown(target_, path) +
                             " is in use and cannot be replaced. Close Velmora, then install again.";
  win::HANDLE probe = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::OPEN_EXISTING,
                                       win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == win::INVALID_HANDLE_VALUE) {
    const win::DWORD error = win::GetLastError();
    if (InUseError(error)) throw EFileInUse(in_use, path);
    throw std::runtime_error("Cannot replace " + path + ": " + win::SysErrorMessage(error));
  }
  win::CloseHandle(probe);

  const std::string aside = path + kAsideSuffix;
  // One left by a run that never ended is the product's file of before that
  // run, which the file at `path` has long replaced.
  if (FileExists(aside)) win::DeleteFileA(aside.c_str());
  Note(RecordKind::Replaced, path);
  if (!win::MoveFileA(path.c_str(), aside.c_str())) {
    const win::DWORD error = win::GetLastError();
    // Nothing was moved: the undo must not touch this file.
    items_.pop_back();
    if (InUseError(error)) throw EFileInUse(in_use, path);
    throw std::runtime_error("Cannot replace " + path + ": " + win::SysErrorMessage(error));
  }
}

void TRunRecord::Undo() {
  if (!active_) return;
  LogStep("undo: the run is undone");
  // The journal lies in T, which the undo may have to remove; the items in
  // memory are the same.
  if (journal_open_) win::DeleteFileA((WithTrailingBackslash(target_) + kJournalName).c_str());
  journal_open_ = false;
  auto removed = [](bool ok, const std::string& what) {
    LogStep(ok ? "undo: removed " + what : "undo: cannot remove " + what + ": " + Error());
  };
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    const std::string& path = it->path;
    switch (it->kind) {
      case RecordKind::File:
      case RecordKind::Link:
        if (FileExists(path)) removed(win::DeleteFileA(path.c_str()), "file " + path);
        break;
      case RecordKind::Replaced: {
        const std::string aside = path + kAsideSuffix;
        if (!FileExists(aside)) break;
        if (FileExists(path)) win::DeleteFileA(path.c_str());
        const bool ok = win::MoveFileA(aside.c_str(), path.c_str());
        LogStep(ok ? "undo: restored file " + path : "undo: cannot restore file " + path + ": " + Error());
        break;
      }
      case RecordKind::Folder:
      case RecordKind::StartMenu:
        if (FolderExists(path)) removed(win::RemoveDirectoryA(path.c_str()), "folder " + path);
        break;
      case RecordKind::Entry: {
        win::TRegistry registry;
        registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
        removed(registry.DeleteKey("\\" + path), "registry key HKLM\\" + path);
        break;
      }
    }
  }
  active_ = false;
}

void TRunRecord::Commit() {
  if (!active_) return;
  const std::string folder = WithTrailingBackslash(target_);
  std::vector<RecordItem> merged = ReadRecord(folder + kRecordName);
  // Each path once: a file the run replaced is a file of the installation
  // unless it is already there by another kind (a link it rewrote).
  auto listed = [&merged](const std::string& path) {
    return std::any_of(merged.begin(), merged.end(), [&path](const RecordItem& m) { return m.path == path; });
  };
  for (const RecordItem& item : items_)
    if (item.kind != RecordKind::Replaced && !listed(item.path)) merged.push_back(item);
  for (const RecordItem& item : items_)
    if (item.kind == RecordKind::Replaced && !listed(item.path)) merged.push_back({RecordKind::File, item.path});
  std::string text;
  for (const RecordItem& item : merged) text += RecordLine(item) + "\r\n";
  if (!WriteText(folder + kRecordName, text, true)) LogStep("cannot write " + folder + kRecordName + ": " + Error());
  win::DeleteFileA((folder + kJournalName).c_str());
  for (const RecordItem& item : items_) {
    if (item.kind != RecordKind::Replaced) continue;
    const std::string aside = item.path + kAsideSuffix;
    if (FileExists(aside) && !win::DeleteFileA(aside.c_str())) LogStep("cannot delete " + aside + ": " + Error());
  }
  active_ = false;
}

std::uint64_t TRunRecord::BytesWritten() const {
  std::uint64_t total = 0;
  for (const RecordItem& item : items_) {
    if (item.kind != RecordKind::File && item.kind != RecordKind::Replaced) continue;
    win::WIN32_FIND_DATAA data{};
    win::HANDLE find = win::FindFirstFileA(item.path.c_str(), &data);
    if (find == win::INVALID_HANDLE_VALUE) continue;
    win::FindClose(find);
    total += (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return total;
}

}  // namespace setup
