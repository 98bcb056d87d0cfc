// TForm1, the wizard's main window: four pages in one fixed-size window
// (welcome with its readme view, folder, scheme, finish), the keyboard rules
// that see every key before the focused control, the extraction component
// UZip, and the operations the other windows call (WinRoot, WinType).
//
// This is the window's logic; it knows no toolkit. It draws through a view
// (View.h) that names controls as the design does, and the view passes the
// user's input back through Input and PreviewKey. The controls themselves,
// their places and which handler each one's input runs are the table in
// Form1Layout.h. The page at hand is the global PageState, which the
// keyboard rules and the handlers test.
//
// The installation run lives in Copi (TForm3::FormActivate); the scheme
// write, the finish page and the launch in Finish.cpp; the uninstall
// operation in Uninstall.cpp.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "setup/ExtractionNotes.h"
#include "setup/View.h"

namespace orv {
class TUnZIP;
class TObject;
}  // namespace orv
namespace win {
class TRegistry;
class TIniFile;
}  // namespace win

namespace setup {

// The page at hand: 1 welcome (also while the readme text is shown),
// 2 folder, 3 scheme, 1000 finish.
extern std::int32_t PageState;
// The process's current folder at start-up, with "\" appended unless it is a
// drive root ("C:\"); the installation run finds data.res there.
extern std::string StartDir;
// The user's Start-menu programs folder; empty when the registry has none.
extern std::string ProgramsDir;
// The setup record, "vr.ini" in the Windows folder; open for the whole run.
extern std::unique_ptr<win::TIniFile> SetupIni;
// Progress counters of the installation run: distinct entry names seen, and
// the last one. Never reset between runs.
extern std::int32_t FileCount;
extern std::string LastFileName;

// Set by unattended runs before the forms are made: start-up plays no sound.
extern bool QuietStart;

// The gauge's divisor: the gauge is full at this many distinct names.
constexpr int kGaugeFullCount = 79;

class TForm1 {
 public:
  // Makes the extraction component and runs FormCreate. REQUIRES: `view`
  // has built the window from the table and outlives this object.
  explicit TForm1(TView& view);
  ~TForm1();  // FormDestroy
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  TView& View() { return view_; }

  // --- Input from the view -------------------------------------------------------
  // Runs the handler that the table binds to `event` of control `id`, under
  // the guard; nothing when none is bound.
  void Input(Control id, InputEvent event);
  // The key preview: runs FormKeyDown under the guard. Returns whether the
  // key is used up by the keyboard rules (Enter and Escape, even when the
  // handler they start fails); every other key goes on to the focused
  // control.
  bool PreviewKey(int virtual_key);

  // --- Handlers --------------------------------------------------------------------
  void FormCreate();
  void Button1Click();         // welcome page to folder page
  void Button2Click();         // shows the readme text
  void RxSpeedButton7Click();  // back from the readme text
  void Button3Click();         // ends the wizard; launches first on the finish page
  void Button4Click();         // the folder field's own browse dialog
  void Button5Click();         // Install: the installation run
  void RxSpeedButton8Click();  // scheme page to finish page, writes the scheme
  // Selecting a scheme option: mouse-down on its caption, mouse-down or
  // mouse-up on its box.
  void Cap1MouseDown();
  void Cap2MouseDown();
  void Cap3MouseDown();
  void Cap4MouseDown();
  void Cap5MouseDown();
  void Check1MouseDown();
  void Check2MouseDown();
  void Check3MouseDown();
  void Check4MouseDown();
  void Check5MouseDown();
  void RxLabel6MouseDown();  // inverts CheckBox1
  // The keyboard rules, for a key's virtual-key code.
  void FormKeyDown(int virtual_key);
  void Button7Click();  // uninstall; bound to no control

  // The component's events.
  void UZipProgress(orv::TObject* Sender, const std::string& FN, std::uint8_t Progress);
  void UZipBegin(orv::TObject* Sender, const std::string& FN, std::int32_t RecNum, bool& Extract);
  void UZipFileExists(orv::TObject* Sender, const std::string& FN, double FileDate, bool& Accept);
  void UZipError(orv::TObject* Sender, const std::string& FN, const std::string& MsgEx, const std::string& VolumeID,
                 std::int32_t ECode);
  void UZipEnd(orv::TObject* Sender, const std::string& FN, bool CRC_PASS);

  // The Windows folder and the platform family ("Win95", "WinNT" or empty).
  std::string WinRoot() const;
  std::string WinType() const;

  // Starts a program or opens a document through the shell. The texts are
  // passed whole, however long: nothing is cut or written past a buffer.
  void ShellLaunch(const std::string& File, const std::string& Parameters, const std::string& Directory,
                   int ShowCommand);

  // Turns the folder page into the scheme page (the end of the run).
  void ShowSchemePage();
  // The target folder as the folder field holds it right now.
  std::string TargetFolder() const;
  // Whether an installation run is in progress (guards against a second).
  bool Installing() const { return installing_; }
  // Raises what stopped the extraction from replacing a file, if anything
  // did, and forgets it.
  void RethrowWriteFailure();
  // The result of the last uninstall (a TExitStatus of CommandLine.h).
  int UninstallStatus() const { return uninstall_status_; }

  // The extraction component, made from its stored design-time settings.
  std::unique_ptr<orv::TUnZIP> UZip;
  // The open "Shell Folders" key that ProgramsDir was read from.
  std::unique_ptr<win::TRegistry> FolderRegistry;
  // What UZip reported during the current or last installation run.
  ExtractionNotes RunNotes;

 private:
  void CreateUZip();
  // Checks box `option` (1 to 5) and clears the other four.
  void SelectScheme(int option);
  // Moves a control onto Panel2 at (left, top) and shows it.
  void MoveOntoPage(Control id, int left, int top);
  // Enables or disables the folder page's controls: VB1, VB2, Edit1 and
  // RxSpeedButton4.
  void SetFolderPageEnabled(bool enabled);

  // The view's operations, so that a handler reads as the design's steps.
  void Show(Control id) { view_.Show(id); }
  void Hide(Control id) { view_.Hide(id); }
  void Place(Control id, int left, int top) { view_.Place(id, left, top); }
  void SetText(Control id, const std::string& text) { view_.SetText(id, text); }
  bool Checked(Control id) const { return view_.Checked(id); }
  void SetChecked(Control id, bool checked) { view_.SetChecked(id, checked); }
  void SetFocus(Control id) { view_.SetFocus(id); }
  void Close() { view_.Close(); }

  // "Install_Path" before Install wrote it, given back when the run fails
  // or does not start.
  struct SavedInstallPath {
    bool key_existed = false;
    bool value_existed = false;
    std::string value;
  };
  SavedInstallPath SaveInstallPath() const;
  void RestoreInstallPath(const SavedInstallPath& saved) const;

  TView& view_;
  bool installing_ = false;
  int uninstall_status_ = 0;
  // Set by the component's events when a file could not be made ready for
  // its write (in use); the extraction is cancelled then.
  std::exception_ptr write_failure_;
};

extern TForm1* Form1;

}  // namespace setup
