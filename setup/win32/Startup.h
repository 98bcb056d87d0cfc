// How vr_setup.exe starts on Windows, before any window: its command line,
// one setup at a time in a session, and the uninstaller's temporary copy.
//
// One setup at a time: every run, the unattended ones too, holds a mutex
// named for the session until it ends. A second interactive run brings the
// first one's window to the front and ends; a second unattended run only
// ends, with the status that says another setup is running.
//
// The uninstaller's temporary copy: the Apps & features entry runs the setup
// program kept in the product's folder, which has to go with the folder, and
// a program cannot remove its own file while it runs. So that program copies
// itself to the temporary folder, starts the copy with the same switches
// after "/TEMPCOPY", hands it its own process to wait for, and ends; the copy
// waits until the original has ended, uninstalls, and has its own file
// removed when Windows next starts.
#pragma once

#include <string>
#include <string_view>

#include "setup/win32/WinApi.h"

namespace setup::win32 {

// The text after the program's name in a command line as Windows passes it
// (the name quoted, or up to the first blank), blanks before it dropped.
std::wstring ArgumentsOf(std::wstring_view command_line);

// The session's setup lock, held from construction until destruction when
// no other process holds it.
class SetupLock {
 public:
  // `wait_ms`: how long to wait for another holder to end.
  explicit SetupLock(DWORD wait_ms = 0);
  ~SetupLock();
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// Brings the window of the setup another process runs to the front (the box
// in front of it, if one is up), restored when minimised. The other setup
// may not have made its window yet: waits for it up to `wait_ms`. False when
// no such window came.
bool ActivateRunningSetup(DWORD wait_ms);

// Copies the running program into the temporary folder and starts the copy
// there with "/TEMPCOPY " and `arguments` (the text after the program's
// name); false when either failed.
bool StartTemporaryCopy(const std::wstring& arguments);
// In the copy: waits until the program that started it has ended, so that
// its file can be removed; returns at once in a program not started so.
void WaitForOriginal();
// In the copy: has its own file removed when Windows next starts.
void RemoveSelfLater();

}  // namespace setup::win32
