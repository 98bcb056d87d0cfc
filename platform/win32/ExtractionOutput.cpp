// Files and folders an extraction writes, on Windows: the folders of an
// output path that already exist below the extraction folder are checked for
// reparse points (symbolic links, junctions), and one that leads outside the
// folder stops the file, or the folder, which is checked itself as well.
#include "platform/ExtractionOutput.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Api.h"

namespace win {

using win32::Native;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::optional<std::string> FullPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);
  }
}

// The path an existing file or folder finally leads to, links followed.
std::optional<std::string> FinalPath(const std::string& path) {
  const HANDLE handle = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<char> buffer(MAX_PATH);
  std::optional<std::string> final_path;
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                     FILE_NAME_NORMALIZED);
    if (length == 0) break;
    if (length < buffer.size()) {
      final_path = std::string(buffer.data(), length);
      break;
    }
    buffer.resize(length + 1);
  }
  ::CloseHandle(handle);
  return final_path;
}

bool StartsWithFolder(const std::string& path, std::string folder) {
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  if (path.size() < folder.size()) return false;
  if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(), static_cast<int>(folder.size()),
                       folder.data(), static_cast<int>(folder.size())) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == folder.size() || IsSeparator(path[folder.size()]);
}

bool IsReparsePoint(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// ERROR_SUCCESS when every existing folder of `path` below `folder` (both
// native) stays inside it; the last name of `path` counts among them when
// it is a folder (`last_is_folder`).
DWORD CheckStaysIn(const std::string& folder, const std::string& path, bool last_is_folder) {
  const std::optional<std::string> full_folder = FullPath(folder);
  const std::optional<std::string> full_path = FullPath(path);
  if (!full_folder || !full_path) return ::GetLastError();
  if (!StartsWithFolder(*full_path, *full_folder)) return ERROR_SUCCESS;
  const std::optional<std::string> final_folder = FinalPath(*full_folder);
  if (!final_folder) return ERROR_SUCCESS;  // nothing below it exists yet
  std::size_t end = full_folder->size();
  for (;;) {
    while (end < full_path->size() && IsSeparator((*full_path)[end])) ++end;
    if (end >= full_path->size()) return ERROR_SUCCESS;
    end = full_path->find_first_of("\\/", end);
    if (end == std::string::npos) {
      if (!last_is_folder) return ERROR_SUCCESS;  // the last name is the file itself
      end = full_path->size();
    }
    const std::string prefix = full_path->substr(0, end);
    const DWORD attributes = ::GetFileAttributesA(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;  // not made yet
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      const std::optional<std::string> target = FinalPath(prefix);
      if (!target || !StartsWithFolder(*target, *final_folder)) return ERROR_ACCESS_DENIED;
    }
  }
}

}  // namespace

BOOL OutputPathStaysInA(LPCSTR folder, LPCSTR path) {
  if (folder == nullptr || path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD error = CheckStaysIn(Native(folder), Native(path), false);
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateOutputFileA(LPCSTR folder, LPCSTR path, DWORD access, DWORD share, DWORD flags_and_attributes) {
  if (folder == nullptr || path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string native = Native(path);
  const DWORD error = CheckStaysIn(Native(folder), native, false);
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // A link in the file's place is removed, not written through.
  if (IsReparsePoint(native)) ::DeleteFileA(native.c_str());
  return ::CreateFileA(native.c_str(), access, share, nullptr, CREATE_ALWAYS, flags_and_attributes, nullptr);
}

BOOL CreateOutputFolderA(LPCSTR folder, LPCSTR path) {
  if (folder == nullptr || path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = Native(path);
  const DWORD error = CheckStaysIn(Native(folder), native, true);
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    return FALSE;
  }
  if (::CreateDirectoryA(native.c_str(), nullptr)) return TRUE;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return FALSE;
  const DWORD attributes = ::GetFileAttributesA(native.c_str());
  ::SetLastError(ERROR_ALREADY_EXISTS);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL SetOutputFolderTimeA(LPCSTR folder, LPCSTR path, const FILETIME* write_time) {
  if (folder == nullptr || path == nullptr || write_time == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = Native(path);
  DWORD error = CheckStaysIn(Native(folder), native, true);
  const DWORD attributes = ::GetFileAttributesA(native.c_str());
  if (error == ERROR_SUCCESS && attributes == INVALID_FILE_ATTRIBUTES) error = ::GetLastError();
  if (error == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) error = ERROR_DIRECTORY;
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    return FALSE;
  }
  // Backup semantics open a folder; writing its attributes is all the
  // handle is for.
  const HANDLE handle = ::CreateFileA(native.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  const ::FILETIME time{write_time->dwLowDateTime, write_time->dwHighDateTime};
  const BOOL set = ::SetFileTime(handle, nullptr, nullptr, &time);
  error = ::GetLastError();
  ::CloseHandle(handle);
  ::SetLastError(error);
  return set;
}

}  // namespace win
