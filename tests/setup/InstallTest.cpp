// The installation run: registry value, setup record, folders, payloads by
// platform family, the extraction with its gauge, the Start-menu links, the
// run's failures, and input that arrives while the run lets messages through.
#include <cmath>

#include "setup/Folders.h"
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

const char kTarget[] = "C:\\Program Files\\Velmora";
const std::string kLinks = std::string(kStartMenuPrograms) + "\\Velmora";

// The file the build embedded as the payload written under `path`'s name.
fs::path PayloadOf(const std::string& path) {
  if (path.ends_with("Secur32.dll")) return VR_SETUP_PAYLOAD_1;
  if (path.ends_with("Svrapi.dll")) return VR_SETUP_PAYLOAD_2;
  return VR_SETUP_PAYLOAD_3;
}

TEST_F(WizardTest, AWholeInstallationByKeyboard) {
  StartWizard();
  InstallByKeyboard();
  EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(view->BoxTexts());
  EXPECT_EQ(PageState, 3);
  EXPECT_EQ(InstallPathValue(), kTarget);
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), kTarget);
  EXPECT_EQ(ReadHostText(Host("C:\\Program Files\\Velmora\\vr.exe")), kLaunchScript);
  EXPECT_TRUE(fs::exists(Host("C:\\Program Files\\Velmora\\lang\\file3.txt")));
  EXPECT_TRUE(fs::exists(Host("C:\\Program Files\\Velmora\\help\\sub\\file4.txt")));
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Velmora.lnk")));
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Readme.lnk")));
  EXPECT_EQ(CurrentFolder(), kStartMenuPrograms);
  // The folder page became the scheme page.
  for (Control gone : {G, PageFrame, Edit1, RxSpeedButton4, VB1, VB2, Label7, Label1})
    EXPECT_FALSE(view->Visible(gone)) << Spec(gone).Name;
  const Control boxes[] = {Check1, Check2, Check3, Check4, Check5};
  const Control captions[] = {Cap1, Cap2, Cap3, Cap4, Cap5};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(view->Visible(boxes[i]) && view->Visible(captions[i])) << i;
    EXPECT_EQ((*view)[boxes[i]].left, 120);
    EXPECT_EQ((*view)[captions[i]].left, 139);
    EXPECT_EQ((*view)[boxes[i]].top, 74 + 16 * i);
    EXPECT_EQ((*view)[captions[i]].top, 74 + 16 * i);
  }
  EXPECT_EQ(view->Text(Cap1), "Windows Explorer");
  EXPECT_TRUE(view->Checked(Check5));
  EXPECT_EQ(view->Focused(), Check5);
  EXPECT_TRUE(view->Visible(Label2) && view->Visible(RxSpeedButton8));
  EXPECT_EQ((*view)[RxSpeedButton8].left, 148);
  EXPECT_EQ((*view)[RxSpeedButton8].top, 170);

  Key(kVkReturn);
  EXPECT_EQ(PageState, 1000);
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Init_scheme"), "5");
  EXPECT_TRUE(view->Checked(CheckBox1));
  Key(kVkR);  // do not start the product
  Key(kVkReturn);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(WizardTest, AWholeInstallationByMouse) {
  StartWizard();
  Click(RxSpeedButton1);
  Click(VB1);
  ASSERT_EQ(PageState, 3);
  Click(Cap2);
  Click(RxSpeedButton8);
  ASSERT_EQ(PageState, 1000);
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Init_scheme"), "2");
  for (Control shown : {Image1, RxLabel3, CheckBox1, RxLabel6, RxSpeedButton6}) EXPECT_TRUE(view->Visible(shown));
  for (Control gone : {Check2, Cap2, RxSpeedButton8, Label2, G}) EXPECT_FALSE(view->Visible(gone));
  EXPECT_EQ((*view)[Image1].left, 165);
  EXPECT_EQ((*view)[Image1].top, 65);
  Click(CheckBox1);
  EXPECT_FALSE(view->Checked(CheckBox1));
  Click(RxSpeedButton6);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(WizardTest, PayloadsFollowThePlatformFamilyAndNeverReplaceAFile) {
  struct Row {
    win::DWORD platform;
    std::vector<std::string> written;
    std::vector<std::string> absent;
  };
  std::vector<Row> rows = {
      {win::VER_PLATFORM_WIN32_NT,
       {"C:\\Windows\\System32\\Unrar.dll"},
       {"C:\\Windows\\System\\Secur32.dll", "C:\\Windows\\System\\Svrapi.dll", "C:\\Windows\\System\\Unrar.dll"}},
  };
  // Only the emulated machine can be made a Windows 95.
  if (!win::testing::kOnWindows) {
    rows.push_back(
        {win::VER_PLATFORM_WIN32_WINDOWS,
         {"C:\\Windows\\System\\Secur32.dll", "C:\\Windows\\System\\Svrapi.dll", "C:\\Windows\\System\\Unrar.dll"},
         {"C:\\Windows\\System32\\Unrar.dll"}});
  }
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
    // Each written byte for byte from the payload the build embedded.
    for (const std::string& path : row.written)
      EXPECT_EQ(ReadHostText(Host(path)), ReadHostText(PayloadOf(path))) << path;
    for (const std::string& path : row.absent) EXPECT_FALSE(fs::exists(Host(path))) << path;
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
  for (const auto& entry : fs::directory_iterator(Host("C:\\Windows\\System32")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"UNRAR.DLL"});
}

TEST_F(WizardTest, ASecondInstallationOverAnInstalledCopy) {
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);

  const fs::path program = Host("C:\\Program Files\\Velmora\\vr.exe");
  const fs::path payload = Host("C:\\Windows\\System32\\Unrar.dll");
  const fs::path link = Host(kLinks + "\\Velmora.lnk");
  WriteHostText(program, "changed by the user");
  WriteHostText(payload, "a newer library");
  WriteHostText(link, "broken link");
  EndWizard();
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  StartWizard();
  InstallByKeyboard();
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(ReadHostText(program), kLaunchScript);
  EXPECT_EQ(ReadHostText(payload), "a newer library");
  EXPECT_TRUE(IsShellLink(link));
}

