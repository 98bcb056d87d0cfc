// Name conversion and the output-name rule. A stored name is untrusted
// input: besides dropping a drive and a leading '\', BuildOutputName drops
// every "." and ".." component (and any component made only of dots and
// spaces, which Windows would fold into one of those), so no stored name can
// climb out of ExtractDir.
//
// Only a letter and ':' at the very start of a name make a drive. A ':'
// further on is a character of the name, as in "10:30.log": the name keeps
// it whole, and the file routines refuse it as they refuse '?' or '*',
// rather than cutting the name there or taking what follows for a stream.
// Each name is given the form Windows gives it when it creates it, without
// trailing dots and spaces ("notes." is the file "notes"), so that the name
// the events carry is the one on the disk, whichever back end writes it.
#include "archive/NamesAndPaths.h"

#include <vector>

#include "archive/OrvMain.h"
#include "platform/Utf8.h"

namespace orv {

std::string SlashToBackslash(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string AddBackslash(const std::string& path) {
  if (path.empty() || path.back() == '\\') return path;
  return path + '\\';
}

std::string OemToAnsiName(const std::string& stored_name) {
  if (stored_name.empty()) return {};
  return SlashToBackslash(win::OemToAnsi(stored_name));
}

std::string StoredNameToAnsi(const std::string& stored_name, bool utf8) {
  // The ANSI code page is UTF-8 on this platform, so a UTF-8 name needs no
  // conversion of its characters.
  return utf8 ? SlashToBackslash(stored_name) : OemToAnsiName(stored_name);
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = win::Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool HasDrivePrefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

namespace {

// Where the file-name part of `path` starts.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t separator = path.rfind('\\');
  if (separator != std::string::npos) return separator + 1;
  return HasDrivePrefix(path) ? 2 : 0;
}

}  // namespace

std::string ExtractFileName(const std::string& path) { return path.substr(FileNameStart(path)); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, FileNameStart(path)); }

std::string ExtractFileExt(const std::string& path) {
  const std::size_t start = FileNameStart(path);
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return {};
  return path.substr(dot);
}

std::string OutputFolderOf(const std::string& extract_dir) {
  std::string folder = AddBackslash(extract_dir);
  if (!HasDrivePrefix(folder) && (folder.empty() || folder[0] != '\\')) folder = '\\' + folder;
  return folder;
}

namespace {

// A component that names the folder itself or its parent, also in the forms
// Windows folds into those ("...", ". .").
bool IsDotsOnly(const std::string& component) {
  if (component.empty()) return true;
  bool has_dot = false;
  for (char c : component) {
    if (c == '.')
      has_dot = true;
    else if (c != ' ')
      return false;
  }
  return has_dot;
}

// A name as Windows creates it: without the dots and spaces that end it.
// A name of spaces alone is left as it is, for the file routines to refuse.
std::string AsCreated(std::string component) {
  const std::size_t end = component.find_last_not_of(". ");
  if (end != std::string::npos) component.erase(end + 1);
  return component;
}

// The directory part of a stored name (a relative path after the drive rule)
// with empty and dot-only components removed and the others as Windows
// creates them, ending in '\' unless empty.
std::string SafeDirectoryPart(const std::string& relative) {
  std::string dir;
  std::size_t start = 0;
  for (std::size_t end; (end = relative.find('\\', start)) != std::string::npos; start = end + 1) {
    std::string component = relative.substr(start, end - start);
    if (!IsDotsOnly(component)) dir += AsCreated(std::move(component)) + '\\';
  }
  return dir;
}

std::string CurrentDirectory() {
  char buffer[win::MAX_PATH + 1] = {};
  win::DWORD n = win::GetCurrentDirectoryA(win::MAX_PATH, buffer);
  return n > 0 && n <= win::MAX_PATH ? std::string(buffer, n) : std::string();
}

}  // namespace

void TZipCommon::BuildOutputName(const std::string& stored_name, bool utf8) {
  NameRejected = false;
  if (stored_name.empty()) {
    CurrentFileName.clear();
    return;
  }
  std::string name = StoredNameToAnsi(stored_name, utf8);
  CurrentFileName = name;

  if (extract_dir_.empty()) SetExtractDir(ExtractFilePath(archive_file_));
  if (extract_dir_.empty()) SetExtractDir(CurrentDirectory());

  // A drive, with the separator after it, or else a leading separator.
  if (HasDrivePrefix(name))
    name.erase(0, name.size() > 2 && name[2] == '\\' ? 3 : 2);
  else if (!name.empty() && name[0] == '\\')
    name.erase(0, 1);
  const std::string dir = OutputFolderOf(extract_dir_) + (use_stored_dirs_ ? SafeDirectoryPart(name) : std::string());

  std::string file = name.substr(name.rfind('\\') + 1);  // npos + 1 is 0: no separator
  if (IsDotsOnly(file)) {
    // Nothing to create: "x\..", "..", "a\" and the like. Keep a non-empty
    // name (an empty one would end the walk) that no file can be made at.
    NameRejected = true;
    file.clear();
  }
  CurrentFileName = dir + AsCreated(std::move(file));
}

}  // namespace orv
