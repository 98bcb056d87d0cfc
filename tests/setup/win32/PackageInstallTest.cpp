// vr_setup_package_test: the package as a vendor ships it installs the demo
// product through the Win32 view. It starts the package's vr_setup.exe in
// the package's folder, as a user does, and clicks Next, Install, Next and
// OK (the finish page's choice to start the product left checked), waiting
// for each page before the next click; then it waits for the program to
// end. What the installation left in the Wine prefix is checked from Linux
// afterwards (scripts/check-wine-install.sh).
//
// First "/?" and an unknown switch must show the usage box. While the
// wizard is up, a second vr_setup.exe (and a second
// unattended one) must end at once with status 8, the first one's window
// brought to the front.
//
// The program is driven from outside, with the messages a user's clicks
// make: a control of the wizard's window has the window id 1000 plus its
// place in the table (Form1Layout.h). An error box of the program ends the
// test with the box's text. Every wait has a limit, so the test fails
// rather than hangs.
//
//   vr_setup_package_test PACKAGE_FOLDER
#include "setup/Form1Layout.h"
#include "tests/support/WaitFor.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using setup::Control;

constexpr int kControlIdBase = 1000;
constexpr DWORD kLimitMs = orv::testing::kPatienceMs;

PROCESS_INFORMATION setup_process = {};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vr_setup_package_test: %s\n", what.c_str());
  if (setup_process.hProcess) ::TerminateProcess(setup_process.hProcess, 99);
  std::exit(1);
}

