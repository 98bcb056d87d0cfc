// The scheme page's Next (the scheme written into the product's vr.ini and
// the finish page shown) and the launch of the product. Part of TForm1; see
// Unit1.h.
#include "platform/IniFile.h"
#include "platform/Windows.h"
#include "setup/Copi.h"
#include "setup/Folders.h"
#include "setup/InstallRecord.h"
#include "setup/RunLog.h"
#include "setup/Unit1.h"

namespace setup {

namespace {

using enum Control;

// The scheme when no box is checked (only the keyboard can get there): the
// option the page starts with, "Current (default)".
constexpr int kDefaultScheme = 5;

}  // namespace

void TForm1::RxSpeedButton8Click() {
  for (Control id : {RxSpeedButton4, VB1, VB2, Edit1, Label7, Label1}) Hide(id);
  MoveOntoPage(RxLabel3, 58, 110);
  MoveOntoPage(RxLabel6, 120, 146);
  MoveOntoPage(CheckBox1, 104, 146);
  MoveOntoPage(RxSpeedButton6, 150, 170);
  PageState = 1000;
  MoveOntoPage(Image1, 165, 65);
  Hide(G);
  const Control boxes[] = {Check1, Check2, Check3, Check4, Check5};
  for (Control box : boxes) Hide(box);
  for (Control id : {Cap1, Cap2, Cap3, Cap4, Cap5, RxSpeedButton8, Label2}) Hide(id);
  if (Form3) Form3->PB1.Position = 100;

  // With the mouse exactly one box is checked; with the keyboard several may
  // be, and the highest option wins.
  int scheme = kDefaultScheme;
  for (int i = 0; i < 5; ++i) {
    if (Checked(boxes[i])) scheme = i + 1;
  }
  const std::string file = TargetFolder() + "\\vr.ini";
  const bool existed = FileExists(file);
  win::TIniFile settings(file);
  settings.WriteInteger("Global", "Init_scheme", scheme);
  LogStep(file + " [Global] Init_scheme = " + std::to_string(scheme));
  // The setup made this file, so the uninstall removes it.
  if (!existed) AddToRecord(TargetFolder(), {RecordKind::File, file});
}

void TForm1::ShellLaunch(const std::string& File, const std::string& Parameters, const std::string& Directory,
                         int ShowCommand) {
  // The texts go to the shell whole, so a long target folder neither
  // overruns a buffer nor starts the product from a cut-off path. The
  // shell's answer is not examined: a product that cannot start gives no
  // message.
  win::ShellExecuteA(view_.Handle(), nullptr, File.c_str(), Parameters.c_str(), Directory.c_str(), ShowCommand);
}

}  // namespace setup
