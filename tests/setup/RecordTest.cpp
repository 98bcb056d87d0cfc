// The installation's record and what it mends: a relative folder made
// absolute, a failed run undone (a file in use included), the uninstall of
// what was recorded, and the Apps & features entry.
#include "platform/RegistryObject.h"
#include "setup/AppsEntry.h"
#include "setup/Folders.h"
#include "setup/InstallRecord.h"
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

// The folder each test installs into; the run records it as the first Folder item, and the entry
// test expects it as InstallLocation.
const char kTarget[] = "C:\\Program Files\\Velmora";
// The links folder under the fresh machine's Start-menu Programs folder, where the run puts
// Velmora.lnk and Readme.lnk and records them.
const std::string kLinks = std::string(kStartMenuPrograms) + "\\Velmora";

// Adds to the wizard fixture a whole keyboard installation, an opt-in switch for the Apps &
// features entry, and a sorted listing of a folder tree.
class RecordTest : public WizardTest {
 protected:
  // The entry is removed only when this test switched it on. Removal comes before the base
  // teardown, so the system's list never keeps an entry a test wrote.
  void TearDown() override {
    SetupProgramSource.clear();
    if (entry_switched_on_) RemoveUninstallEntry();
    WizardTest::TearDown();
  }

  // An installation by keyboard into `target`, ended on the finish page.
  void InstallInto(const std::string& target) {
    StartWizard();
    InstallByKeyboard(target);
    // Page 3 is reached only by a successful run; on failure the message boxes' texts are printed,
    // and the ASSERT leaves only this helper.
    ASSERT_EQ(PageState, 3) << ::testing::PrintToString(view->BoxTexts());
    Key(kVkReturn);
    EndWizard();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }

  // The flag makes TearDown remove the entry. The fake setup program is what the run copies into
  // the target as vr_setup.exe, and the entry test reads it back there.
  void SwitchEntryOn() {
    entry_switched_on_ = true;
    WriteAppsEntry = true;
    WriteHostText(Host("C:\\Setup\\vr_setup.exe"), "the setup program");
    SetupProgramSource = "C:\\Setup\\vr_setup.exe";
  }

  // Folders are listed as well as files, as relative paths with '/', for example "lang" and
  // "lang/mine.txt". They are sorted so comparisons do not depend on the order of enumeration.
  static std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  bool entry_switched_on_ = false;
};

TEST(AbsoluteFolderTest, TypedFoldersAgainstTheCurrentFolder) {
  struct Case {
    const char* typed;
    const char* current;
    const char* absolute;
  } cases[] = {
      {"C:\\Program Files\\Velmora", "C:\\", "C:\\Program Files\\Velmora"},
      {"Velmora", "C:\\", "C:\\Velmora"},
      {"Velmora", "C:\\Setup", "C:\\Setup\\Velmora"},
      {".\\Velmora", "C:\\Setup", "C:\\Setup\\Velmora"},
      {"..\\Apps\\Velmora", "C:\\Setup", "C:\\Apps\\Velmora"},
      {"\\Apps\\Velmora", "D:\\Setup", "D:\\Apps\\Velmora"},
      {"D:Velmora", "D:\\Setup", "D:\\Setup\\Velmora"},
      {"D:Velmora", "C:\\Setup", "D:\\Velmora"},
      // A trailing "\" stays, so the run fails on it as it always has.
      {"Velmora\\", "C:\\", "C:\\Velmora\\"},
      {"", "C:\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AbsoluteFolder(c.typed, c.current), c.absolute) << c.typed;
}

TEST_F(RecordTest, ARelativeFolderIsInstalledLinkedAndRecordedAsOneAbsoluteFolder) {
  StartWizard();
  InstallByKeyboard("Velmora");
  ASSERT_EQ(PageState, 3) << ::testing::PrintToString(view->BoxTexts());
  // The run resolves it against the folder it starts in, C:\.
  EXPECT_EQ(view->Text(Edit1), "C:\\Velmora");
  EXPECT_EQ(InstallPathValue(), "C:\\Velmora");
  // A bare "vr.ini" is looked up by GetPrivateProfileString in the Windows folder, the same
  // C:\Windows\vr.ini the failure and uninstall tests check.
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), "C:\\Velmora");
  EXPECT_TRUE(fs::exists(Host("C:\\Velmora\\vr.exe")));
  const std::vector<RecordItem> record = ReadRecord("C:\\Velmora\\vr_setup.dat");
  EXPECT_NE(std::find(record.begin(), record.end(), RecordItem{RecordKind::Link, kLinks + "\\Velmora.lnk"}),
            record.end());
  EXPECT_NE(std::find(record.begin(), record.end(), RecordItem{RecordKind::File, "C:\\Velmora\\vr.exe"}),
            record.end());
  // Enter on the scheme page writes the scheme into the target's own vr.ini.
  Key(kVkReturn);
  EXPECT_EQ(Ini("C:\\Velmora\\vr.ini", "Global", "Init_scheme"), "5");
}

