// The main window's logic: start-up, page changes, the scheme options and
// the keyboard rules. See Unit1.h. The installation run is in Copi.cpp, the
// finish steps in Finish.cpp, the uninstall operation in Uninstall.cpp.
#include "setup/Unit1.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "archive/FormStreaming.h"
#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "platform/IniFile.h"
#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "setup/CommandLine.h"
#include "setup/Copi.h"
#include "setup/Dialogs.h"
#include "setup/Folders.h"
#include "setup/InstallRecord.h"
#include "setup/RunLog.h"

namespace setup {

std::int32_t PageState = 1;
std::string StartDir;
std::string ProgramsDir;
std::unique_ptr<win::TIniFile> SetupIni;
std::int32_t FileCount = 0;
std::string LastFileName;
bool QuietStart = false;
TForm1* Form1 = nullptr;

namespace {

using enum Control;

constexpr Control kSchemeBoxes[] = {Check1, Check2, Check3, Check4, Check5};
constexpr Control kSchemeCaptions[] = {Cap1, Cap2, Cap3, Cap4, Cap5};

}  // namespace

TForm1::TForm1(TView& view) : view_(view) {
  CreateUZip();
  FormCreate();
}

TForm1::~TForm1() {
  // FormDestroy: the "Shell Folders" key stays open until the window goes.
  if (FolderRegistry) FolderRegistry->CloseKey();
  FolderRegistry.reset();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Input(Control id, InputEvent event) {
  const TControlSpec& spec = Spec(id);
  THandler handler = nullptr;
  switch (event) {
    case InputEvent::Click: handler = spec.OnClick; break;
    case InputEvent::MouseDown: handler = spec.OnMouseDown; break;
    case InputEvent::MouseUp: handler = spec.OnMouseUp; break;
    case InputEvent::ButtonClick: handler = spec.OnButtonClick; break;
  }
  if (handler) Guarded(view_, [this, handler] { (this->*handler)(); });
}

bool TForm1::PreviewKey(int virtual_key) {
  Guarded(view_, [this, virtual_key] { FormKeyDown(virtual_key); });
  return virtual_key == kVkReturn || virtual_key == kVkEscape;
}

void TForm1::CreateUZip() {
  // The component is made as the window's stored form describes it: its
  // design-time settings and the names of its three handlers.
  static constexpr char kStoredUZip[] = R"(
    CpuType = cptAuto
    FileSpec = '*.*'
    ZipCmntBufSize = 2000
    ProgressNotify = Five
    OnProgress = UZipProgress
    OnBegin = UZipBegin
    OnFileExists = UZipFileExists
    OnError = UZipError
    OnEnd = UZipEnd
  )";
  UZip = std::make_unique<orv::TUnZIP>();
  orv::LoadStoredProperties(*UZip, orv::ParseStoredForm(kStoredUZip),
                            [this](const std::string& name) -> std::optional<orv::EventHandler> {
                              if (name == "UZipProgress")
                                return orv::TOnProgress([this](orv::TObject* sender, const std::string& fn,
                                                               std::uint8_t progress) {
                                  UZipProgress(sender, fn, progress);
                                });
                              if (name == "UZipBegin")
                                return orv::TOnBegin([this](orv::TObject* sender, const std::string& fn,
                                                            std::int32_t rec_num, bool& extract) {
                                  UZipBegin(sender, fn, rec_num, extract);
                                });
                              if (name == "UZipFileExists")
                                return orv::TOnFileExists([this](orv::TObject* sender, const std::string& fn,
                                                                 orv::TDateTime date, bool& accept) {
                                  UZipFileExists(sender, fn, date, accept);
                                });
                              if (name == "UZipError")
                                return orv::TOnError([this](orv::TObject* sender, const std::string& fn,
                                                            const std::string& msg_ex, const std::string& volume_id,
                                                            std::int32_t e_code) {
                                  UZipError(sender, fn, msg_ex, volume_id, e_code);
                                });
                              if (name == "UZipEnd")
                                return orv::TOnEnd([this](orv::TObject* sender, const std::string& fn, bool crc_pass) {
                                  UZipEnd(sender, fn, crc_pass);
                                });
                              return std::nullopt;
                            });
}

void TForm1::FormCreate() {
  // The wizard's own folder; the chime lies beside the program.
  char module[1024] = {};
  const win::DWORD length = win::GetModuleFileNameA(nullptr, module, sizeof module);
  std::string own_folder = FolderPart(std::string(module, std::min<win::DWORD>(length, sizeof module - 1)));
  own_folder = WithTrailingBackslash(own_folder);
  if (!QuietStart) win::PlaySoundA((own_folder + "Music.wav").c_str(), nullptr, win::SND_ASYNC);

  PageState = 1;
  SetupIni = std::make_unique<win::TIniFile>("vr.ini");
  SetApplicationTitle("Velmora Setup");
  orv::SetApplicationTitle("Velmora Setup");
  Place(Panel4, 0, 0);
  view_.Resize(Panel4, Spec(Window).Width, Spec(Panel4).Height);
  StartDir = WithTrailingBackslash(CurrentFolder());

  FolderRegistry = std::make_unique<win::TRegistry>();
  FolderRegistry->SetRootKey(win::HKEY_CURRENT_USER);
  ProgramsDir.clear();
  if (FolderRegistry->OpenKey("\\", false) &&
      FolderRegistry->OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", false)) {
    ProgramsDir = FolderRegistry->ReadString("Programs");
  }
  FileCount = 0;
  LastFileName.clear();
}

void TForm1::Button2Click() {
  Hide(RxLabel1);
  Show(RxLabel4);
  Hide(RxSpeedButton1);
  Hide(RxSpeedButton2);
  Hide(RxSpeedButton3);
  Show(RxSpeedButton7);
  SetText(Label8, "               Readme");
}

void TForm1::RxSpeedButton7Click() {
  Hide(RxLabel4);
  Show(RxLabel1);
  Show(RxSpeedButton1);
  Show(RxSpeedButton2);
  Show(RxSpeedButton3);
  Hide(RxSpeedButton7);
  SetText(Label8, "Installation Velmora");
}

void TForm1::MoveOntoPage(Control id, int left, int top) {
  view_.SetParent(id, Panel2);
  Place(id, left, top);
  Show(id);
}

void TForm1::Button1Click() {
  {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (registry.OpenKey("\\", false) && registry.OpenKey("Software\\Velmora", false)) {
      const std::string last = registry.ReadString("Install_Path");
      if (!last.empty()) SetText(Edit1, last);
    }
  }

  Place(Panel2, 0, 0);
  view_.Resize(Panel2, Spec(Panel2).Width - 3, Spec(Panel2).Height - 1);
  view_.SetParent(Image2, Panel2);  // it fills the page it is on
  Hide(Panel4);
  Show(Panel2);

  MoveOntoPage(PageFrame, 16, 24);

  MoveOntoPage(Label1, 70, 160);
  MoveOntoPage(Label7, 32, 40);
  MoveOntoPage(VB1, 102, 200);
  MoveOntoPage(VB2, 186, 200);
  MoveOntoPage(RxSpeedButton4, 232, 96);
  // The folder field sits on this page from the start.
  MoveOntoPage(Edit1, 32, 64);
  PageState = 2;
  SetFocus(Edit1);
}

void TForm1::Button3Click() {
  if (PageState == 1000 && Checked(CheckBox1)) ShellLaunch("vr.exe", "", TargetFolder(), win::SW_SHOW);
  Close();
}

void TForm1::Button4Click() {
  // The dialog opens at the field's folder, or at the nearest folder above
  // it that exists (a folder not made yet has nothing to show), else at C:\.
  std::string start = TargetFolder();
  while (!start.empty() && !FolderExists(start)) {
    const std::string parent = FolderPart(start);
    start = parent == start ? std::string() : parent;
  }
  if (start.empty()) start = "C:\\";
  if (const std::optional<std::string> chosen = view_.ChooseFolder(start)) SetText(Edit1, *chosen);
}

void TForm1::SelectScheme(int option) {
  for (int i = 0; i < 5; ++i) SetChecked(kSchemeBoxes[i], i + 1 == option);
}

void TForm1::Cap1MouseDown() { SelectScheme(1); }
void TForm1::Cap2MouseDown() { SelectScheme(2); }
void TForm1::Cap3MouseDown() { SelectScheme(3); }
void TForm1::Cap4MouseDown() { SelectScheme(4); }
void TForm1::Cap5MouseDown() { SelectScheme(5); }
void TForm1::Check1MouseDown() { SelectScheme(1); }
void TForm1::Check2MouseDown() { SelectScheme(2); }
void TForm1::Check3MouseDown() { SelectScheme(3); }
void TForm1::Check4MouseDown() { SelectScheme(4); }
void TForm1::Check5MouseDown() { SelectScheme(5); }

void TForm1::RxLabel6MouseDown() { SetChecked(CheckBox1, !Checked(CheckBox1)); }

void TForm1::FormKeyDown(int virtual_key) {
  if (PageState == 1000 && virtual_key == kVkR) SetChecked(CheckBox1, !Checked(CheckBox1));
  if (virtual_key == kVkEscape) Close();
  if (virtual_key == kVkReturn) {
    if (PageState == 1000) Button3Click();
    switch (PageState) {
      case 1: Button1Click(); break;
      case 2: Button5Click(); break;
      case 3: RxSpeedButton8Click(); break;
      default: break;
    }
  }
}

void TForm1::ShowSchemePage() {
  for (Control id : {G, RxSpeedButton4, VB1, VB2, Edit1, Label7, Label1}) Hide(id);
  MoveOntoPage(RxSpeedButton8, 148, 170);
  for (int i = 0; i < 5; ++i) {
    MoveOntoPage(kSchemeBoxes[i], Spec(kSchemeBoxes[i]).Left, Spec(kSchemeBoxes[i]).Top);
    MoveOntoPage(kSchemeCaptions[i], Spec(kSchemeCaptions[i]).Left, Spec(kSchemeCaptions[i]).Top);
  }
  MoveOntoPage(Label2, 33, 43);
  PageState = 3;
  // The folder field that had the focus is gone; the checked option takes it
  // so the keyboard can move among the boxes at once.
  for (Control box : kSchemeBoxes)
    if (Checked(box)) SetFocus(box);
}

std::string TForm1::TargetFolder() const { return view_.Text(Edit1); }

void TForm1::SetFolderPageEnabled(bool enabled) {
  for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) view_.SetEnabled(id, enabled);
}