TEST_F(WizardTest, TheGaugeCountsDistinctNamesUpToItsDivisor) {
  // More files than the divisor: the gauge must stop at 100.
  WriteDataRes(85);
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, 85);
  // Each progress report sets the gauge, which is seen all through the run.
  std::vector<int> distinct;
  for (const auto& [position, seen] : view->gauge) {
    EXPECT_TRUE(seen) << position;
    if (distinct.empty() || distinct.back() != position) distinct.push_back(position);
  }
  std::vector<int> expected;
  for (int count = 1; count <= 85; ++count) {
    const int value = std::min(100, static_cast<int>(std::lround(count * 100.0 / kGaugeFullCount)));
    if (expected.empty() || expected.back() != value) expected.push_back(value);
  }
  EXPECT_EQ(distinct, expected);
  // The component let the view handle messages as it went.
  EXPECT_GE(view->pumps, 85);
}

TEST_F(WizardTest, TheDemoProductInstallsWholeAndFillsTheGauge) {
  // The build's own data.res: deflated entries, 79 files under sub-folders.
  fs::copy_file(VR_DEMO_DATA_RES, Host("C:\\Setup\\data.res"), fs::copy_options::overwrite_existing);
  const fs::path product = fs::path(VR_DEMO_DATA_RES).parent_path() / "demo_product";
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, kGaugeFullCount);
  EXPECT_EQ((*view)[G].position, 100);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(product)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path installed = Host(kTarget) / fs::relative(entry.path(), product);
    EXPECT_EQ(ReadHostText(installed), ReadHostText(entry.path())) << installed;
  }
  EXPECT_EQ(files, kGaugeFullCount);
}

