// TForm2 (unit change), the folder dialog: a drive list and a folder list
// with OK and Cancel. It is created hidden and nothing shows it; the
// installation run uses its folder list to change the process's current
// folder, since setting the list's folder makes it the current directory.
// This is its model; each view builds the window from Form2Layout below and
// fills its lists from the model when it is shown.
#pragma once

#include <cstdint>
#include <functional>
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

// The dialog's window, which both views build: a dialog frame centred on the
// screen whose client area is wholly covered by the panel Panel1, which holds
// the four controls. Bounds are within the client area; the drive list's
// height is the toolkit's own.
namespace Form2Layout {
struct TBounds {
  int Left;
  int Top;
  int Width;
  int Height;
};
constexpr const char* kCaption = "Please select a folder";
constexpr int kClientWidth = 278;
constexpr int kClientHeight = 297;
constexpr TBounds kDriveComboBox1 = {16, 16, 233, 0};
constexpr std::uint32_t kDriveColour = 0x000080;  // navy; the texts are upper case ("C:")
constexpr TBounds kDLB1 = {16, 40, 233, 201};
constexpr TBounds kButton1 = {56, 256, 75, 25};
// Cyrillic capitals O and Ka, which read as OK.
constexpr const char* kButton1Caption = "&\xD0\x9E\xD0\x9A";
constexpr TBounds kButton2 = {136, 256, 75, 25};
constexpr const char* kButton2Caption = "&Cancel";
}  // namespace Form2Layout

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

  // The view's closing of its window, which Button2Click runs; empty where
  // no view shows the dialog.
  std::function<void()> OnClose;
};

extern TForm2* Form2;

}  // namespace setup