std::string Text(HWND window) {
  char text[8192] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

// The wizard's main window, once the program has made it.
HWND FindWizard() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        char name[64] = {};
        ::GetClassNameA(window, name, sizeof name);
        if (process != setup_process.dwProcessId || std::string(name) != "VrSetupForm") return TRUE;
        reinterpret_cast<Search*>(data)->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A visible box (a dialog window) of the process `process`; nullptr when none.
HWND BoxOf(DWORD process_id) {
  struct Search {
    DWORD process_id;
    HWND found = nullptr;
  } search{process_id};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        char name[64] = {};
        ::GetClassNameA(window, name, sizeof name);
        if (process != s->process_id || std::string(name) != "#32770" || !::IsWindowVisible(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A box's text: its caption and the text of its controls.
std::string BoxText(HWND box) {
  std::string text = Text(box) + ":";
  for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if (!Text(child).empty()) text += " " + Text(child);
  return text;
}

// A box of the setup under test; empty when none is up.
std::string ErrorBoxText() {
  HWND box = BoxOf(setup_process.dwProcessId);
  return box ? BoxText(box) : std::string();
}

HWND ControlWindow(HWND wizard, Control id) {
  struct Search {
    int id;
    HWND found = nullptr;
  } search{kControlIdBase + static_cast<int>(id)};
  ::EnumChildWindows(
      wizard,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(window) != s->id) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits until `state` holds; fails on a box of the program, on its end, and
// at the limit.
void WaitFor(const char* what, const std::function<bool()>& state) {
  const ULONGLONG deadline = ::GetTickCount64() + kLimitMs;
  while (!state()) {
    if (const std::string box = ErrorBoxText(); !box.empty()) Fail(std::string(what) + ": the setup showed " + box);
    if (::WaitForSingleObject(setup_process.hProcess, 0) == WAIT_OBJECT_0)
      Fail(std::string(what) + ": the setup ended first");
    if (::GetTickCount64() > deadline) Fail(std::string(what) + ": not within " + std::to_string(kLimitMs / 1000) + " s");
    ::Sleep(20);  // polling another process's windows; the limit bounds the wait
  }
}

// Runs the package's vr_setup.exe with `arguments` in the package's folder
// and waits for it to end, handling this thread's messages meanwhile (the
// program may activate another window, which sends messages to the window
// in front); returns its exit status.
DWORD RunSetup(const std::string& folder, const std::string& arguments, const char* what) {
  std::string command = "\"" + folder + "\\vr_setup.exe\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION run = {};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &run))
    Fail(std::string(what) + ": cannot start " + command + " (error " + std::to_string(::GetLastError()) + ")");
  ::CloseHandle(run.hThread);
  const ULONGLONG deadline = ::GetTickCount64() + kLimitMs;
  for (;;) {
    const DWORD left = static_cast<DWORD>(std::max<LONGLONG>(0, static_cast<LONGLONG>(deadline - ::GetTickCount64())));
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &run.hProcess, FALSE, left, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    if (woke != WAIT_OBJECT_0 + 1) {
      ::TerminateProcess(run.hProcess, 99);
      Fail(std::string(what) + ": " + command + " did not end within " + std::to_string(kLimitMs / 1000) + " s");
    }
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
  }
  DWORD status = 99;
  ::GetExitCodeProcess(run.hProcess, &status);
  ::CloseHandle(run.hProcess);
  return status;
}

// The usage box: "/?" shows the switches and ends with status 0 once
// answered; an unknown switch shows the same box after what was wrong and
// ends with status 1.
void UsageBoxes(const std::string& folder) {
  struct Row {
    const char* arguments;
    const char* wanted;  // in the box's text
    DWORD status;
  };
  const Row rows[] = {{"/?", "/uninstall", 0}, {"/X", "/X", 1}};
  for (const Row& row : rows) {
    std::string command = "\"" + folder + "\\vr_setup.exe\" " + row.arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run = {};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                          &run))
      Fail("cannot start " + command);
    ::CloseHandle(run.hThread);
    const std::string what = std::string("the usage box of ") + row.arguments;
    HWND box = nullptr;
    const ULONGLONG deadline = ::GetTickCount64() + kLimitMs;
    while (!(box = BoxOf(run.dwProcessId))) {
      if (::WaitForSingleObject(run.hProcess, 0) == WAIT_OBJECT_0) Fail(what + ": the program ended without it");
      if (::GetTickCount64() > deadline) Fail(what + ": not within the limit");
      ::Sleep(20);  // polling another process's windows; the limit bounds the wait
    }
    const std::string text = BoxText(box);
    if (text.find(row.wanted) == std::string::npos || text.find("/D=") == std::string::npos)
      Fail(what + " says: " + text);
    ::PostMessageA(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    if (::WaitForSingleObject(run.hProcess, kLimitMs) != WAIT_OBJECT_0) Fail(what + ": the program did not end");
    DWORD status = 99;
    ::GetExitCodeProcess(run.hProcess, &status);
    ::CloseHandle(run.hProcess);
    if (status != row.status)
      Fail(what + ": the program ended with status " + std::to_string(status) + ", not " + std::to_string(row.status));
    std::printf("vr_setup_package_test: %s shows the usage and ends with status %lu\n", row.arguments, status);
  }
}

// One setup at a time: with the wizard up and another window in front, a
// second vr_setup.exe brings the wizard to the front and ends with status 8;
// a second unattended one ends with status 8 too, and installs nothing.
void SecondSetupsEnd(const std::string& folder, HWND wizard) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = ::DefWindowProcA;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  window_class.lpszClassName = "VrPackageTestFront";
  ::RegisterClassA(&window_class);
  HWND front = ::CreateWindowExA(0, "VrPackageTestFront", "in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                 100, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!front) Fail("cannot make a window to put in front of the wizard");
  ::SetForegroundWindow(front);
  WaitFor("a window in front of the wizard", [&] {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    return ::GetForegroundWindow() == front;
  });
  const DWORD second = RunSetup(folder, "", "a second setup");
  if (second != 8) Fail("a second setup ended with status " + std::to_string(second) + ", not 8");
  WaitFor("the wizard in front after a second setup", [&] {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
    return ::GetForegroundWindow() == wizard;
  });
  std::printf("vr_setup_package_test: a second setup brought the wizard to the front and ended with status 8\n");
  ::DestroyWindow(front);

  const DWORD silent = RunSetup(folder, "/S /D=C:\\Second Setup", "a second unattended setup");
  if (silent != 8) Fail("a second unattended setup ended with status " + std::to_string(silent) + ", not 8");
  if (::GetFileAttributesA("C:\\Second Setup") != INVALID_FILE_ATTRIBUTES)
    Fail("a second unattended setup made its folder C:\\Second Setup");
  std::printf("vr_setup_package_test: a second unattended setup ended with status 8 and installed nothing\n");
}

// Clicks a control once it is seen and enabled: a press and a release in
// its middle.
void Click(HWND wizard, Control id, const char* name) {
  HWND control = nullptr;
  WaitFor(name, [&] {
    control = ControlWindow(wizard, id);
    return control && ::IsWindowVisible(control) && ::IsWindowEnabled(control);
  });
  RECT client;
  ::GetClientRect(control, &client);
  const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
  ::PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, middle);
  ::PostMessageA(control, WM_LBUTTONUP, 0, middle);
  std::printf("vr_setup_package_test: clicked %s\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: vr_setup_package_test PACKAGE_FOLDER");
  const std::string folder = argv[1];
  // A Windows that has had no installation: otherwise the wizard would offer
  // the folder an earlier one left in the registry.
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velmora", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    ::RegCloseKey(key);
    Fail("HKEY_LOCAL_MACHINE\\Software\\Velmora is there before the installation (left by an earlier test?)");
  }

  std::string command = "\"" + folder + "\\vr_setup.exe\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &setup_process)) {
    Fail("cannot start " + command + " (error " + std::to_string(::GetLastError()) + ")");
  }

  UsageBoxes(folder);
  HWND wizard = nullptr;
  WaitFor("the wizard's window", [&] { return (wizard = FindWizard()) && ::IsWindowVisible(wizard); });
  SecondSetupsEnd(folder, wizard);
  Click(wizard, Control::RxSpeedButton1, "Next");
  Click(wizard, Control::VB1, "Install");
  // The installation runs; the scheme page follows it.
  Click(wizard, Control::RxSpeedButton8, "Next on the scheme page");
  WaitFor("the finish page", [&] { return ::IsWindowVisible(ControlWindow(wizard, Control::RxSpeedButton6)); });
  if (::SendMessageA(ControlWindow(wizard, Control::CheckBox1), BM_GETCHECK, 0, 0) != BST_CHECKED)
    Fail("the finish page does not offer to start Velmora");
  Click(wizard, Control::RxSpeedButton6, "OK");

  if (::WaitForSingleObject(setup_process.hProcess, kLimitMs) != WAIT_OBJECT_0)
    Fail("the setup did not end after OK");
  DWORD status = 1;
  ::GetExitCodeProcess(setup_process.hProcess, &status);
  if (status != 0) Fail("the setup ended with status " + std::to_string(status));
  std::printf("vr_setup_package_test: the setup installed and ended\n");
  return 0;
}