TEST_F(WizardTest, AnEmptyFolderFieldStopsAndGivesTheRegistryValueBack) {
  // The earlier installation's folder stays the value, and so the default.
  SetInstallPathValue("C:\\Earlier\\Velmora");
  StartWizard();
  Key(kVkReturn);
  view->Type(Edit1, "");
  Key(kVkReturn);
  EXPECT_EQ(PageState, 2);
  EXPECT_EQ(InstallPathValue(), "C:\\Earlier\\Velmora");
  EXPECT_TRUE(view->Visible(G));
  for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) EXPECT_FALSE(view->Enabled(id)) << Spec(id).Name;
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "<missing>");
  EXPECT_TRUE(Boxes().empty());
  Key(kVkEscape);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(WizardTest, ATargetWithTwoNewLevelsEndsTheRunWithTheErrorBox) {
  SetInstallPathValue("C:\\Earlier\\Velmora");
  StartWizard();
  InstallByKeyboard("C:\\New\\Deeper\\Velmora");
  ASSERT_EQ(Boxes().size(), 1u) << ::testing::PrintToString(view->BoxTexts());
  EXPECT_EQ(Boxes()[0].title, "Velmora Setup");
  EXPECT_EQ(Boxes()[0].icon, DialogIcon::Error);
  EXPECT_EQ(Boxes()[0].buttons, std::vector<DialogButton>{DialogButton::OK});
  EXPECT_EQ(PageState, 2);
  // The value the run wrote first is given back.
  EXPECT_EQ(InstallPathValue(), "C:\\Earlier\\Velmora");
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "<missing>");
  EXPECT_FALSE(fs::exists(Host("C:\\New")));
  EXPECT_TRUE(view->Visible(G));
  // The folder page is usable again.
  for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) EXPECT_TRUE(view->Enabled(id)) << Spec(id).Name;
  EXPECT_EQ(view->Focused(), Edit1);
  // The program goes on running: Escape still ends it.
  Key(kVkEscape);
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
       "Cannot unpack " + archive + ": " + ErrorSentence(win::ERROR_FILE_NOT_FOUND)},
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
      {"three damaged entries",
       [](WizardTest& t) { t.WriteDataRes(12, {"vr.mnu", "lang/file5.txt", "help/sub/file6.txt"}); },
       "3 files could not be unpacked from " + archive + "; the first is vr.mnu: File fails CRC check."},
  };
  for (const Row& row : rows) {
    // The first row's run finds no value; the later ones the value of the
    // installation the row before made.
    const std::string install_path_before = InstallPathValue();
    WriteDataRes(12);
    row.spoil(*this);
    StartWizard();
    InstallByKeyboard();
    ASSERT_EQ(Boxes().size(), 1u) << row.what;
    EXPECT_EQ(Boxes()[0].text, row.text) << row.what;
    EXPECT_EQ(Boxes()[0].title, "Velmora Setup") << row.what;
    EXPECT_EQ(Boxes()[0].icon, DialogIcon::Error) << row.what;
    // No links, no scheme page; the run is undone: the folder it made goes,
    // and the value and the setup record it wrote are as before.
    EXPECT_EQ(PageState, 2) << row.what;
    EXPECT_FALSE(fs::exists(Host(kLinks))) << row.what;
    EXPECT_FALSE(fs::exists(Host(kTarget))) << row.what;
    EXPECT_EQ(InstallPathValue(), install_path_before) << row.what;
    EXPECT_FALSE(fs::exists(Host("C:\\Windows\\vr.ini"))) << row.what;
    for (Control id : {VB1, VB2, Edit1, RxSpeedButton4})
      EXPECT_TRUE(view->Visible(id) && view->Enabled(id)) << row.what << " " << Spec(id).Name;
    EXPECT_EQ(view->Focused(), Edit1) << row.what;

    // Put right, the same page installs.
    WriteDataRes(12);
    Key(kVkReturn);
    EXPECT_EQ(Boxes().size(), 1u) << row.what;
    EXPECT_EQ(PageState, 3) << row.what;
    EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Readme.lnk"))) << row.what;
    EndWizard();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
    fs::remove_all(Host(kLinks));
    fs::remove_all(Host(kTarget));
    fs::remove(Host("C:\\Windows\\vr.ini"));
  }
}