TForm1::SavedInstallPath TForm1::SaveInstallPath() const {
  SavedInstallPath saved;
  try {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    saved.key_existed = registry.OpenKey("\\Software\\Velmora", false);
    if (saved.key_existed) {
      saved.value_existed = registry.ValueExists("Install_Path");
      saved.value = registry.ReadString("Install_Path");
    }
  } catch (...) {
  }
  return saved;
}

void TForm1::RestoreInstallPath(const SavedInstallPath& saved) const {
  try {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (!saved.key_existed) {
      if (registry.DeleteKey("\\Software\\Velmora")) LogStep("undo: removed registry key HKLM\\Software\\Velmora");
      return;
    }
    if (!registry.OpenKey("\\Software\\Velmora", false)) return;
    if (saved.value_existed) {
      registry.WriteString("Install_Path", saved.value);
      LogStep("undo: registry HKLM\\Software\\Velmora Install_Path = " + saved.value);
    } else if (registry.DeleteValue("Install_Path")) {
      LogStep("undo: registry HKLM\\Software\\Velmora Install_Path removed");
    }
  } catch (...) {
  }
}

void TForm1::Button5Click() {
  // A second run must not start while one is in progress: Enter reaches this
  // handler again while the component pumps the message queue.
  if (installing_) return;
  SetFolderPageEnabled(false);
  RunFailure = kExitSettings;

  // A relative folder would be made below one folder and linked to from
  // another; the run, the records and the links all take the absolute
  // folder, and the field shows it.
  if (const std::string typed = TargetFolder(); !typed.empty()) {
    if (const std::string absolute = AbsoluteFolder(typed, CurrentFolder()); absolute != typed) SetText(Edit1, absolute);
  }

  // A run that ends in its error box is undone, gives "Install_Path" its
  // earlier value back and gives the folder page back, so the user can
  // correct the folder and try again, or cancel; the earlier installation
  // stays as it was, and so do the records that lead to it.
  const SavedInstallPath saved = SaveInstallPath();
  try {
    {
      win::TRegistry registry;
      registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
      registry.OpenKey("\\", false);
      registry.OpenKey("Software", false);
      registry.CreateKey("Velmora");
      registry.OpenKey("\\", false);
      registry.OpenKey("Software\\Velmora", false);
      registry.WriteString("Install_Path", TargetFolder());
      LogStep("registry HKLM\\Software\\Velmora Install_Path = " + TargetFolder());
    }

    MoveOntoPage(G, 48, 144);
    view_.Resize(G, Spec(G).Width, Spec(G).Height);
    if (TargetFolder().empty()) {
      RunFailure = kExitFolder;
      LogStep("no folder given: nothing installed");
      RestoreInstallPath(saved);
      return;
    }
    installing_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{installing_};
    Form3->FormActivate();
  } catch (const std::exception& error) {
    LogStep(std::string("error: ") + error.what());
    Form3->UndoRun();
    RestoreInstallPath(saved);
    SetFolderPageEnabled(true);
    SetFocus(Edit1);
    throw;
  } catch (...) {
    LogStep("error: unknown error");
    Form3->UndoRun();
    RestoreInstallPath(saved);
    SetFolderPageEnabled(true);
    SetFocus(Edit1);
    throw;
  }
  Hide(PageFrame);
}

