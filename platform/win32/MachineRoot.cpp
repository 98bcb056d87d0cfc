// The machine of the Win32 back end is the real one: Windows paths are host
// paths and the drives are the system's. A testing root stands in for drive
// C: only, so that tests written for the emulated machine run here unchanged
// without touching the real drive: it gets the emulated machine's layout and
// the file functions move "C:" paths below it (see Native).
#include "platform/MachineRoot.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win32/Api.h"

#include <shlobj.h>

namespace win::machine {

using win32::FromNative;

namespace fs = std::filesystem;

namespace {

struct RootState {
  std::mutex mutex;
  std::optional<fs::path> testing_root;
  std::string drive_c;  // the testing root's drive_c folder, full, without a trailing '\'
  std::string start_directory;
};

RootState& State() {
  static RootState state;
  return state;
}

std::atomic<std::uint64_t> generation{1};

std::string CurrentDirectory() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);
  }
}

// The start folder is remembered before the first switch, so that leaving a
// testing root also leaves its folders (a current directory keeps a folder
// from being removed on Windows).
const std::string& StartDirectory() {
  static const std::string start = CurrentDirectory();
  return start;
}

const bool kStartDirectoryKnown = !StartDirectory().empty();

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool StartsWithFolder(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size()) return false;
  if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.data(), static_cast<int>(folder.size()),
                       folder.data(), static_cast<int>(folder.size())) != CSTR_EQUAL) {
    return false;
  }
  return path.size() == folder.size() || IsSeparator(path[folder.size()]);
}

std::string FullPath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length);
  }
}

std::string DriveC() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return state.drive_c;
}

}  // namespace

fs::path Root() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.testing_root) return *state.testing_root;
  char drive[MAX_PATH] = "C:";
  ::GetEnvironmentVariableA("SystemDrive", drive, MAX_PATH);
  return fs::path(std::string(drive) + "\\");
}

// Nothing of the real machine is created on demand.
fs::path RootPath() { return Root(); }

void UseRootForTesting(const fs::path& root) {
  (void)kStartDirectoryKnown;
  RootState& state = State();
  {
    std::lock_guard lock(state.mutex);
    if (root.empty()) {
      state.testing_root.reset();
      state.drive_c.clear();
    } else {
      state.testing_root = fs::absolute(root);
      const fs::path drive_c = *state.testing_root / "drive_c";
      std::error_code ec;
      for (const char* folder : {"Windows\\System", "Windows\\System32", "Windows\\Start Menu\\Programs",
                                 "Program Files"}) {
        fs::create_directories(drive_c / folder, ec);
      }
      state.drive_c = FullPath(drive_c.string());
      while (!state.drive_c.empty() && IsSeparator(state.drive_c.back())) state.drive_c.pop_back();
    }
  }
  ::SetCurrentDirectoryA(StartDirectory().c_str());
  ++generation;
}

std::uint64_t Generation() { return generation.load(); }

// Paths are UTF-8 here, as the manifest makes the ANSI code page. A
// std::filesystem path made from a plain string reads it in the C runtime's
// code page instead, which is not UTF-8, so these two convert explicitly.
std::optional<fs::path> HostPath(std::string_view windows_path) {
  const std::string path(windows_path);
  if (path.empty() || path.find_first_of("*?<>|\"") != std::string::npos) return std::nullopt;
  const std::string full = FullPath(win32::Native(path.c_str()));
  return fs::path(std::u8string(full.begin(), full.end()));
}

std::string WindowsPathOf(const fs::path& host_path) {
  const std::u8string utf8 = host_path.u8string();
  return win32::FromNative(FullPath(std::string(utf8.begin(), utf8.end())));
}

std::optional<fs::path> DriveFolder(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  if (upper == 'C') {
    if (std::string drive_c = DriveC(); !drive_c.empty()) return fs::path(drive_c + "\\");
  }
  const std::string root = std::string(1, upper) + ":\\";
  const UINT type = ::GetDriveTypeA(root.c_str());
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return std::nullopt;
  if (::GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return fs::path(root);
}

std::optional<fs::path> ExistingDriveFolder(char letter) { return DriveFolder(letter); }

// The system's own Start-menu programs folder (a testing root has none of its
// own: the folder's links would have to be read back through the system's
// shell).
std::string StartMenuProgramsPath() {
  char path[MAX_PATH];
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return FromNative(path);
}

DWORD PlatformId() {
  ::OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return ::GetVersionExA(&info) ? info.dwPlatformId : static_cast<DWORD>(VER_PLATFORM_WIN32_NT);
}

// The system's settings are not ours to change: both setters leave them.
void SetPlatformId(DWORD) {}

// The system locale's, not GetOEMCP(): the UTF-8 manifest makes the process's
// OEM code page UTF-8 as well.
UINT OemCodePage() {
  ::DWORD code_page = 0;
  if (::GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPSTR>(&code_page), sizeof code_page / sizeof(char)) == 0 ||
      code_page == 0 || code_page == CP_UTF8) {
    return 437;
  }
  return code_page;
}

void SetOemCodePage(UINT) {}

}  // namespace win::machine

namespace win::win32 {

using machine::IsSeparator;
using machine::StartsWithFolder;

std::string Native(LPCSTR path) {
  std::string given = path != nullptr ? path : "";
  const std::string drive_c = machine::DriveC();
  if (drive_c.empty()) return given;
  const bool on_c = given.size() >= 2 && (given[0] == 'C' || given[0] == 'c') && given[1] == ':';
  const bool rooted = !given.empty() && IsSeparator(given[0]) && !(given.size() > 1 && IsSeparator(given[1]));
  if (rooted) {
    if (!StartsWithFolder(machine::CurrentDirectory(), drive_c)) return given;
    given = "C:" + given;
  } else if (!on_c) {
    return given;
  } else if (given.size() == 2 || !IsSeparator(given[2])) {
    // "C:name": relative to the current directory when that is on C:.
    const std::string current = FromNative(machine::CurrentDirectory());
    if (current.size() < 2 || current[1] != ':' || (current[0] != 'C' && current[0] != 'c')) return given;
    given = current + (current.back() == '\\' ? "" : "\\") + given.substr(2);
  }
  const std::string full = machine::FullPath(given);  // "C:\..." with "." and ".." resolved
  return drive_c + full.substr(2);
}

std::string FromNative(const std::string& path) {
  const std::string drive_c = machine::DriveC();
  if (drive_c.empty() || !StartsWithFolder(path, drive_c)) return path;
  const std::string rest = path.substr(drive_c.size());
  return "C:" + (rest.empty() ? std::string("\\") : rest);
}

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace win::win32
