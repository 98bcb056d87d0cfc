// The uninstall operation of the main window, Button7Click: removes an
// installed copy found through the setup record, reporting every failure as
// it happens and going on. The program runs it for "/uninstall" (and the
// Linux program for --uninstall); see CommandLine.h. Part of TForm1; see
// Unit1.h.
//
// What it removes is what the installation recorded (InstallRecord.h):
// every file it wrote, the folders it made, both links, the Start-menu
// folder and the Apps & features entry. Files the user made in the folder
// are not in the record, so they stay, and so does the folder, with its
// "Cannot delete folder" message. A copy installed without a record (by an
// earlier setup) is removed as before, by the product's three main files and
// run_vr.exe, and now its two links as well.
#include <algorithm>

#include "platform/IniFile.h"
#include "platform/Windows.h"
#include "setup/AppsEntry.h"
#include "setup/CommandLine.h"
#include "setup/Dialogs.h"
#include "setup/Folders.h"
#include "setup/InstallRecord.h"
#include "setup/RunLog.h"
#include "setup/Unit1.h"

namespace setup {

namespace {

// What to remove from P: the record's items, or what an installation
// without one is known to have written.
std::vector<RecordItem> RemovalSet(const std::string& folder) {
  const std::string p = WithTrailingBackslash(folder);
  std::vector<RecordItem> items = ReadRecord(p + kRecordName);
  if (!items.empty()) return items;
  for (const char* name : {"vr.exe", "vr.mnu", "readme.txt"}) items.push_back({RecordKind::File, p + name});
  for (const char* name : {"Velmora.lnk", "Readme.lnk"})
    items.push_back({RecordKind::Link, ProgramsDir + "\\Velmora\\" + name});
  return items;
}

// The name a message gives: the path below P, else the path whole.
std::string NameIn(const std::string& folder, const std::string& path) {
  const std::string p = WithTrailingBackslash(folder);
  if (path.size() > p.size() && path.compare(0, p.size(), p) == 0) return path.substr(p.size());
  return path;
}

}  // namespace

void TForm1::Button7Click() {
  // Shows an error box with OK and notes that a step failed.
  bool ok = true;
  auto fail = [this, &ok](const std::string& text) {
    LogStep("error: " + text);
    MessageDlg(view_, text, DialogIcon::Error, {DialogButton::OK});
    ok = false;
  };
  uninstall_status_ = kExitCancelled;

  if (!FileExists(WinRoot() + "\\vr.ini")) {
    LogStep("Velmora is not installed");
    if (MessageDlg(view_, "Velmora is not yet installed!", DialogIcon::Warning, {DialogButton::Yes}) ==
        DialogButton::Yes) {
      return;
    }
  }
  if (MessageDlg(view_, "You really want to delete Velmora ?", DialogIcon::Warning,
                 {DialogButton::Yes, DialogButton::No}) == DialogButton::No) {
    return;
  }
  uninstall_status_ = kExitUninstall;
  const std::string folder = SetupIni->ReadString("MainForm", "Path", "");
  if (!FolderExists(folder)) {
    fail("Folder " + folder + " with Velmora not find");
    return;
  }
  LogStep("uninstall from " + folder);
  ChangeFolder(folder);

  ok = true;
  const std::vector<RecordItem> items = RemovalSet(folder);
  const bool recorded = FileExists(WithTrailingBackslash(folder) + kRecordName);
  // Files first, in the order written; then the folders made below P, the
  // deepest first, so each is empty when its turn comes.
  for (const RecordItem& item : items) {
    if (item.kind != RecordKind::File && item.kind != RecordKind::Replaced) continue;
    if (!win::DeleteFileA(item.path.c_str())) {
      fail("Cannot delete file " + NameIn(folder, item.path));
    } else {
      LogStep("removed file " + item.path);
    }
  }
  std::vector<std::string> folders;
  for (const RecordItem& item : items)
    if (item.kind == RecordKind::Folder && item.path != folder) folders.push_back(item.path);
  // Without a Start-menu folder the run made its link folder inside P.
  for (const RecordItem& item : items)
    if (item.kind == RecordKind::StartMenu && item.path.starts_with(WithTrailingBackslash(folder)))
      folders.push_back(item.path);
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& below : folders) {
    if (!FolderExists(below)) continue;
    if (!win::RemoveDirectoryA(below.c_str())) {
      fail("Cannot delete folder " + below);
    } else {
      LogStep("removed folder " + below);
    }
  }
  // The record goes last of P's files: an uninstall that stopped half way
  // can be run again.
  const std::string record = WithTrailingBackslash(folder) + kRecordName;
  if (FileExists(record)) {
    if (!win::DeleteFileA(record.c_str())) fail(std::string("Cannot delete file ") + kRecordName);
  }
  ChangeFolder("c:\\");
  if (!win::RemoveDirectoryA(folder.c_str())) {
    fail("Cannot delete folder " + folder);
  } else {
    LogStep("removed folder " + folder);
  }
  if (!win::DeleteFileA((WinRoot() + "\\vr.ini").c_str())) {
    fail("Cannot delete file vr.ini");
  } else {
    LogStep("removed file " + WinRoot() + "\\vr.ini");
  }

  if (FolderExists(ProgramsDir)) {
    ChangeFolder(ProgramsDir);
    view_.SetCaption(ProgramsDir);
    if (!recorded && !win::DeleteFileA((ProgramsDir + "\\Velmora\\run_vr.exe").c_str()))
      fail("Cannot delete file run_vr.exe");
    for (const RecordItem& item : items) {
      if (item.kind != RecordKind::Link || !FileExists(item.path)) continue;
      if (!win::DeleteFileA(item.path.c_str())) {
        fail("Cannot delete file " + LastComponent(item.path));
      } else {
        LogStep("removed link " + item.path);
      }
    }
    ChangeFolder("c:\\");
    const std::string links = ProgramsDir + "\\Velmora";
    if (FolderExists(links)) {
      if (!win::RemoveDirectoryA(links.c_str())) {
        fail("Cannot delete folder " + links);
      } else {
        LogStep("removed folder " + links);
      }
    }
  } else {
    fail("Folder " + ProgramsDir + " with link not find");
  }

  if (!RemoveUninstallEntry()) {
    fail(std::string("Cannot delete key HKEY_LOCAL_MACHINE\\") + kUninstallKey);
  } else {
    LogStep(std::string("removed registry key HKLM\\") + kUninstallKey);
  }

  uninstall_status_ = ok ? kExitOk : kExitUninstall;
  if (ok) {
    LogStep("uninstalled");
    ShowMessage(view_, "Velmora is successfully removed!");
  } else {
    LogStep("uninstalled with errors");
    ShowMessage(view_, "Uninstalation is completed. During removal there were errors!");
  }
  Close();
}

}  // namespace setup
