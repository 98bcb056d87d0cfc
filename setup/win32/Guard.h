// The Win32 view's last line of defence: no C++ exception may leave a
// function that the system calls back (a window procedure, a subclass
// procedure, a timer procedure, the folder picker's callback). Windows x64
// unwinds through such frames only where the system's own code allows it,
// and Wine lets an exception pass where Windows would end the program, so a
// test cannot show that a guard is missing: every callback of the view is
// written through the one helper here, and reading the code shows it.
//
// An exception that reaches a guard ends in the standard error box
// (ErrorBoxRequest) over the main window, as one that ends a handler of the
// logic does; the callback then answers as the guard's caller says.
#pragma once

#include <exception>

#include "setup/win32/WinApi.h"

namespace setup::win32 {

// The window that owns the error box (nullptr: none). The main window sets
// itself when made and clears itself when destroyed.
void SetFaultBoxOwner(HWND owner);
// Shows the error box for `error`. Never throws; while one such box is up, a
// second fault is dropped rather than stacked on it (a fault in painting
// would otherwise bring up a box per repaint of the window under it).
void ReportFault(const std::exception_ptr& error) noexcept;

// Runs `body` and returns its result; an exception ends in the error box and
// `fallback` is returned instead.
template <typename Result, typename Body>
Result Guard(Result fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ReportFault(std::current_exception());
    return fallback;
  }
}

// A window procedure made of `Handle`, guarded; what every window class of
// the view registers.
template <LRESULT (*Handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK GuardedWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  return Guard<LRESULT>(0, [&] { return Handle(window, message, wparam, lparam); });
}

// The same for a subclass procedure (SetWindowSubclass).
template <LRESULT (*Handle)(HWND, UINT, WPARAM, LPARAM, DWORD_PTR)>
LRESULT CALLBACK GuardedSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                     DWORD_PTR data) noexcept {
  return Guard<LRESULT>(0, [&] { return Handle(window, message, wparam, lparam, data); });
}

}  // namespace setup::win32
