// The Windows services that the wizard and the extraction component call,
// with their Windows names and the semantics those callers rely on.
//
// This build runs on Linux: every service here is stood in for over an
// emulated machine root (see MachineRoot.h), a folder that looks like a fresh
// Windows machine with drive C:, C:\Windows and a Start menu. The ANSI code
// page of this platform is UTF-8, so every "A" function takes and returns
// UTF-8 bytes. A Win32 back end can replace the implementation without
// touching the callers. Functions that fail set the thread's last error, as
// Windows does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace win {

// ---------------------------------------------------------------------------
// Basic types and constants
// ---------------------------------------------------------------------------

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using HRESULT = std::int32_t;
using LSTATUS = LONG;
using LPCSTR = const char*;
using LPSTR = char*;
using HANDLE = void*;
using HWND = void*;
struct ModuleTag;
using HMODULE = ModuleTag*;
using HINSTANCE = HMODULE;
struct ResourceTag;
using HRSRC = ResourceTag*;
using HGLOBAL = const void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAX_PATH = 260;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Error codes (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_BAD_LENGTH = 24;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

DWORD GetLastError();
void SetLastError(DWORD code);
// The system's text for an error code, as FormatMessage would give it
// (without a trailing line break).
std::string SysErrorMessage(DWORD code);

// ---------------------------------------------------------------------------
// System information, time
// ---------------------------------------------------------------------------

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;  // the Windows 95 family
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {  // 148 bytes, as on Windows
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

// REQUIRES: info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOA).
// The platform family comes from the machine root's settings: Windows 95
// (4.0.950) or Windows NT 4.0 (build 1381, "Service Pack 6").
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Copies "C:\Windows" (as the machine root maps it); returns the length, or
// the size needed (with the terminating zero) when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
// The running program's path through a drive (Z: unless another drive maps
// its folder). module must be nullptr (the program itself).
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
// The user's folder for temporary files, with a trailing "\"; returns the
// length, or the size needed (with the terminating zero) when the buffer is
// too small. On the emulated machine it is the host's ($TMPDIR, else /tmp)
// through its drive.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// ---------------------------------------------------------------------------
// File system
// ---------------------------------------------------------------------------
// Paths are Windows paths: "C:\dir\file", "\dir" (root of the current
// drive), "dir\file" (relative to the process's current directory) or
// "C:file". '/' is accepted as a separator. Existing components are found
// without regard to case; new components are created with the case given. No
// path reaches a host file outside its drive's folder.

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, void* security = nullptr);
BOOL RemoveDirectoryA(LPCSTR path);
// As on Windows, a read-only file and a file this process holds open without
// FILE_SHARE_DELETE cannot be deleted.
BOOL DeleteFileA(LPCSTR path);
// Renames a file or folder, also into another folder of the same drive. An
// existing `new_path` is not replaced (ERROR_ALREADY_EXISTS), and, as on
// Windows, a file this process holds open without FILE_SHARE_DELETE cannot
// be moved (ERROR_SHARING_VIOLATION).
BOOL MoveFileA(LPCSTR existing_path, LPCSTR new_path);

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Read-only maps to the host's write permission, directory comes from the
// host; hidden, system and archive live in the extended attribute
// user.DOSATTRIB where the file system allows it.
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];
};

// Wildcards '*' and '?' are allowed in the last component; a name without a
// dot also matches as if it ended in one ("*.*" finds every name). Entries
// come sorted without regard to case, "." and ".." first outside a drive's
// root. There are no short (8.3) names to match.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD FILE_SHARE_DELETE = 4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Share modes hold between the opens of this process only: the host has no
// mandatory share modes, so other processes are not stopped by them. A folder
// cannot be opened; a read-only file cannot be opened for writing. Of
// flags_and_attributes only the attributes of a newly created file count.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, void* security, DWORD disposition,
                   DWORD flags_and_attributes, HANDLE template_file);