void TForm1::RethrowWriteFailure() {
  if (!write_failure_) return;
  std::exception_ptr failure = write_failure_;
  write_failure_ = nullptr;
  std::rethrow_exception(failure);
}

void TForm1::UZipProgress(orv::TObject*, const std::string& FN, std::uint8_t) {
  if (FN != LastFileName) ++FileCount;
  LastFileName = FN;
  const long value = std::lround(FileCount * 100.0 / kGaugeFullCount);
  // The gauge shows at most its full position.
  view_.SetPosition(G, static_cast<int>(std::min<long>(value, Spec(G).Max)));
}

void TForm1::UZipBegin(orv::TObject*, const std::string& FN, std::int32_t, bool&) {
  // Extract stays as the component set it: every selected entry is unpacked.
  RunNotes.EntryBegins(FN);
  // What the entry will make goes into the run's record first. A file that
  // is there already was moved aside when the component asked about it.
  const std::string target = WithTrailingBackslash(RunRecord.Target());
  if (!RunRecord.Active() || !FN.starts_with(target) || FN.size() == target.size()) return;
  RunRecord.NoteFoldersOf(FN);
  if (!FN.ends_with('\\') && win::GetFileAttributesA(FN.c_str()) == win::INVALID_FILE_ATTRIBUTES)
    RunRecord.Note(RecordKind::File, FN);
}