TEST_F(RecordTest, TheRecordListsWhatTheRunMadeAndASecondRunLeavesNothingAside) {
  InstallInto(kTarget);
  const std::vector<RecordItem> first = ReadRecord(std::string(kTarget) + "\\vr_setup.dat");
  const std::vector<RecordItem> expected_start = {{RecordKind::Folder, kTarget},
                                                  {RecordKind::File, std::string(kTarget) + "\\vr.exe"}};
  ASSERT_GE(first.size(), 2u);
  // Only the first two items have a fixed order, the folder and then vr.exe. The rest are checked
  // by presence alone.
  EXPECT_EQ(std::vector<RecordItem>(first.begin(), first.begin() + 2), expected_start);
  for (const RecordItem& item : std::vector<RecordItem>{
           {RecordKind::Folder, std::string(kTarget) + "\\help"},
           {RecordKind::Folder, std::string(kTarget) + "\\help\\sub"},
           {RecordKind::File, std::string(kTarget) + "\\help\\sub\\file4.txt"},
           {RecordKind::StartMenu, kLinks},
           {RecordKind::Link, kLinks + "\\Velmora.lnk"},
           {RecordKind::Link, kLinks + "\\Readme.lnk"},
           {RecordKind::File, std::string(kTarget) + "\\vr.ini"},
       })
    EXPECT_NE(std::find(first.begin(), first.end(), item), first.end()) << RecordLine(item);

  // The second run goes into the same folder. The equality at the end shows it adds no duplicate
  // record lines.
  InstallInto(kTarget);
  // Every file was replaced; none is left aside, no journal stays, and the
  // record still holds each item once.
  for (const std::string& name : FilesBelow(Host(kTarget))) {
    EXPECT_FALSE(name.ends_with(".vr-old")) << name;
    EXPECT_NE(name, "vr_setup.run");
  }
  EXPECT_EQ(ReadRecord(std::string(kTarget) + "\\vr_setup.dat"), first);
}

TEST_F(RecordTest, AFileInUseStopsTheRunWhichIsUndoneAndTheEarlierInstallationStays) {
  InstallInto(kTarget);
  // The third entry, so that the two before it have been replaced already.
  const std::string held_file = std::string(kTarget) + "\\readme.txt";
  WriteHostText(Host(std::string(kTarget) + "\\vr.mnu"), "the earlier menu");
  const std::vector<std::string> before = FilesBelow(Host(kTarget));
  const std::string record_before = ReadHostText(Host(std::string(kTarget) + "\\vr_setup.dat"));
  // The new data.res has one more file, which the undo must take away.
  WriteDataRes(14);

  // Velmora runs and has the file open, shared with no one.
  win::HANDLE held = win::CreateFileA(held_file.c_str(), win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                      win::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, win::INVALID_HANDLE_VALUE);
  // A value that differs from the target lets the check below prove the undo restored the registry
  // as it found it.
  SetInstallPathValue("C:\\Earlier");
  StartWizard();
  InstallByKeyboard(kTarget);
  // The handle is closed before the retry below, so the same page can install then.
  win::CloseHandle(held);

  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The file readme.txt is in use and cannot be replaced. Close Velmora, then install again.");
  EXPECT_EQ(Boxes()[0].icon, DialogIcon::Error);
  EXPECT_EQ(PageState, 2);
  // The earlier installation is whole: its files, none aside, no new file,
  // its record, and the records that lead to it.
  EXPECT_EQ(FilesBelow(Host(kTarget)), before);
  EXPECT_EQ(ReadHostText(Host(std::string(kTarget) + "\\vr.mnu")), "the earlier menu");
  EXPECT_EQ(ReadHostText(Host(std::string(kTarget) + "\\vr_setup.dat")), record_before);
  EXPECT_EQ(InstallPathValue(), "C:\\Earlier");
  // The Windows folder's vr.ini still names the target, written by the earlier installation and
  // left by the undo.
  EXPECT_EQ(Ini("vr.ini", "MainForm", "Path"), kTarget);
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Velmora.lnk")));

  // Velmora closed, the same page installs.
  Key(kVkReturn);
  EXPECT_EQ(PageState, 3);
  // The retry replaced the earlier menu with the archive's one.
  EXPECT_EQ(ReadHostText(Host(std::string(kTarget) + "\\vr.mnu")), "[Menu]\nCount=0\n");
}

TEST_F(RecordTest, AFailedRunIntoANewFolderLeavesNothingBehind) {
  // file10 comes from i = 10, even, so it is help/sub/file10.txt. Its wrong CRC fails the run
  // after the target folder was begun.
  WriteDataRes(12, {"help/sub/file10.txt"});
  StartWizard();
  InstallByKeyboard(kTarget);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(fs::exists(Host(kTarget)));
  EXPECT_FALSE(fs::exists(Host(kLinks)));
  EXPECT_FALSE(fs::exists(Host("C:\\Windows\\vr.ini")));
  // The library in the system folder stays: another program may use it.
  EXPECT_TRUE(fs::exists(Host("C:\\Windows\\System32\\Unrar.dll")));
}

