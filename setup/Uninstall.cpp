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

void TForm1::Button7Click() {
  // Shows an error box with OK and notes that a step failed.
  bool ok = true;
  auto fail = [this, &ok](const std::string& text) {
    MessageDlg(view_, text, DialogIcon::Error, {DialogButton::OK});
    ok = false;
  };

  if (!FileExists(WinRoot() + "\\vr.ini")) {
    if (MessageDlg(view_, "Velmora is not yet installed!", DialogIcon::Warning, {DialogButton::Yes}) ==
        DialogButton::Yes) {
      return;
    }
  }
  if (MessageDlg(view_, "You really want to delete Velmora ?", DialogIcon::Warning,
                 {DialogButton::Yes, DialogButton::No}) == DialogButton::No) {
    return;
  }
  const std::string folder = SetupIni->ReadString("MainForm", "Path", "");
  if (!FolderExists(folder)) {
    MessageDlg(view_, "Folder " + folder + " with Velmora not find", DialogIcon::Error, {DialogButton::OK});
    return;
  }
  ChangeFolder(folder);

  ok = true;
  for (const char* name : {"vr.exe", "vr.mnu", "readme.txt"}) {
    if (!win::DeleteFileA(name)) fail(std::string("Cannot delete file ") + name);
  }
  ChangeFolder("c:\\");
  if (!win::RemoveDirectoryA(folder.c_str())) fail("Cannot delete folder " + folder);
  if (!win::DeleteFileA((WinRoot() + "\\vr.ini").c_str())) fail("Cannot delete file vr.ini");

  if (FolderExists(ProgramsDir)) {
    ChangeFolder(ProgramsDir);
    view_.SetCaption(ProgramsDir);
    if (!win::DeleteFileA((ProgramsDir + "\\Velmora\\run_vr.exe").c_str())) fail("Cannot delete file run_vr.exe");
    ChangeFolder("c:\\");
    win::RemoveDirectoryA((ProgramsDir + "\\Velmora").c_str());  // result ignored, as the links may remain
  } else {
    fail("Folder " + ProgramsDir + " with link not find");
  }

  if (ok) {
    ShowMessage(view_, "Velmora is successfully removed!");
  } else {
    ShowMessage(view_, "Uninstalation is completed. During removal there were errors!");
  }
  Close();
}

}  // namespace setup
