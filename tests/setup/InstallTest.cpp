// The installation run: registry value, setup record, folders, payloads by
// platform family, the extraction with its gauge, the Start-menu links, and
// the run's failures and guard.
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

const char kTarget[] = "C:\\Program Files\\Velmora";
const char kLinks[] = "C:\\Windows\\Start Menu\\Programs\\Velmora";

// A shell link file begins with its header size 0x4C and the link class.
bool IsShellLink(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return in && head[0] == 0x4C && head[1] == 0 && head[4] == 0x01 && head[5] == 0x14 && head[6] == 0x02;
}

TEST_F(WizardTest, AWholeInstallationByKeyboard) {
  StartWizard();
  InstallByKeyboard();
  EXPECT_TRUE(dialogs.empty()) << (dialogs.empty() ? "" : dialogs.front().text);
  EXPECT_EQ(PageState, 3);
  EXPECT_EQ(InstallPathValue(), kTarget);
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), kTarget);
  EXPECT_EQ(ReadHostText(Host("C:\\Program Files\\Velmora\\vr.exe")), kLaunchScript);
  EXPECT_TRUE(fs::exists(Host("C:\\Program Files\\Velmora\\lang\\file3.txt")));
  EXPECT_TRUE(fs::exists(Host("C:\\Program Files\\Velmora\\help\\sub\\file4.txt")));
  EXPECT_TRUE(IsShellLink(Host(std::string(kLinks) + "\\Velmora.lnk")));
  EXPECT_TRUE(IsShellLink(Host(std::string(kLinks) + "\\Readme.lnk")));
  EXPECT_EQ(CurrentFolder(), "C:\\Windows\\Start Menu\\Programs");
  // The folder page became the scheme page.
  EXPECT_FALSE(Form1->G->isVisible());
  EXPECT_FALSE(Form1->PageFrame->isVisible());
  EXPECT_FALSE(Form1->Edit1->isVisible());
  EXPECT_TRUE(Form1->Check5->isVisible() && Form1->Check5->isChecked());
  EXPECT_EQ(Form1->Cap1->text(), "Windows Explorer");
  EXPECT_EQ(Form1->RxSpeedButton8->pos(), QPoint(148, 170));

  Key(Qt::Key_Return);
  EXPECT_EQ(PageState, 1000);
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Init_scheme"), "5");
  EXPECT_TRUE(Form1->CheckBox1->isChecked());
  Key(Qt::Key_R);  // do not start the product
  Key(Qt::Key_Return);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(WizardTest, AWholeInstallationByMouse) {
  StartWizard();
  Click(Form1->RxSpeedButton1);
  Click(Form1->VB1);
  ASSERT_EQ(PageState, 3);
  Click(Form1->Cap2);
  Click(Form1->RxSpeedButton8);
  ASSERT_EQ(PageState, 1000);
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Init_scheme"), "2");
  EXPECT_TRUE(Form1->Image1->isVisible());
  EXPECT_EQ(Form1->Image1->pos(), QPoint(165, 65));
  Click(Form1->CheckBox1);
  Click(Form1->RxSpeedButton6);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WizardTest, PayloadsFollowThePlatformFamilyAndNeverReplaceAFile) {
  struct Row {
    win::DWORD platform;
    std::vector<std::string> written;
    std::vector<std::string> absent;
  };
  const std::vector<Row> rows = {
      {win::VER_PLATFORM_WIN32_WINDOWS,
       {"C:\\Windows\\System\\Secur32.dll", "C:\\Windows\\System\\Svrapi.dll", "C:\\Windows\\System\\Unrar.dll"},
       {"C:\\Windows\\System32\\Unrar.dll"}},
      {win::VER_PLATFORM_WIN32_NT,
       {"C:\\Windows\\System32\\Unrar.dll"},
       {"C:\\Windows\\System\\Secur32.dll", "C:\\Windows\\System\\Svrapi.dll", "C:\\Windows\\System\\Unrar.dll"}},
  };
  for (const Row& row : rows) {
    for (const char* folder : {"C:\\Windows\\System", "C:\\Windows\\System32"})
      for (const auto& entry : fs::directory_iterator(Host(folder))) fs::remove(entry.path());
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
    win::machine::SetPlatformId(row.platform);
    StartWizard();
    EXPECT_EQ(Form1->WinType(), row.platform == 1 ? "Win95" : "WinNT");
    EXPECT_EQ(Form1->WinRoot(), "C:\\Windows");
    InstallByKeyboard();
    ASSERT_EQ(PageState, 3);
    for (const std::string& path : row.written) {
      const std::string text = ReadHostText(Host(path));
      const std::string name = path.substr(path.rfind('\\') + 1);
      EXPECT_EQ(text.rfind("Velmora setup payload: " + name, 0), 0u) << path;
    }
    for (const std::string& path : row.absent) EXPECT_FALSE(fs::exists(Host(path))) << path;
    DestroyForms();
  }

  // A library already there, whatever the case of its name, stays as it is.
  win::machine::SetPlatformId(win::VER_PLATFORM_WIN32_NT);
  fs::remove(Host("C:\\Windows\\System32\\Unrar.dll"));
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  const fs::path existing = Host("C:\\Windows\\System32") / "UNRAR.DLL";
  WriteHostText(existing, "the user's own library");
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(ReadHostText(existing), "the user's own library");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Host("C:\\Windows\\System32"))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"UNRAR.DLL"});
}

