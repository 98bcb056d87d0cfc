// TForm2 (unit change), the folder dialog: a drive list and a folder list
// with OK and Cancel. It is created hidden and never shown; the installation
// run uses its folder list to change the process's current folder, since
// setting the list's folder makes it the current directory.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <string>

#include "setup/Controls.h"

namespace setup {

// A folder list: the folders from the drive root down to the list's folder,
// then that folder's sub-folders. Its folder is always the process's current
// folder, since setting it changes that.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT
 public:
  TDirectoryListBox(QWidget* parent, const char* name);

  const std::string& Directory() const { return directory_; }
  // An empty text or the folder already shown (without regard to case)
  // changes nothing; any other folder becomes the current directory, and one
  // that cannot be entered raises EInOutError.
  void SetDirectory(const std::string& folder);

 signals:
  void DirectoryChanged();

 private:
  void Fill();
  std::string directory_;
};

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  TForm2();

  TPanel* Panel1;
  QComboBox* DriveComboBox1;
  TDirectoryListBox* DLB1;
  QPushButton* Button1;
  QPushButton* Button2;

  void FormCreate();
  void Button1Click();  // copies the folder into the main window's folder field
  void Button2Click();

 private:
  void FillDrives();
};

extern TForm2* Form2;

}  // namespace setup
