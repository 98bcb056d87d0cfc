// Name conversion and the output-name rule. A stored name is untrusted
// input: besides dropping a drive and a leading '\', BuildOutputName drops
// every "." and ".." component (and any component made only of dots and
// spaces, which Windows would fold into one of those), so no stored name can
// climb out of ExtractDir.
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

std::string ExtractFileName(const std::string& path) {
  std::size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& path) {
  std::size_t p = path.find_last_of("\\:");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileExt(const std::string& path) {
  std::size_t p = path.find_last_of(".\\:");
  if (p == std::string::npos || path[p] != '.') return {};
  return path.substr(p);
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

// The directory part of a stored name (a relative path after the drive rule)
// with empty and dot-only components removed, ending in '\' unless empty.
std::string SafeDirectoryPart(const std::string& relative) {
  std::string dir;
  std::size_t start = 0;
  for (std::size_t end; (end = relative.find('\\', start)) != std::string::npos; start = end + 1) {
    std::string component = relative.substr(start, end - start);
    if (!IsDotsOnly(component)) dir += component + '\\';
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

  std::string dir;
  if (use_stored_dirs_) {
    if (name.find(':') != std::string::npos)
      name.erase(0, name.find('\\') == 2 ? 3 : 2);
    else if (!name.empty() && name[0] == '\\')
      name.erase(0, 1);
    dir = AddBackslash(extract_dir_) + SafeDirectoryPart(name);
  } else {
    dir = extract_dir_;
  }
  if (dir.find(':') == std::string::npos && (dir.empty() || dir[0] != '\\')) dir = '\\' + dir;

  std::string file = ExtractFileName(name);
  if (IsDotsOnly(file)) {
    // Nothing to create: "x\..", "..", "a\" and the like. Keep a non-empty
    // name (an empty one would end the walk) that no file can be made at.
    NameRejected = true;
    file.clear();
  }
  CurrentFileName = dir + file;
}

}  // namespace orv