// The position of a read or write that does not use the file pointer. Only
// Offset and OffsetHigh are read; the layout is Windows' own.
struct OVERLAPPED {
  std::uintptr_t Internal;
  std::uintptr_t InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};

// With `overlapped` null, these read and write at the file pointer and move
// it. With an OVERLAPPED (the handle is never opened for asynchronous I/O
// here), they read or write at its Offset and OffsetHigh (a read there that
// finds the end of the file before any byte fails with ERROR_HANDLE_EOF,
// while one at the file pointer returns no bytes); Windows then moves
// the file pointer past those bytes, this platform leaves it alone, so a
// caller that mixes the two kinds on one handle must not rely on either.
// Reads of one handle at given positions may come from several threads at
// once.
BOOL ReadFile(HANDLE file, void* buffer, DWORD to_read, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD to_write, DWORD* written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL CloseHandle(HANDLE handle);

// A file time counts 100 ns intervals since 1601-01-01 UTC. The host keeps
// no settable creation time: SetFileTime ignores it and GetFileTime reports
// the birth time where the file system has one, else the write time. A zero
// file time leaves that time unchanged.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);

// What SetFileInformationByHandle sets. Times are file times as 64-bit
// counts; 0 leaves a time as it is. FileAttributes 0 leaves the attributes
// as they are; any other value sets them as SetFileAttributesA does
// (FILE_ATTRIBUTE_NORMAL alone clears them all), the high half included:
// here it may carry a Unix mode's execute bits, which Windows ignores.
struct FILE_BASIC_INFO {
  std::int64_t CreationTime;
  std::int64_t LastAccessTime;
  std::int64_t LastWriteTime;
  std::int64_t ChangeTime;
  DWORD FileAttributes;
};
enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0 };
// Only FileBasicInfo, with `size` at least sizeof(FILE_BASIC_INFO). The
// handle needs write access. Setting attributes through the handle of an open
// file is how a file is finished without looking its path up again.
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, void* info, DWORD size);
// DOS dates and times are local time; the result is a local file time.
// Local and UTC file times convert with the host time zone's offset at the
// time converted (daylight saving included), not today's offset as Windows
// uses, so an archived time shows on the host as the wall-clock time stored.
BOOL DosDateTimeToFileTime(WORD dos_date, WORD dos_time, FILETIME* local_time);
BOOL LocalFileTimeToFileTime(const FILETIME* local_time, FILETIME* utc_time);
BOOL FileTimeToLocalFileTime(const FILETIME* utc_time, FILETIME* local_time);

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
UINT SetErrorMode(UINT mode);
// Fails when the drive of root_path ("X:\") is not mapped or its folder
// cannot be reached.
BOOL GetVolumeInformationA(LPCSTR root_path, LPSTR volume_name, DWORD volume_name_size, DWORD* serial_number,
                           DWORD* max_component_length, DWORD* file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size);

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

// Converts from the OEM code page of the machine (437 unless its settings
// say otherwise) to the ANSI code page (UTF-8 here).
// REQUIRES: dst has room for 3 * strlen(src) + 1 bytes; dst may not alias src.
BOOL OemToCharA(LPCSTR src, LPSTR dst);
// The same conversion as a string.
std::string OemToAnsi(std::string_view oem);

// Compares two ANSI (UTF-8) texts without regard to case: 0 when they are
// equal so, else negative when `a` sorts first and positive when `b` does.
// Case is folded as the layer folds file names (ASCII, Latin-1, basic Greek
// and Cyrillic letters) and the folded texts are ordered byte by byte;
// Windows orders by its user locale's word sort instead, so callers rely on
// the sign only where the texts differ in more than case and punctuation.
int lstrcmpiA(LPCSTR a, LPCSTR b);

// ---------------------------------------------------------------------------
// Sound, shell, message boxes
// ---------------------------------------------------------------------------

