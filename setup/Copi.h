// TForm3 (unit Copi), the copy-progress window. It is created hidden and
// never shown, so no view draws it: what the design has the run write into
// its label and progress bar is kept here as plain values. It holds the
// installation run, FormActivate, which the main window's Install handler
// calls directly, and CreateShortcut.
//
// A failing step raises, which ends the Install handler at that step with
// the error box. An extraction that could not read the archive or left a
// file out is such a failing step: the component's reports, noted by the
// main window's handlers, are turned into the error box's text, and the
// Start-menu links and the scheme page do not follow. The run notes what it
// makes in its record (InstallRecord.h) before making it, so the handler
// then undoes it (UndoRun): a failed run leaves the machine as it found it,
// the support libraries in the system folder aside, which other programs
// may already use.
#pragma once

#include <string>

namespace win {
class IPersistFile;
}

namespace setup {

// The folder part and the last component of the target folder, set at the
// start of each run.
extern std::string TargetParent;
extern std::string TargetLeaf;
// The kind of failure (a TExitStatus of CommandLine.h) that ends the run if
// the step at hand fails; kExitOk once it has succeeded.
extern int RunFailure;

class TForm3 {
 public:
  TForm3();
  ~TForm3();
  TForm3(const TForm3&) = delete;
  TForm3& operator=(const TForm3&) = delete;

  // The design's window: caption "Copying files", a label, a progress bar
  // (0 to 100), a Cancel button and a frame. Only these two take values.
  struct {
    std::string Caption = "Copying:  vr.exe";
  } Label1;
  struct {
    int Position = 0;
    bool Visible = true;
  } PB1;

  // The installation run into the folder of the main window's folder field.
  void FormActivate();
  // After a run that raised: undoes what it made from its record and gives
  // the setup record's "Path" its value from before the run (removing it, or
  // the whole file, where there was none). Raises nothing.
  void UndoRun();

  // Writes one shell link. The link's IPersistFile goes to `persist_file`
  // (released first when it holds one); the caller releases it at its end.
  // Creating the link object raises on failure; a link that cannot be saved
  // is skipped without a word.
  void CreateShortcut(const std::string& Target, const std::string& Arguments, const std::string& WorkingDir,
                      const std::string& LinkFile, win::IPersistFile*& persist_file);

  // Cancel closes the window, and closing it (FormCloseQuery) would close
  // the main window; neither can happen to a window that is never shown.
  void Button1Click() {}

 private:
  void DeployPayloads();

  // The setup record before the run wrote "Path": whether the file and the
  // key were there, and the key's value.
  bool saved_path_known_ = false;
  bool record_existed_ = false;
  bool path_existed_ = false;
  std::string saved_path_;
};

extern TForm3* Form3;

}  // namespace setup
