// The Win32 view of the folder dialog (TForm2, change.h): a top-level
// window with a dialog frame, built from Form2Layout with the system's
// controls (COMBOBOX, LISTBOX, BUTTON) on a raised panel that the window
// draws, created hidden after the main window and owned by it. Its lists
// are filled from the model only while it is seen (when shown, and after the
// user moves the folder list), since the installation run moves the model's
// folder list while nothing shows it and a fill reads the disk. Closing it
// (its buttons, its frame) hides it; it is destroyed with this object.
//
// Include this header before any Windows header (see WinApi.h).
#pragma once

#include <string>
#include <vector>

#include "setup/win32/WinApi.h"

namespace setup {
class TForm2;
class TView;
}  // namespace setup

namespace setup::win32 {

class FolderDialog {
 public:
  // Builds the window, hidden, over `form`, whose OnClose hides it; errors of
  // its input show over `view`. Throws std::runtime_error when the system
  // refuses the window. REQUIRES: `form` outlives this object.
  FolderDialog(TForm2& form, TView& view, HWND owner);
  ~FolderDialog();
  FolderDialog(const FolderDialog&) = delete;
  FolderDialog& operator=(const FolderDialog&) = delete;

  // Fills both lists from the model.
  void Refresh();

  HWND TopLevel() const { return window_; }
  HWND DriveComboBox1() const { return drives_; }
  HWND DLB1() const { return folders_; }
  HWND Button1() const { return ok_; }
  HWND Button2() const { return cancel_; }

 private:
  static LRESULT Route(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // The folder list moves to `folder`; the lists follow.
  void MoveTo(std::string folder);

  TForm2& form_;
  TView& view_;
  HWND window_ = nullptr;
  HWND drives_ = nullptr;
  HWND folders_ = nullptr;
  HWND ok_ = nullptr;
  HWND cancel_ = nullptr;
  std::vector<std::string> roots_;  // of the drive list's items
  std::vector<std::string> paths_;  // of the folder list's items
};

}  // namespace setup::win32
