// The folder dialog's model; see change.h.
#include "setup/change.h"

#include <algorithm>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "setup/Folders.h"
#include "setup/Unit1.h"

namespace setup {

TForm2* Form2 = nullptr;

// The list starts wherever the process already is, so Directory() and the current folder agree
// from the start.
TDirectoryListBox::TDirectoryListBox() : directory_(CurrentFolder()) {}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
  // The comparison ignores case, so "c:\temp" against a list at "C:\Temp" returns here without
  // touching the disk.
  if (folder.empty() || win::lstrcmpiA(folder.c_str(), directory_.c_str()) == 0) return;
  ChangeFolder(folder);
  // Read back rather than copied from folder, so directory_ holds the form the system reports; if
  // ChangeFolder raises, directory_ keeps its old value.
  directory_ = CurrentFolder();
}

std::vector<TDirectoryListBox::Item> TDirectoryListBox::Items() const {
  std::vector<Item> items;
  // The chain of folders from the root down to the list's folder...
  std::string path;
  std::size_t start = 0;
  // Using <= lets the last part be taken when the folder has no trailing backslash: for
  // "C:\Tools", end becomes size() and start then passes it, which ends the loop.
  while (start <= directory_.size()) {
    std::size_t end = directory_.find('\\', start);
    if (end == std::string::npos) end = directory_.size();
    const std::string part = directory_.substr(start, end - start);
    if (!part.empty()) {
      if (path.empty()) {
        path = part + "\\";  // the drive root
      } else {
        path += (path.back() == '\\' ? "" : "\\") + part;
      }
      // The root shows its whole path as its name, and each item's level is the count of items
      // before it, so "C:\Tools\Bin" gives ("C:\", 0), ("Tools", 1), ("Bin", 2).
      items.push_back({path.size() == 3 ? path : part, path, static_cast<int>(items.size())});
    }
    start = end + 1;
  }
  // ...then the folder's own sub-folders, sorted by name.
  const int level = static_cast<int>(items.size());
  std::vector<std::string> children;
  win::WIN32_FIND_DATAA data{};
  // A root already ends in a backslash, so "C:\" gives the pattern "C:\*" and "C:\Tools" gives
  // "C:\Tools\*".
  const std::string base = WithTrailingBackslash(directory_);
  win::HANDLE find = win::FindFirstFileA((base + "*").c_str(), &data);
  // A folder that cannot be listed still yields its chain, just with no sub-folders.
  if (find != win::INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if ((data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
        children.push_back(name);
    } while (win::FindNextFileA(find, &data));
    win::FindClose(find);
  }
  // Sorted by byte value, so upper-case names come before lower-case ones.
  std::sort(children.begin(), children.end());
  for (const std::string& child : children) items.push_back({child, base + child, level});
  return items;
}

std::vector<TDriveComboBox::Item> TDriveComboBox::Items() const {
  std::vector<Item> items;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!win::machine::DriveFolder(letter)) continue;
    items.push_back({std::string(1, letter) + ":", std::string(1, letter) + ":\\"});
  }
  return items;
}

TForm2::TForm2() { FormCreate(); }

// Setting the list's folder changes the process's current folder, so constructing the dialog moves
// the process to C:\.
void TForm2::FormCreate() { DLB1.SetDirectory("C:\\"); }

void TForm2::Button1Click() {
  // Without a main window, only the closing step runs.
  if (Form1) Form1->View().SetText(Control::Edit1, DLB1.Directory());
  Button2Click();
}

void TForm2::Button2Click() {
  if (OnClose) OnClose();
}

}  // namespace setup