TEST_F(RecordTest, TheUninstallRemovesWhatWasRecordedAndLeavesTheUsersFiles) {
  InstallInto(kTarget);
  WriteHostText(Host(std::string(kTarget) + "\\lang\\mine.txt"), "the user's own");
  StartWizard();
  // The user's file keeps lang and the target folder. Deleting each fails, deepest first, and the
  // final box reports errors.
  Form1->Button7Click();
  std::vector<std::string> expected = {"You really want to delete Velmora ?",
                                       "Cannot delete folder " + std::string(kTarget) + "\\lang",
                                       "Cannot delete folder " + std::string(kTarget),
                                       "Uninstalation is completed. During removal there were errors!"};
  EXPECT_EQ(view->BoxTexts(), expected);
  EXPECT_EQ(FilesBelow(Host(kTarget)), (std::vector<std::string>{"lang", "lang/mine.txt"}));
  EXPECT_FALSE(fs::exists(Host(kLinks)));
  EXPECT_FALSE(fs::exists(Host("C:\\Windows\\vr.ini")));

  // Without the user's file, everything goes.
  fs::remove_all(Host(kTarget));
  // The start-up at 428 moved the current folder to C:\, so InstallInto's wizard would not find
  // data.res otherwise.
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  InstallInto(kTarget);
  StartWizard();
  Form1->Button7Click();
  EXPECT_EQ(view->BoxTexts(),
            (std::vector<std::string>{"You really want to delete Velmora ?", "Velmora is successfully removed!"}));
  EXPECT_FALSE(fs::exists(Host(kTarget)));
  EXPECT_FALSE(fs::exists(Host(kLinks)));
}

TEST_F(RecordTest, TheAppsAndFeaturesEntryIsWrittenWithTheInstallationAndRemovedWithIt) {
  SwitchEntryOn();
  InstallInto(kTarget);
  const std::string t = kTarget;
  EXPECT_EQ(ReadHostText(Host(t + "\\vr_setup.exe")), "the setup program");
  win::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey(std::string("\\") + kUninstallKey, false));
  EXPECT_EQ(registry.ReadString("DisplayName"), "Velmora");
  EXPECT_EQ(registry.ReadString("DisplayVersion"), "1.41");
  EXPECT_EQ(registry.ReadString("DisplayIcon"), t + "\\vr.exe");
  EXPECT_EQ(registry.ReadString("InstallLocation"), t);
  EXPECT_EQ(registry.ReadString("UninstallString"), "\"" + t + "\\vr_setup.exe\" /uninstall");
  EXPECT_EQ(registry.ReadString("QuietUninstallString"), "\"" + t + "\\vr_setup.exe\" /uninstall /S");
  EXPECT_EQ(registry.ReadInteger("NoModify"), 1u);
  EXPECT_EQ(registry.ReadInteger("NoRepair"), 1u);
  // The size of what the run wrote, rounded up to whole KB.
  std::uintmax_t bytes = 0;
  // Every recorded file except the target's vr.ini is summed; for example 1025 bytes gives (1025 +
  // 1023) / 1024 = 2 KB.
  for (const RecordItem& item : ReadRecord(t + "\\vr_setup.dat"))
    if (item.kind == RecordKind::File && item.path != t + "\\vr.ini") bytes += fs::file_size(Host(item.path));
  EXPECT_EQ(registry.ReadInteger("EstimatedSize"), static_cast<win::DWORD>((bytes + 1023) / 1024));
  registry.CloseKey();

  StartWizard();
  Form1->Button7Click();
  EXPECT_EQ(view->BoxTexts(),
            (std::vector<std::string>{"You really want to delete Velmora ?", "Velmora is successfully removed!"}));
  // After the uninstall the same registry object fails to open the key, so the entry went with the
  // installation.
  EXPECT_FALSE(registry.OpenKey(std::string("\\") + kUninstallKey, false));
  EXPECT_FALSE(fs::exists(Host(kTarget)));
}

TEST_F(RecordTest, AFailedRunWritesNoEntry) {
  SwitchEntryOn();
  // readme.txt is the third archive entry. Its wrong CRC fails the run, so no entry is written and
  // the new folder is removed.
  WriteDataRes(12, {"readme.txt"});
  StartWizard();
  InstallByKeyboard(kTarget);
  ASSERT_EQ(Boxes().size(), 1u);
  win::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(registry.OpenKey(std::string("\\") + kUninstallKey, false));
  EXPECT_FALSE(fs::exists(Host(kTarget)));
}

}  // namespace
}  // namespace setup::testing
