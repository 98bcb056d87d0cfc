// vr_setup.exe's start on Windows; see Startup.h.
#include "setup/win32/Startup.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "setup/win32/MainWindow.h"

namespace setup::win32 {

namespace {

// Local\: one lock per session, as each user's session has its own desktop
// where a second window would be shown.
constexpr wchar_t kLockName[] = L"Local\\Velmora Setup";
// The environment variable through which the original hands the copy the
// (inherited) handle of its own process.
constexpr wchar_t kOriginalVariable[] = L"VR_SETUP_ORIGINAL";
// How long the copy waits for the original to end; it ends right after
// starting the copy, so only a hung original meets this.
constexpr DWORD kOriginalWaitMs = 60'000;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The wizard's visible main window in another process; nullptr when none.
HWND OtherSetupWindow() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (std::wstring_view(name) != kWizardWindowClass || process == ::GetCurrentProcessId() ||
            !::IsWindowVisible(window)) {
          return TRUE;
        }
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

std::wstring ArgumentsOf(std::wstring_view command_line) {
  std::size_t at = 0;
  if (!command_line.empty() && command_line[0] == L'"') {
    // A quoted name ends at the next quote; quotes cannot be part of it.
    const std::size_t end = command_line.find(L'"', 1);
    at = end == std::wstring_view::npos ? command_line.size() : end + 1;
  } else {
    while (at < command_line.size() && !IsBlank(command_line[at])) ++at;
  }
  while (at < command_line.size() && IsBlank(command_line[at])) ++at;
  return std::wstring(command_line.substr(at));
}

SetupLock::SetupLock(DWORD wait_ms) {
  mutex_ = ::CreateMutexW(nullptr, FALSE, kLockName);
  // Without the mutex (the name taken by an object of another kind, say)
  // nothing can tell whether another setup runs; this one goes ahead.
  if (!mutex_) {
    held_ = true;
    return;
  }
  // An abandoned mutex is one whose holder ended without letting go: free.
  const DWORD waited = ::WaitForSingleObject(mutex_, wait_ms);
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SetupLock::~SetupLock() {
  if (!mutex_) return;
  if (held_) ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

bool ActivateRunningSetup(DWORD wait_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
  HWND window = OtherSetupWindow();
  while (!window && ::GetTickCount64() < deadline) {
    // The other setup is starting, or between its windows; no message of
    // ours can say when its window comes.
    ::Sleep(50);
    window = OtherSetupWindow();
  }
  if (!window) return false;
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  // A box up over the window is what the user has to answer first.
  HWND front = ::GetLastActivePopup(window);
  ::SetForegroundWindow(front && ::IsWindowVisible(front) ? front : window);
  return true;
}

bool StartTemporaryCopy(const std::wstring& arguments) {
  const std::wstring self = ModulePath();
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD temp_length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (self.empty() || temp_length == 0 || temp_length > MAX_PATH) return false;
  const std::wstring folder(temp, temp_length);
  const std::wstring copy = folder + L"Velmora-uninstall-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
  if (!::CopyFileW(self.c_str(), copy.c_str(), FALSE)) return false;

  // The copy inherits a handle of this process to wait on; the variable
  // names it for the copy only.
  HANDLE original = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &original, SYNCHRONIZE,
                         TRUE, 0)) {
    ::DeleteFileW(copy.c_str());
    return false;
  }
  const std::wstring handle_text = std::to_wstring(reinterpret_cast<std::uintptr_t>(original));
  ::SetEnvironmentVariableW(kOriginalVariable, handle_text.c_str());
  std::wstring command = L"\"" + copy + L"\" /TEMPCOPY";
  if (!arguments.empty()) command += L" " + arguments;
  std::vector<wchar_t> writable(command.begin(), command.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  // The copy works in the temporary folder: a process's current folder
  // cannot be removed, and the product's folder is to go.
  const BOOL ok = ::CreateProcessW(copy.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.c_str(), &startup, &started);
  ::SetEnvironmentVariableW(kOriginalVariable, nullptr);
  ::CloseHandle(original);
  if (!ok) {
    ::DeleteFileW(copy.c_str());
    return false;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

void WaitForOriginal() {
  wchar_t text[32] = {};
  const DWORD length = ::GetEnvironmentVariableW(kOriginalVariable, text, 32);
  if (length == 0 || length >= 32) return;
  ::SetEnvironmentVariableW(kOriginalVariable, nullptr);
  const auto value = static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10));
  HANDLE original = reinterpret_cast<HANDLE>(value);
  if (!original) return;
  ::WaitForSingleObject(original, kOriginalWaitMs);
  ::CloseHandle(original);
}

void RemoveSelfLater() {
  const std::wstring self = ModulePath();
  if (!self.empty()) ::MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace setup::win32