TEST_F(WizardTest, ASecondInstallationOverAnInstalledCopy) {
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  DestroyForms();

  const fs::path program = Host("C:\\Program Files\\Velmora\\vr.exe");
  const fs::path payload = Host("C:\\Windows\\System32\\Unrar.dll");
  const fs::path link = Host(std::string(kLinks) + "\\Velmora.lnk");
  WriteHostText(program, "changed by the user");
  WriteHostText(payload, "a newer library");
  WriteHostText(link, "broken link");
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  StartWizard();
  InstallByKeyboard();
  EXPECT_TRUE(dialogs.empty());
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(ReadHostText(program), kLaunchScript);
  EXPECT_EQ(ReadHostText(payload), "a newer library");
  EXPECT_TRUE(IsShellLink(link));
}

TEST_F(WizardTest, TheGaugeCountsDistinctNamesUpToItsDivisor) {
  // More files than the divisor: the gauge must stop at 100.
  WriteDataRes(85);
  StartWizard();
  std::vector<int> values;
  QObject::connect(Form1->G, &QProgressBar::valueChanged, [&](int v) {
    values.push_back(v);
    EXPECT_TRUE(Form1->G->isVisible());
  });
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, 85);
  std::vector<int> expected;
  for (int count = 1; count <= 85; ++count) {
    const int value = std::min(100, static_cast<int>(std::lround(count * 100.0 / kGaugeFullCount)));
    if (expected.empty() || expected.back() != value) expected.push_back(value);
  }
  EXPECT_EQ(values, expected);
}

TEST_F(WizardTest, TheDemoProductInstallsWholeAndFillsTheGauge) {
  // The build's own data.res: deflated entries, 79 files under sub-folders.
  fs::copy_file(VR_DEMO_DATA_RES, Host("C:\\Setup\\data.res"), fs::copy_options::overwrite_existing);
  const fs::path product = fs::path(VR_DEMO_DATA_RES).parent_path() / "demo_product";
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, kGaugeFullCount);
  EXPECT_EQ(Form1->G->value(), 100);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(product)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path installed = Host(kTarget) / fs::relative(entry.path(), product);
    EXPECT_EQ(ReadHostText(installed), ReadHostText(entry.path())) << installed;
  }
  EXPECT_EQ(files, kGaugeFullCount);
}

