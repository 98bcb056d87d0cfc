// TForm1, the wizard's main window: four pages in one fixed-size window
// (welcome with its readme view, folder, scheme, finish), the keyboard rules
// that see every key before the focused control, the extraction component
// UZip, and the operations the other windows call (WinRoot, WinType).
//
// Pages are not separate widgets: every control exists from the start,
// parked hidden, and a page change moves controls onto Panel2, places them
// and shows or hides them, so each control keeps one identity (and one
// object name) for the window's whole life. The page at hand is the global
// PageState, which the keyboard rules and the handlers test.
//
// The installation run lives in Copi (TForm3::FormActivate); the scheme
// write, the finish page and the launch in Finish.cpp; the uninstall
// operation in Uninstall.cpp.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "setup/Controls.h"
#include "setup/ExtractionNotes.h"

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

// The gauge's divisor: the gauge is full at this many distinct names.
constexpr int kGaugeFullCount = 79;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  TForm1();
  ~TForm1() override;  // FormDestroy

  // --- Welcome page ------------------------------------------------------------
  TPanel* Panel4;
  TPanel* Panel2;
  TImage* Image2;
  TBevel* Bevel1;
  TBevel* Bevel2;
  TRxLabel* Label8;
  TRxLabel* RxLabel1;
  TRxLabel* RxLabel4;
  TRxSpeedButton* RxSpeedButton2;
  TRxSpeedButton* RxSpeedButton1;
  TRxSpeedButton* RxSpeedButton3;
  TRxSpeedButton* RxSpeedButton7;
  // --- Folder page ---------------------------------------------------------------
  TRxLabel* Label7;
  TDirectoryEdit* Edit1;
  TRxSpeedButton* RxSpeedButton4;
  TRxLabel* Label1;
  TRxSpeedButton* VB1;
  TRxSpeedButton* VB2;
  QProgressBar* G;
  QFrame* PageFrame = nullptr;  // made when the folder page is first shown
  // --- Scheme page ---------------------------------------------------------------
  TRxLabel* Label2;
  TCaptionlessCheckBox* Check1;
  TCaptionlessCheckBox* Check2;
  TCaptionlessCheckBox* Check3;
  TCaptionlessCheckBox* Check4;
  TCaptionlessCheckBox* Check5;
  TRxLabel* Cap1;
  TRxLabel* Cap2;
  TRxLabel* Cap3;
  TRxLabel* Cap4;
  TRxLabel* Cap5;
  TRxSpeedButton* RxSpeedButton8;
  // --- Finish page ---------------------------------------------------------------
  TImage* Image1;
  TRxLabel* RxLabel3;
  TCaptionlessCheckBox* CheckBox1;
  TRxLabel* RxLabel6;
  TRxSpeedButton* RxSpeedButton6;

  // The extraction component, made from its stored design-time settings.
  std::unique_ptr<orv::TUnZIP> UZip;
  // The open "Shell Folders" key that ProgramsDir was read from.
  std::unique_ptr<win::TRegistry> FolderRegistry;
  // What UZip reported during the current or last installation run.
  ExtractionNotes RunNotes;

  // --- Handlers (each runs under the error box guard when bound to input) -------
  void FormCreate();
  void Button1Click();         // welcome page to folder page
  void Button2Click();         // shows the readme text
  void RxSpeedButton7Click();  // back from the readme text
  void Button3Click();         // ends the wizard; launches first on the finish page
  void Button4Click();         // the folder field's own browse dialog
  void Button5Click();         // Install: the installation run
  void RxSpeedButton8Click();  // scheme page to finish page, writes the scheme
  void SelectScheme(int option);  // Cap<n>MouseDown, Check<n>MouseDown/MouseUp
  void RxLabel6MouseDown();
  // The keyboard rules; returns whether the key was used up by them.
  bool FormKeyDown(int virtual_key);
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

  std::array<TCaptionlessCheckBox*, 5> SchemeBoxes() const { return {Check1, Check2, Check3, Check4, Check5}; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  void CreateUZip();
  void MoveOntoPage(QWidget* control, int left, int top);
  // Enables or disables the folder page's controls: VB1, VB2, Edit1 and
  // RxSpeedButton4.
  void SetFolderPageEnabled(bool enabled);

  bool installing_ = false;
  QEvent* forwarding_ = nullptr;  // the key event the filter is delivering itself
};

extern TForm1* Form1;

}  // namespace setup
