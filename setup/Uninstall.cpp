// The uninstall operation of the main window, Button7Click: removes an
// installed copy found through the setup record, reporting every failure as
// it happens and going on. No control, key or argument of the wizard runs
// it; it is kept for a control that may be bound to it. Part of TForm1; see
// Unit1.h.
#include "platform/IniFile.h"
#include "platform/Windows.h"
#include "setup/Dialogs.h"
#include "setup/Folders.h"
#include "setup/Unit1.h"

namespace setup {

namespace {

// Shows an error box with OK.
void Fail(const std::string& text, bool& ok) {
  MessageDlg(text, DialogIcon::Error, {DialogButton::OK});
  ok = false;
}

}  // namespace

void TForm1::Button7Click() {
  if (!FileExists(WinRoot() + "\\vr.ini")) {
    if (MessageDlg("Velmora is not yet installed!", DialogIcon::Warning, {DialogButton::Yes}) ==
        DialogButton::Yes) {
      return;
    }
  }
  if (MessageDlg("You really want to delete Velmora ?", DialogIcon::Warning,
                 {DialogButton::Yes, DialogButton::No}) == DialogButton::No) {
    return;
  }
  const std::string folder = SetupIni->ReadString("MainForm", "Path", "");
  if (!FolderExists(folder)) {
    MessageDlg("Folder " + folder + " with Velmora not find", DialogIcon::Error, {DialogButton::OK});
    return;
  }
  ChangeFolder(folder);

  bool ok = true;
  for (const char* name : {"vr.exe", "vr.mnu", "readme.txt"}) {
    if (!win::DeleteFileA(name)) Fail(std::string("Cannot delete file ") + name, ok);
  }
  ChangeFolder("c:\\");
  if (!win::RemoveDirectoryA(folder.c_str())) Fail("Cannot delete folder " + folder, ok);
  if (!win::DeleteFileA((WinRoot() + "\\vr.ini").c_str())) Fail("Cannot delete file vr.ini", ok);

  if (FolderExists(ProgramsDir)) {
    ChangeFolder(ProgramsDir);
    setWindowTitle(QString::fromStdString(ProgramsDir));
    if (!win::DeleteFileA((ProgramsDir + "\\Velmora\\run_vr.exe").c_str())) Fail("Cannot delete file run_vr.exe", ok);
    ChangeFolder("c:\\");
    win::RemoveDirectoryA((ProgramsDir + "\\Velmora").c_str());  // result ignored, as the links may remain
  } else {
    Fail("Folder " + ProgramsDir + " with link not find", ok);
  }

  if (ok) {
    ShowMessage("Velmora is successfully removed!");
  } else {
    ShowMessage("Uninstalation is completed. During removal there were errors!");
  }
  close();
}

}  // namespace setup