TEST_F(WizardTest, EntriesThatAreNoFileFailNoInstallationWhileLostFilesDo) {
  using orv::testing::ZipEntry;
  const std::string archive = "C:\\Setup\\data.res";
  struct Row {
    const char* what;
    std::vector<ZipEntry> extra;
    std::string box;  // empty: the installation completes
  } rows[] = {
      {"names that name no file", {{"..", "up"}, {".", "here"}, {"lang/. .", "dots"}}, ""},
      {"a name a Windows disk cannot hold",
       {{"logs/backup 10:30.log", "log"}},
       "logs\\backup 10:30.log could not be unpacked from " + archive + ": Error opening file."},
      {"two such names that end alike",
       {{"a 10:30.log", "a"}, {"b 10:30.log", "b"}},
       "2 files could not be unpacked from " + archive + "; the first is a 10:30.log: Error opening file."},
      {"entries after an empty name, never reached",
       {{"", "nothing"}, {"late.txt", "late"}},
       "Cannot unpack " + archive + ": Bad file header."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteDataRes(12, {}, row.extra);
    StartWizard();
    InstallByKeyboard();
    if (row.box.empty()) {
      EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0].text);
      EXPECT_EQ(PageState, 3);
      EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Readme.lnk")));
    } else {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, row.box);
      EXPECT_EQ(PageState, 2);
      EXPECT_FALSE(fs::exists(Host(kLinks)));
    }
    EndWizard();
    // The run left the process in the target folder, which Windows does not
    // remove while it is a process's current folder.
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
    fs::remove_all(Host(kLinks));
    fs::remove_all(Host(kTarget));
  }
}

TEST_F(WizardTest, AFolderThatCannotBeMadeShowsItsOwnErrorAndGivesThePageBack) {
  // The folder step makes no system call for an empty last component; the
  // box must not show an error left over from an earlier call.
  for (const char* target : {"C:\\Program Files\\", "C:\\"}) {
    StartWizard();
    InstallByKeyboard(target);
    ASSERT_EQ(Boxes().size(), 1u) << target;
    EXPECT_EQ(Boxes()[0].text, ErrorSentence(win::ERROR_PATH_NOT_FOUND)) << target;
    EXPECT_EQ(PageState, 2) << target;
    for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) EXPECT_TRUE(view->Enabled(id)) << target;
    EndWizard();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

TEST_F(WizardTest, ADamagedRegistryEndsTheRunWithTheErrorBoxAndStaysAsItWas) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the registry file of the machine root");
  const fs::path file = machine.Path() / "registry.reg";
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Velm";
  WriteHostText(file, damaged);
  StartWizard();
  EXPECT_EQ(ProgramsDir, "");
  InstallByKeyboard();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Failed to create key Velmora.");
  EXPECT_EQ(Boxes()[0].title, "Velmora Setup");
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(view->Enabled(VB1));
  EXPECT_EQ(ReadHostText(file), damaged);
  EXPECT_FALSE(fs::exists(Host(kTarget)));
}

TEST_F(WizardTest, AnEmptyProgramsFolderPutsTheLinkFolderInsideTheTarget) {
  SetProgramsValue("");
  StartWizard();
  EXPECT_EQ(ProgramsDir, "");
  InstallByKeyboard();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(PageState, 3);
  EXPECT_TRUE(fs::is_directory(Host("C:\\Program Files\\Velmora\\Velmora")));
  // The links were meant for \Velmora on the current drive, which is not
  // there: they are skipped without a word.
  EXPECT_FALSE(fs::exists(Host("C:\\Velmora")));
}

TEST_F(WizardTest, TheFolderPageIsDisabledWhileTheRunLetsMessagesThrough) {
  StartWizard();
  Key(kVkReturn);
  std::vector<bool> enabled;
  view->Post([&] {
    for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) enabled.push_back(view->Enabled(id));
  });
  Click(VB1);
  EXPECT_EQ(enabled, std::vector<bool>(4, false));
  EXPECT_EQ(PageState, 3);
}

TEST_F(WizardTest, EnterDuringTheExtractionStartsNoSecondRun) {
  StartWizard();
  Key(kVkReturn);
  // Delivered when the component first lets the view handle messages.
  view->Post([this] { Key(kVkReturn); });
  view->Post([this] { Key(kVkReturn); });
  Click(VB1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, 12);  // one run's worth of names
  EXPECT_FALSE(Form1->Installing());
}

TEST_F(WizardTest, EscapeDuringTheExtractionClosesTheWindowAfterTheRunGoesOn) {
  StartWizard();
  Key(kVkReturn);
  view->Post([this] { Key(kVkEscape); });
  Click(VB1);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Readme.lnk")));
  EXPECT_EQ(PageState, 3);
}

}  // namespace
}  // namespace setup::testing
