// The Qt view of the folder dialog (TForm2, change.h): a top-level dialog
// built from Form2Layout, created hidden after the main window. Its lists
// are filled from the model only while it is seen (when shown, and after the
// user moves the folder list), since the installation run moves the model's
// folder list while nothing shows it and a fill reads the disk.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QPushButton;
class QShowEvent;

namespace setup {
class TForm2;
class TView;
}  // namespace setup

namespace setup::qt {

class FolderDialog : public QDialog {
  Q_OBJECT
 public:
  // Builds the window, hidden, over `form`, whose OnClose hides it; errors of
  // its input show over `view`. REQUIRES: `form` outlives this object.
  FolderDialog(TForm2& form, TView& view);
  ~FolderDialog() override;

  // Fills both lists from the model.
  void Refresh();

  QComboBox* DriveComboBox1() const { return drives_; }
  QListWidget* DLB1() const { return folders_; }
  QPushButton* Button1() const { return ok_; }
  QPushButton* Button2() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The folder list moves to `folder`; the lists follow.
  void MoveTo(const std::string& folder);

  TForm2& form_;
  TView& view_;
  QComboBox* drives_;
  QListWidget* folders_;
  QPushButton* ok_;
  QPushButton* cancel_;
  std::vector<std::string> roots_;  // of the drive list's items
  std::vector<std::string> paths_;  // of the folder list's items
};

}  // namespace setup::qt
