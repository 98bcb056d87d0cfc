// The main window: controls, start-up, page changes and the keyboard rules.
// See Unit1.h. The installation run is in Copi.cpp, the finish steps in
// Finish.cpp, the uninstall operation in Uninstall.cpp.
#include "setup/Unit1.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScreen>
#include <cmath>
#include <cstring>

#include "archive/FormStreaming.h"
#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "platform/IniFile.h"
#include "platform/MachineRoot.h"
#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "setup/Assets.h"
#include "setup/Copi.h"
#include "setup/Dialogs.h"
#include "setup/Folders.h"
#include "setup/SetupApplication.h"

namespace setup {

std::int32_t PageState = 1;
std::string StartDir;
std::string ProgramsDir;
std::unique_ptr<win::TIniFile> SetupIni;
std::int32_t FileCount = 0;
std::string LastFileName;
TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 355;
constexpr int kClientHeight = 243;
constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;
constexpr int kVkR = 0x52;

const char kWelcomeText[] =
    "         This wizzard will help you to install \n"
    "Velmora  on your computer.Press Next \n"
    "             to continue,  or Cancel to exit. ";
const char kFolderNote[] =
    "Please quit all running copies of Velmora\n"
    "        before continuing with this instalation";
const char kFinishText[] =
    "Installation finnished successfully. \n"
    "  Now you can run Velmora.";
const char kTitleText[] = "Installation Velmora";
const char kReadmeTitle[] = "               Readme";
const std::array<const char*, 5> kSchemeCaptions = {"Windows Explorer", "Windows Commander", "Norton Commander",
                                                    "Dos Navigator", "Current (default)"};
constexpr std::array<int, 5> kSchemeTops = {74, 90, 106, 122, 138};

// A label sized to its text, as the toolkit's auto-sizing labels are.
TRxLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QFont& font, const QColor& colour) {
  auto* label = new TRxLabel(parent, name, QString::fromUtf8(text));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
  label->adjustSize();
  return label;
}

void Place(QWidget* w, int left, int top) { w->move(left, top); }

}  // namespace

TForm1::TForm1() : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Velmora v1.41"));
  setFont(PixelFont(QString(), 11));
  setFixedSize(kClientWidth, kClientHeight);
  setWindowIcon(QIcon(IconPicture()));
  CreateControls();
  CreateUZip();
  ConnectHandlers();
  qApp->installEventFilter(this);
  FormCreate();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