TEST_F(WizardTest, AnEmptyFolderFieldStopsAfterTheRegistryValue) {
  StartWizard();
  Key(Qt::Key_Return);
  Form1->Edit1->clear();
  Key(Qt::Key_Return);
  EXPECT_EQ(PageState, 2);
  EXPECT_EQ(InstallPathValue(), "");
  EXPECT_TRUE(Form1->G->isVisible());
  EXPECT_FALSE(Form1->VB1->isEnabled());
  EXPECT_FALSE(Form1->Edit1->isEnabled());
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "<missing>");
  EXPECT_TRUE(dialogs.empty());
  Key(Qt::Key_Escape);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(WizardTest, ATargetWithTwoNewLevelsEndsTheRunWithTheErrorBox) {
  StartWizard();
  InstallByKeyboard("C:\\New\\Deeper\\Velmora");
  ASSERT_EQ(dialogs.size(), 1u) << ::testing::PrintToString(DialogTexts());
  EXPECT_EQ(dialogs[0].title, "Velmora Setup");
  EXPECT_EQ(dialogs[0].icon, DialogIcon::Error);
  EXPECT_EQ(dialogs[0].buttons, std::vector<DialogButton>{DialogButton::OK});
  EXPECT_EQ(PageState, 2);
  EXPECT_EQ(InstallPathValue(), "C:\\New\\Deeper\\Velmora");
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "<missing>");
  EXPECT_FALSE(fs::exists(Host("C:\\New")));
  EXPECT_TRUE(Form1->G->isVisible());
  // The folder page is usable again.
  for (QWidget* w : std::initializer_list<QWidget*>{Form1->VB1, Form1->VB2, Form1->Edit1, Form1->RxSpeedButton4})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  // The program goes on running: Escape still ends it.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(WizardTest, AnExtractionThatFailsShowsWhyMakesNoLinksAndGivesTheFolderPageBack) {
  struct Row {
    const char* what;
    std::function<void(WizardTest&)> spoil;
    std::string text;
  };
  const std::string archive = "C:\\Setup\\data.res";
  const std::vector<Row> rows = {
      {"missing", [](WizardTest& t) { fs::remove(t.Host("C:\\Setup\\data.res")); },
       "Cannot unpack " + archive + ": The system cannot find the file specified."},
      {"not a ZIP", [](WizardTest& t) { WriteHostText(t.Host("C:\\Setup\\data.res"), "just some text\n"); },
       "Cannot unpack " + archive + ": Invalid or unsupported archive type for this operation."},
      {"no end record",
       [](WizardTest& t) {
         const fs::path path = t.Host("C:\\Setup\\data.res");
         fs::resize_file(path, fs::file_size(path) - 22);
       },
       "Cannot unpack " + archive + ": Bad file header."},
      {"one damaged entry", [](WizardTest& t) { t.WriteDataRes(12, {"readme.txt"}); },
       "readme.txt could not be unpacked from " + archive + ": File fails CRC check."},
      {"three damaged entries", [](WizardTest& t) { t.WriteDataRes(12, {"vr.mnu", "lang/file5.txt", "help/sub/file6.txt"}); },
       "3 files could not be unpacked from " + archive + "; the first is vr.mnu: File fails CRC check."},
  };
  for (const Row& row : rows) {
    WriteDataRes(12);
    row.spoil(*this);
    dialogs.clear();
    StartWizard();
    InstallByKeyboard();
    ASSERT_EQ(dialogs.size(), 1u) << row.what;
    EXPECT_EQ(dialogs[0].text, row.text) << row.what;
    EXPECT_EQ(dialogs[0].title, "Velmora Setup") << row.what;
    EXPECT_EQ(dialogs[0].icon, DialogIcon::Error) << row.what;
    // No links, no scheme page; what was written before the extraction stays.
    EXPECT_EQ(PageState, 2) << row.what;
    EXPECT_FALSE(fs::exists(Host(kLinks))) << row.what;
    EXPECT_EQ(InstallPathValue(), kTarget) << row.what;
    EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), kTarget) << row.what;
    for (QWidget* w : std::initializer_list<QWidget*>{Form1->VB1, Form1->VB2, Form1->Edit1, Form1->RxSpeedButton4}) {
      EXPECT_TRUE(w->isVisible() && w->isEnabled()) << row.what << " " << w->objectName().toStdString();
    }
    EXPECT_TRUE(Form1->Edit1->hasFocus()) << row.what;

    // Put right, the same page installs.
    WriteDataRes(12);
    Key(Qt::Key_Return);
    EXPECT_EQ(dialogs.size(), 1u) << row.what;
    EXPECT_EQ(PageState, 3) << row.what;
    EXPECT_TRUE(IsShellLink(Host(std::string(kLinks) + "\\Readme.lnk"))) << row.what;
    DestroyForms();
    fs::remove_all(Host(kLinks));
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