constexpr DWORD SND_SYNC = 0x0000;
constexpr DWORD SND_ASYNC = 0x0001;
constexpr DWORD SND_NODEFAULT = 0x0002;
constexpr DWORD SND_FILENAME = 0x00020000;
// Plays a WAV file (a Windows path) through the host's aplay, without
// blocking with SND_ASYNC; a new sound stops the one playing, a null sound
// stops it. A missing file plays the system's default sound (a short beep)
// unless SND_NODEFAULT. No aplay or no audio device is not an error: the
// sound is silent. Sounds from resources or memory are not supported.
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
// Starts `file` (looked up in `directory` when it has no folder): an
// executable host file runs with `directory` as its working folder and the
// parameters split into arguments as a Windows command line is (blanks
// separate, double quotes group); anything else is opened with xdg-open,
// without parameters. Never through a shell. The show command is ignored.
// Returns a value greater than 32 on success.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show_command);

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_RETRYCANCEL = 0x05;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A program with a user interface installs its own message boxes. Without a
// handler a box prints its text to stderr and answers as the user who
// declines would: Cancel, No, or OK for a box that has only OK.
using MessageBoxHandler = std::function<int(HWND owner, std::string_view text, std::string_view caption, UINT type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---------------------------------------------------------------------------
// COM and shell links
// ---------------------------------------------------------------------------

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
using IID = GUID;

constexpr CLSID CLSID_ShellLink{0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IShellLinkA{0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IPersistFile{0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IUnknown{0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual DWORD AddRef() = 0;
  virtual DWORD Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IShellLinkA : public IUnknown {
 public:
  virtual HRESULT SetPath(LPCSTR path) = 0;
  virtual HRESULT SetArguments(LPCSTR arguments) = 0;
  virtual HRESULT SetWorkingDirectory(LPCSTR directory) = 0;
};

class IPersistFile : public IUnknown {
 public:
  // Writes a Shell Link (.lnk) file as MS-SHLLINK defines it; the name is a
  // Windows path in UTF-16. An existing file is overwritten.
  virtual HRESULT Save(const char16_t* file_name, BOOL remember) = 0;
};

// Nothing to set up on this platform: both always succeed.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// UTF-8 (the ANSI code page here) to UTF-16; a count of -1 includes the
// terminating zero. With size 0 returns the length needed.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, char16_t* dst, int dst_size);

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in the machine root as a
// text file in the registry export format. Key names compare without regard
// to case. Every change is saved at once, atomically and under a lock.

struct KeyTag;
using HKEY = KeyTag*;
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002));

using REGSAM = DWORD;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM sam, HKEY* result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options, REGSAM sam,
                        void* security, HKEY* result, DWORD* disposition);
// String values (REG_SZ): data receives the text with its terminating zero
// and *size the number of bytes including it. Numbers (REG_DWORD) are four
// bytes, least significant first.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegCloseKey(HKEY key);
// Removes a value of an open key (ERROR_FILE_NOT_FOUND when it has none of
// that name).
LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name);
// Removes the key `sub_key` below `key` with its values; as on Windows, a
// key that has keys below it is not removed (ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key);

// ---------------------------------------------------------------------------
// Settings files (private profiles)
// ---------------------------------------------------------------------------
// A bare file name resolves to the Windows folder. Sections and keys match
// without regard to case. A write keeps every other line, comments included,
// and replaces the file atomically.

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name);

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------
// The program's own resources are embedded at build time (RCDATA blobs by
// name, string tables by number). Another executable's string table is read
// from its PE image by LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE; no code
// of it runs.

inline const char* const RT_RCDATA = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(10));
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// nullptr names the program's own module.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

HMODULE LoadLibraryExA(LPCSTR file_name, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// Copies string `id` of the module's string table into buffer, cut to
// buffer_max - 1 characters and zero-terminated; returns the characters
// copied, 0 when there is no such string. nullptr names the program itself.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int buffer_max);

}  // namespace win
