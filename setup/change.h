// TForm2 (unit change), the folder dialog: a drive list and a folder list
// with OK and Cancel. It is created hidden and never shown, so no view draws
// it; this is its model. The installation run uses its folder list to
// change the process's current folder, since setting the list's folder
// makes it the current directory.
//
// The design's window, for a view that would show it: caption "Please
// select a folder", dialog frame, centred, client area 278 by 297 covered by
// Panel1; DriveComboBox1 at (16, 16), width 233, drives in upper case and
// navy; DLB1 at (16, 40), 233 by 201; Button1 "&\xD0\x9E\xD0\x9A" (Cyrillic
// O and Ka, which read as OK) and Button2 "&Cancel" at (56, 256) and
// (136, 256), 75 by 25.
#pragma once

#include <string>
#include <vector>

namespace setup {

// A folder list: the folders from the drive root down to the list's folder,
// then that folder's sub-folders. Its folder is always the process's current
// folder, since setting it changes that.
class TDirectoryListBox {
 public:
  // A folder list starts at the process's current folder.
  TDirectoryListBox();

  const std::string& Directory() const { return directory_; }
  // An empty text or the folder already shown (without regard to case)
  // changes nothing; any other folder becomes the current directory, and one
  // that cannot be entered raises EInOutError.
  void SetDirectory(const std::string& folder);

  struct Item {
    std::string name;  // the drive root ("C:\"), a folder's name
    std::string path;  // the folder's whole path, which SetDirectory takes
    int level;         // 0 for the root, one more per folder below it
  };
  // The root, each folder down to the list's folder, then the folder's own
  // sub-folders sorted by name, one level deeper.
  std::vector<Item> Items() const;

 private:
  std::string directory_;
};

// The drive list: the drives the machine has, "A:" to "Z:".
class TDriveComboBox {
 public:
  struct Item {
    std::string text;  // "C:"
    std::string root;  // "C:\", the folder the folder list moves to
  };
  std::vector<Item> Items() const;
};

class TForm2 {
 public:
  TForm2();  // FormCreate runs
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  TDriveComboBox DriveComboBox1;  // choosing a drive sets DLB1 to its root
  TDirectoryListBox DLB1;

  void FormCreate();
  void Button1Click();  // copies the folder into the main window's folder field
  void Button2Click();  // closes the dialog
};

extern TForm2* Form2;

}  // namespace setup
