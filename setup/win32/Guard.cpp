// The error box of the view's guards; see Guard.h.
#include "setup/win32/Guard.h"

#include "setup/Dialogs.h"
#include "setup/win32/Boxes.h"

namespace setup::win32 {

namespace {

// The view runs on the one GUI thread; so do the guards.
HWND fault_box_owner = nullptr;
bool showing_fault = false;

}  // namespace

void SetFaultBoxOwner(HWND owner) { fault_box_owner = owner; }

void ReportFault(const std::exception_ptr& error) noexcept {
  if (showing_fault) return;
  showing_fault = true;
  try {
    ShowBox(fault_box_owner, ErrorBoxRequest(error));
  } catch (...) {
    // Not even the box's texts could be made (out of memory): the system's
    // own words, without ours.
    ::MessageBoxW(fault_box_owner, L"Unknown error.", nullptr, MB_OK | MB_ICONERROR);
  }
  showing_fault = false;
}

}  // namespace setup::win32