TEST_F(WizardTest, AFolderThatCannotBeMadeShowsItsOwnErrorAndGivesThePageBack) {
  // The folder step makes no system call for an empty last component; the
  // box must not show an error left over from an earlier call.
  for (const char* target : {"C:\\Program Files\\", "C:\\"}) {
    dialogs.clear();
    StartWizard();
    InstallByKeyboard(target);
    ASSERT_EQ(dialogs.size(), 1u) << target;
    EXPECT_EQ(dialogs[0].text, "The system cannot find the path specified.") << target;
    EXPECT_EQ(PageState, 2) << target;
    EXPECT_TRUE(Form1->VB1->isEnabled() && Form1->VB2->isEnabled() && Form1->Edit1->isEnabled() &&
                Form1->RxSpeedButton4->isEnabled())
        << target;
    DestroyForms();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

TEST_F(WizardTest, ADamagedRegistryEndsTheRunWithTheErrorBoxAndStaysAsItWas) {
  const fs::path file = machine.Path() / "registry.reg";
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Velm";
  WriteHostText(file, damaged);
  StartWizard();
  EXPECT_EQ(ProgramsDir, "");
  InstallByKeyboard();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "Failed to create key Velmora.");
  EXPECT_EQ(dialogs[0].title, "Velmora Setup");
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(Form1->VB1->isEnabled());
  EXPECT_EQ(ReadHostText(file), damaged);
  EXPECT_FALSE(fs::exists(Host(kTarget)));
}

TEST_F(WizardTest, AnEmptyProgramsFolderPutsTheLinkFolderInsideTheTarget) {
  {
    win::TRegistry registry;
    registry.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", false);
    registry.WriteString("Programs", "");
  }
  StartWizard();
  EXPECT_EQ(ProgramsDir, "");
  InstallByKeyboard();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(PageState, 3);
  EXPECT_TRUE(fs::is_directory(Host("C:\\Program Files\\Velmora\\Velmora")));
  // The links were meant for \Velmora on the current drive, which is not
  // there: they are skipped without a word.
  EXPECT_FALSE(fs::exists(Host("C:\\Velmora")));
}

TEST_F(WizardTest, EnterDuringTheExtractionStartsNoSecondRun) {
  StartWizard();
  Key(Qt::Key_Return);
  // Delivered when the component first lets Qt handle pending events.
  QCoreApplication::postEvent(Form1->Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  QCoreApplication::postEvent(Form1->Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  Click(Form1->VB1);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, 12);  // one run's worth of names
  EXPECT_FALSE(Form1->Installing());
}

TEST_F(WizardTest, TheFolderPageButtonsLookDisabledDuringTheRun) {
  StartWizard();
  Key(Qt::Key_Return);
  const std::vector<QWidget*> buttons = {Form1->VB1, Form1->VB2, Form1->RxSpeedButton4};
  std::vector<QImage> enabled;
  std::vector<QImage> during;
  for (QWidget* b : buttons) enabled.push_back(b->grab().toImage());
  QObject::connect(Form1->G, &QProgressBar::valueChanged, [&] {
    if (during.empty())
      for (QWidget* b : buttons) during.push_back(b->grab().toImage());
  });
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 3);
  ASSERT_EQ(during.size(), buttons.size());
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const std::string name = buttons[i]->objectName().toStdString();
    EXPECT_NE(during[i], enabled[i]) << name;
    // In the style's own colour for disabled text, not the navy of an
    // enabled caption.
    const QPalette& palette = buttons[i]->palette();
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText),
              QApplication::palette(buttons[i]).color(QPalette::Disabled, QPalette::ButtonText))
        << name;
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText), Navy()) << name;
  }
}

TEST_F(WizardTest, EscapeDuringTheExtractionClosesTheWindowAfterTheRunGoesOn) {
  StartWizard();
  Key(Qt::Key_Return);
  QCoreApplication::postEvent(Form1->Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  Click(Form1->VB1);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(IsShellLink(Host(std::string(kLinks) + "\\Readme.lnk")));
}

}  // namespace
}  // namespace setup::testing
