// Files, folders, finding and volumes: the system's own functions, with each
// path passed through the drive mapping of a testing root.
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/Api.h"

namespace win {

using win32::Native;

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::vector<char> native(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(native.size()), native.data());
    if (length == 0) return 0;
    if (length < native.size()) return win32::CopyOut(win32::FromNative(std::string(native.data(), length)), buffer, size);
    native.resize(length);
  }
}

BOOL SetCurrentDirectoryA(LPCSTR path) { return ::SetCurrentDirectoryA(Native(path).c_str()); }

BOOL CreateDirectoryA(LPCSTR path, void* security) {
  return ::CreateDirectoryA(Native(path).c_str(), static_cast<LPSECURITY_ATTRIBUTES>(security));
}

BOOL RemoveDirectoryA(LPCSTR path) { return ::RemoveDirectoryA(Native(path).c_str()); }

BOOL DeleteFileA(LPCSTR path) { return ::DeleteFileA(Native(path).c_str()); }

BOOL MoveFileA(LPCSTR existing_path, LPCSTR new_path) {
  return ::MoveFileA(Native(existing_path).c_str(), Native(new_path).c_str());
}

DWORD GetFileAttributesA(LPCSTR path) { return ::GetFileAttributesA(Native(path).c_str()); }

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) { return ::SetFileAttributesA(Native(path).c_str(), attributes); }

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, void* info, DWORD size) {
  if (info_class != FileBasicInfo || info == nullptr || size < sizeof(FILE_BASIC_INFO)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const FILE_BASIC_INFO& basic = *static_cast<const FILE_BASIC_INFO*>(info);
  ::FILE_BASIC_INFO native{};
  native.CreationTime.QuadPart = basic.CreationTime;
  native.LastAccessTime.QuadPart = basic.LastAccessTime;
  native.LastWriteTime.QuadPart = basic.LastWriteTime;
  native.ChangeTime.QuadPart = basic.ChangeTime;
  // The high half may carry a Unix mode for the emulated machine; Windows
  // takes the low half alone, and reads nothing in it as "leave them".
  DWORD attributes = basic.FileAttributes;
  if (attributes != 0) {
    attributes &= 0xFFFF;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  }
  native.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, ::FileBasicInfo, &native, sizeof native);
}

namespace {

// The layer's find data is the system's without the short name and the
// reserved fields.
void CopyFindData(const ::WIN32_FIND_DATAA& from, WIN32_FIND_DATAA* to) {
  to->dwFileAttributes = from.dwFileAttributes;
  to->ftCreationTime = {from.ftCreationTime.dwLowDateTime, from.ftCreationTime.dwHighDateTime};
  to->ftLastAccessTime = {from.ftLastAccessTime.dwLowDateTime, from.ftLastAccessTime.dwHighDateTime};
  to->ftLastWriteTime = {from.ftLastWriteTime.dwLowDateTime, from.ftLastWriteTime.dwHighDateTime};
  to->nFileSizeHigh = from.nFileSizeHigh;
  to->nFileSizeLow = from.nFileSizeLow;
  static_assert(sizeof to->cFileName == sizeof from.cFileName);
  std::memcpy(to->cFileName, from.cFileName, sizeof to->cFileName);
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  ::WIN32_FIND_DATAA found{};
  HANDLE find = ::FindFirstFileA(Native(pattern).c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) CopyFindData(found, data);
  return find;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  ::WIN32_FIND_DATAA found{};
  if (!::FindNextFileA(find, &found)) return FALSE;
  CopyFindData(found, data);
  return TRUE;
}

BOOL FindClose(HANDLE find) { return ::FindClose(find); }

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, void* security, DWORD disposition,
                   DWORD flags_and_attributes, HANDLE template_file) {
  return ::CreateFileA(Native(path).c_str(), access, share_mode, static_cast<LPSECURITY_ATTRIBUTES>(security),
                       disposition, flags_and_attributes, template_file);
}

// The layer's OVERLAPPED is Windows' own.
static_assert(sizeof(OVERLAPPED) == sizeof(::OVERLAPPED));
static_assert(offsetof(OVERLAPPED, Offset) == offsetof(::OVERLAPPED, Offset));
static_assert(offsetof(OVERLAPPED, OffsetHigh) == offsetof(::OVERLAPPED, OffsetHigh));

BOOL ReadFile(HANDLE file, void* buffer, DWORD to_read, DWORD* read, void* overlapped) {
  ::DWORD count = 0;
  const BOOL ok = ::ReadFile(file, buffer, to_read, &count, static_cast<LPOVERLAPPED>(overlapped));
  if (read != nullptr) *read = count;
  return ok;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD to_write, DWORD* written, void* overlapped) {
  ::DWORD count = 0;
  const BOOL ok = ::WriteFile(file, buffer, to_write, &count, static_cast<LPOVERLAPPED>(overlapped));
  if (written != nullptr) *written = count;
  return ok;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  ::LONG high = distance_high != nullptr ? *distance_high : 0;
  const DWORD low = ::SetFilePointer(file, distance, distance_high != nullptr ? &high : nullptr, method);
  if (distance_high != nullptr) *distance_high = high;
  return low;
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  ::DWORD high = 0;
  const DWORD low = ::GetFileSize(file, size_high != nullptr ? &high : nullptr);
  if (size_high != nullptr) *size_high = high;
  return low;
}

BOOL CloseHandle(HANDLE handle) { return ::CloseHandle(handle); }

UINT SetErrorMode(UINT mode) { return ::SetErrorMode(mode); }

BOOL GetVolumeInformationA(LPCSTR root_path, LPSTR volume_name, DWORD volume_name_size, DWORD* serial_number,
                           DWORD* max_component_length, DWORD* file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
  ::DWORD serial = 0;
  ::DWORD max_component = 0;
  ::DWORD flags = 0;
  // A testing root's drive C: is a folder: ask about the volume that holds it.
  std::string root;
  if (root_path != nullptr) {
    root = Native(root_path);
    if (root != root_path) {
      char volume[MAX_PATH];
      if (::GetVolumePathNameA(root.c_str(), volume, MAX_PATH)) root = volume;
    }
  }
  const BOOL ok = ::GetVolumeInformationA(root_path != nullptr ? root.c_str() : nullptr, volume_name, volume_name_size, &serial,
                                          &max_component, &flags, file_system_name, file_system_name_size);
  if (serial_number != nullptr) *serial_number = serial;
  if (max_component_length != nullptr) *max_component_length = max_component;
  if (file_system_flags != nullptr) *file_system_flags = flags;
  return ok;
}

}  // namespace win