TForm1::~TForm1() {
  // FormDestroy: the "Shell Folders" key stays open until the window goes.
  if (FolderRegistry) FolderRegistry->CloseKey();
  FolderRegistry.reset();
  if (qApp) qApp->removeEventFilter(this);
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls() {
  const QFont plain = font();
  const QFont arial = PixelFont(QStringLiteral("Arial"), 11);
  const QFont bold13 = PixelFont(QString(), 13, true);

  // Welcome page. Children are created bottom to top: picture, bevels, text.
  Panel4 = new TPanel(this, "Panel4", false);
  Panel4->setGeometry(0, 0, kClientWidth, kClientHeight);
  Image2 = new TImage(Panel4, "Image2", BackgroundPicture());
  Image2->setGeometry(Panel4->contentsRect());
  Bevel1 = new TBevel(Panel4, "Bevel1", TBevel::Kind::LoweredFrame);
  Bevel1->setGeometry(8, 8, 337, 225);
  Bevel2 = new TBevel(Panel4, "Bevel2", TBevel::Kind::RaisedBox);
  Bevel2->setGeometry(33, 25, 289, 50);
  Label8 = MakeLabel(Panel4, "Label8", kTitleText, PixelFont(QStringLiteral("Times New Roman"), 23, true, true),
                     Qt::black);
  Place(Label8, 53, 40);
  RxLabel1 = MakeLabel(Panel4, "RxLabel1", kWelcomeText, bold13, Navy());
  Place(RxLabel1, 25, 99);
  RxLabel4 = MakeLabel(Panel4, "RxLabel4", "", arial, Qt::black);
  RxLabel4->setText(ReadmeText());
  RxLabel4->setWordWrap(true);
  RxLabel4->setGeometry(22, 86, 315, 99);
  RxLabel4->hide();
  RxSpeedButton2 = new TRxSpeedButton(Panel4, "RxSpeedButton2", QStringLiteral("&Readme"), 65);
  Place(RxSpeedButton2, 74, 192);
  RxSpeedButton1 = new TRxSpeedButton(Panel4, "RxSpeedButton1", QStringLiteral("&Next >"), 65);
  Place(RxSpeedButton1, 146, 192);
  RxSpeedButton3 = new TRxSpeedButton(Panel4, "RxSpeedButton3", QStringLiteral("&Cancel"), 65);
  Place(RxSpeedButton3, 218, 192);
  RxSpeedButton7 = new TRxSpeedButton(Panel4, "RxSpeedButton7", QStringLiteral("OK"), 65);
  Place(RxSpeedButton7, 146, 192);
  RxSpeedButton7->hide();

  // The page of PageState 2, 3 and 1000, and every control of those pages,
  // parked hidden until a page change places them.
  Panel2 = new TPanel(this, "Panel2", true);
  Panel2->setGeometry(0, 0, kClientWidth, kClientHeight);
  Panel2->hide();

  Label7 = MakeLabel(Panel2, "Label7", "Folder to install Velmora", plain, Navy());
  Edit1 = new TDirectoryEdit(Panel2, "Edit1");
  Edit1->setText(QStringLiteral("C:\\Program Files\\Velmora"));
  Edit1->resize(289, 21);
  RxSpeedButton4 = new TRxSpeedButton(Panel2, "RxSpeedButton4", QStringLiteral("&Browse"), 75);
  Label1 = MakeLabel(Panel2, "Label1", kFolderNote, arial, Qt::black);
  VB1 = new TRxSpeedButton(Panel2, "VB1", QStringLiteral("&Install"), 75);
  VB2 = new TRxSpeedButton(Panel2, "VB2", QStringLiteral("&Cancel"), 75);
  G = new QProgressBar(Panel2);
  G->setObjectName(QStringLiteral("G"));
  G->setRange(0, 100);
  G->setValue(0);
  G->setTextVisible(false);
  G->setGeometry(48, 144, 257, 6);

  Label2 = MakeLabel(Panel2, "Label2", "Please choose type of interface, which you want to have", arial, Qt::black);
  TCaptionlessCheckBox** boxes[] = {&Check1, &Check2, &Check3, &Check4, &Check5};
  TRxLabel** caps[] = {&Cap1, &Cap2, &Cap3, &Cap4, &Cap5};
  for (int i = 0; i < 5; ++i) {
    const std::string box_name = "Check" + std::to_string(i + 1);
    const std::string cap_name = "Cap" + std::to_string(i + 1);
    *boxes[i] = new TCaptionlessCheckBox(Panel2, box_name.c_str());
    *caps[i] = MakeLabel(Panel2, cap_name.c_str(), kSchemeCaptions[i], plain, Navy());
  }
  Check5->setChecked(true);
  RxSpeedButton8 = new TRxSpeedButton(Panel2, "RxSpeedButton8", QStringLiteral("&Next"), 65);

  QPixmap icon = IconPicture();
  Image1 = new TImage(Panel2, "Image1", icon);
  Image1->resize(32, 32);
  RxLabel3 = MakeLabel(Panel2, "RxLabel3", kFinishText, bold13, Navy());
  CheckBox1 = new TCaptionlessCheckBox(Panel2, "CheckBox1");
  CheckBox1->setChecked(true);
  RxLabel6 = MakeLabel(Panel2, "RxLabel6", "&Run Velmora right now", plain, Navy());
  RxLabel6->setBuddy(CheckBox1);
  RxLabel6->adjustSize();
  RxSpeedButton6 = new TRxSpeedButton(Panel2, "RxSpeedButton6", QStringLiteral("&OK"), 65);

  for (QWidget* w : std::initializer_list<QWidget*>{Label7, Edit1, RxSpeedButton4, Label1, VB1, VB2, G, Label2,
                                                    Check1, Check2, Check3, Check4, Check5, Cap1, Cap2, Cap3, Cap4,
                                                    Cap5, RxSpeedButton8, Image1, RxLabel3, CheckBox1, RxLabel6,
                                                    RxSpeedButton6}) {
    w->hide();
  }
}

void TForm1::ConnectHandlers() {
  auto bind = [this](QAbstractButton* button, void (TForm1::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  bind(RxSpeedButton1, &TForm1::Button1Click);
  bind(RxSpeedButton2, &TForm1::Button2Click);
  bind(RxSpeedButton7, &TForm1::RxSpeedButton7Click);
  bind(RxSpeedButton3, &TForm1::Button3Click);
  bind(VB2, &TForm1::Button3Click);
  bind(RxSpeedButton6, &TForm1::Button3Click);
  bind(RxSpeedButton4, &TForm1::Button4Click);
  bind(VB1, &TForm1::Button5Click);
  bind(RxSpeedButton8, &TForm1::RxSpeedButton8Click);
  connect(Edit1, &TDirectoryEdit::BrowseRequested, this, [this] { Guarded([this] { Button4Click(); }); });

  const std::array<TCaptionlessCheckBox*, 5> boxes = SchemeBoxes();
  const std::array<TRxLabel*, 5> caps = {Cap1, Cap2, Cap3, Cap4, Cap5};
  for (int i = 0; i < 5; ++i) {
    const int option = i + 1;
    auto select = [this, option] { Guarded([this, option] { SelectScheme(option); }); };
    connect(caps[i], &TRxLabel::MouseDown, this, select);
    connect(boxes[i], &TCaptionlessCheckBox::MouseDown, this, select);
    connect(boxes[i], &TCaptionlessCheckBox::MouseUp, this, select);
  }
  connect(RxLabel6, &TRxLabel::MouseDown, this, [this] { Guarded([this] { RxLabel6MouseDown(); }); });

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
  win::PlaySoundA((own_folder + "Music.wav").c_str(), nullptr, win::SND_ASYNC);

  PageState = 1;
  SetupIni = std::make_unique<win::TIniFile>("vr.ini");
  SetApplicationTitle("Velmora Setup");
  orv::SetApplicationTitle("Velmora Setup");
  Panel4->move(0, 0);
  Panel4->resize(kClientWidth, Panel4->height());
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
  RxLabel1->hide();
  RxLabel4->show();
  RxSpeedButton1->hide();
  RxSpeedButton2->hide();
  RxSpeedButton3->hide();
  RxSpeedButton7->show();
  Label8->setText(QString::fromLatin1(kReadmeTitle));
  Label8->adjustSize();
}

void TForm1::RxSpeedButton7Click() {
  RxLabel4->hide();
  RxLabel1->show();
  RxSpeedButton1->show();
  RxSpeedButton2->show();
  RxSpeedButton3->show();
  RxSpeedButton7->hide();
  Label8->setText(QString::fromLatin1(kTitleText));
  Label8->adjustSize();
}

void TForm1::MoveOntoPage(QWidget* control, int left, int top) {
  if (control->parentWidget() != Panel2) control->setParent(Panel2);
  control->move(left, top);
  control->show();
  control->raise();
}

void TForm1::Button1Click() {
  {
    win::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    if (registry.OpenKey("\\", false) && registry.OpenKey("Software\\Velmora", false)) {
      const std::string last = registry.ReadString("Install_Path");
      if (!last.empty()) Edit1->setText(QString::fromStdString(last));
    }
  }

  Panel2->move(0, 0);
  Panel2->resize(Panel2->width() - 3, Panel2->height() - 1);
  Image2->setParent(Panel2);
  Image2->setGeometry(Panel2->contentsRect());
  Image2->show();
  Image2->lower();
  Panel4->hide();
  Panel2->show();

  if (!PageFrame) {
    PageFrame = new QFrame(Panel2);
    PageFrame->setObjectName(QStringLiteral("PageFrame"));
    PageFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    PageFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    PageFrame->setGeometry(16, 24, 321, 113);
    PageFrame->show();
    PageFrame->stackUnder(Label7);
  }

  MoveOntoPage(Label1, 70, 160);
  MoveOntoPage(Label7, 32, 40);
  MoveOntoPage(VB1, 102, 200);
  MoveOntoPage(VB2, 186, 200);
  MoveOntoPage(RxSpeedButton4, 232, 96);
  // The folder field sits on this page from the start.
  MoveOntoPage(Edit1, 32, 64);
  PageState = 2;
  Edit1->setFocus();
}

void TForm1::Button3Click() {
  if (PageState == 1000 && CheckBox1->isChecked()) ShellLaunch("vr.exe", "", TargetFolder(), win::SW_SHOW);
  close();
}

void TForm1::Button4Click() {
  // The field holds a Windows path; the host's folder dialog needs the host
  // folder it maps to, and the answer goes back through a drive letter.
  QString start;
  if (auto host = win::machine::HostPath(TargetFolder())) {
    std::filesystem::path probe = *host;
    while (!probe.empty() && !std::filesystem::is_directory(probe) && probe != probe.parent_path())
      probe = probe.parent_path();
    start = QString::fromStdString(probe.string());
  } else if (auto drive_c = win::machine::DriveFolder('C')) {
    start = QString::fromStdString(drive_c->string());
  }
  const QString chosen = QFileDialog::getExistingDirectory(this, QString(), start);
  if (chosen.isEmpty()) return;
  const std::string windows_path = win::machine::WindowsPathOf(chosen.toStdString());
  if (!windows_path.empty()) Edit1->setText(QString::fromStdString(windows_path));
}

void TForm1::SelectScheme(int option) {
  const std::array<TCaptionlessCheckBox*, 5> boxes = SchemeBoxes();
  for (int i = 0; i < 5; ++i) boxes[i]->setChecked(i + 1 == option);
}

void TForm1::RxLabel6MouseDown() { CheckBox1->setChecked(!CheckBox1->isChecked()); }

bool TForm1::FormKeyDown(int virtual_key) {
  if (PageState == 1000 && virtual_key == kVkR) CheckBox1->setChecked(!CheckBox1->isChecked());
  if (virtual_key == kVkEscape) {
    close();
    return true;
  }
  if (virtual_key == kVkReturn) {
    if (PageState == 1000) Button3Click();
    switch (PageState) {
      case 1: Button1Click(); break;
      case 2: Button5Click(); break;
      case 3: RxSpeedButton8Click(); break;
      default: break;
    }
    return true;
  }
  return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Every key meant for this window passes the keyboard rules before the
  // focused control sees it. Qt offers an unaccepted key to each parent in
  // turn, and each offer passes this filter again; so the filter delivers
  // the key itself once the rules are done, and lets only that delivery
  // through untouched.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  if (event == forwarding_) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != this) return false;
  auto* key_event = static_cast<QKeyEvent*>(event);
  int virtual_key = 0;
  switch (key_event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: virtual_key = kVkReturn; break;
    case Qt::Key_Escape: virtual_key = kVkEscape; break;
    case Qt::Key_R: virtual_key = kVkR; break;
    default: return false;
  }
  // Enter and Escape belong to the rules, even when the handler they start
  // fails; R goes on to the focused control as well.
  const bool used = virtual_key != kVkR;
  QPointer<QWidget> target = widget;
  Guarded([&] { FormKeyDown(virtual_key); });
  if (!used && target) {
    QEvent* outer = forwarding_;
    forwarding_ = event;
    QCoreApplication::sendEvent(target, event);
    forwarding_ = outer;
  }
  // Accepted, so that Qt does not offer the key to the parents again.
  event->accept();
  return true;
}

void TForm1::ShowSchemePage() {
  for (QWidget* w : std::initializer_list<QWidget*>{G, RxSpeedButton4, VB1, VB2, Edit1, Label7, Label1}) w->hide();
  MoveOntoPage(RxSpeedButton8, 148, 170);
  const std::array<TCaptionlessCheckBox*, 5> boxes = SchemeBoxes();
  const std::array<TRxLabel*, 5> caps = {Cap1, Cap2, Cap3, Cap4, Cap5};
  for (int i = 0; i < 5; ++i) {
    MoveOntoPage(boxes[i], 120, kSchemeTops[i]);
    MoveOntoPage(caps[i], 139, kSchemeTops[i]);
  }
  MoveOntoPage(Label2, 33, 43);
  PageState = 3;
  // The folder field that had the focus is gone; the checked option takes it
  // so the keyboard can move among the boxes at once.
  for (TCaptionlessCheckBox* box : boxes)
    if (box->isChecked()) box->setFocus();
}

std::string TForm1::TargetFolder() const { return Edit1->text().toStdString(); }

void TForm1::SetFolderPageEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{VB1, VB2, Edit1, RxSpeedButton4}) w->setEnabled(enabled);
}

void TForm1::Button5Click() {
  // A second run must not start while one is in progress: Enter reaches this
  // handler again while the component pumps the event queue.
  if (installing_) return;
  SetFolderPageEnabled(false);

  // A run that ends in its error box gives the folder page back, so the user
  // can correct the folder and try again, or cancel; what it did before the
  // failing step stays done.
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
    }

    MoveOntoPage(G, 48, 144);
    G->resize(257, 6);
    if (TargetFolder().empty()) return;
    installing_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{installing_};
    Form3->FormActivate();
  } catch (...) {
    SetFolderPageEnabled(true);
    Edit1->setFocus();
    throw;
  }
  if (PageFrame) PageFrame->hide();
}

void TForm1::UZipProgress(orv::TObject*, const std::string& FN, std::uint8_t) {
  if (FN != LastFileName) ++FileCount;
  LastFileName = FN;
  const long value = std::lround(FileCount * 100.0 / kGaugeFullCount);
  // The gauge shows at most its maximum (QProgressBar would ignore the value).
  G->setValue(static_cast<int>(std::min<long>(value, G->maximum())));
}

void TForm1::UZipBegin(orv::TObject*, const std::string& FN, std::int32_t, bool&) {
  // Extract stays as the component set it: every selected entry is unpacked.
  RunNotes.EntryBegins(FN);
}

void TForm1::UZipFileExists(orv::TObject*, const std::string&, double, bool&) {
  // Accept stays as the component set it: an existing file is overwritten.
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