void TForm1::UZipFileExists(orv::TObject*, const std::string& FN, double, bool& Accept) {
  // Accept stays as the component set it: an existing file is overwritten,
  // once it has been moved aside so that a failed run can give it back. One
  // that cannot be (a program holds it) stops the extraction: the run fails
  // and is undone rather than leaving old and new files mixed.
  try {
    RunRecord.PrepareWrite(FN);
  } catch (...) {
    write_failure_ = std::current_exception();
    Accept = false;
    UZip->SetCancel(true);
  }
}

void TForm1::UZipError(orv::TObject*, const std::string& FN, const std::string&, const std::string&,
                       std::int32_t ECode) {
  RunNotes.Error(FN, ECode);
}

void TForm1::UZipEnd(orv::TObject*, const std::string& FN, bool CRC_PASS) { RunNotes.EntryEnds(FN, CRC_PASS); }

std::string TForm1::WinRoot() const {
  char buffer[1024] = {};
  const win::UINT length = win::GetWindowsDirectoryA(buffer, sizeof buffer);
  return std::string(buffer, std::min<win::UINT>(length, sizeof buffer - 1));
}

std::string TForm1::WinType() const {
  win::OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  win::GetVersionExA(&info);
  if (info.dwPlatformId == win::VER_PLATFORM_WIN32_WINDOWS) return "Win95";
  if (info.dwPlatformId == win::VER_PLATFORM_WIN32_NT) return "WinNT";
  return {};
}

}  // namespace setup
