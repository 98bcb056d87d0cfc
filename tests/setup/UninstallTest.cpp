// The uninstall operation, called directly as a control bound to it would:
// every message in its order, with the answers that steer it.
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

const char kProduct[] = "C:\\Apps\\Velmora";
const char* const kPrograms = kStartMenuPrograms;

class UninstallTest : public WizardTest {
 protected:
  // An installed copy as the installation run leaves it, plus run_vr.exe in
  // the Start-menu folder.
  void Install() {
    for (const char* name : {"vr.exe", "vr.mnu", "readme.txt"}) WriteHostText(Host(std::string(kProduct) + "\\" + name), name);
    ASSERT_TRUE(win::WritePrivateProfileStringA("MainForm", "Path", kProduct, "vr.ini"));
    WriteHostText(Host(std::string(kPrograms) + "\\Velmora\\run_vr.exe"), "runner");
  }

  struct Box {
    std::string text;
    std::string title;
    std::vector<DialogButton> buttons;
  };
  void ExpectBoxes(const std::vector<Box>& expected) {
    ASSERT_EQ(Boxes().size(), expected.size()) << ::testing::PrintToString(view->BoxTexts());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(Boxes()[i].text, expected[i].text) << i;
      EXPECT_EQ(Boxes()[i].title, expected[i].title) << i;
      EXPECT_EQ(Boxes()[i].buttons, expected[i].buttons) << i;
    }
  }
};

const std::vector<DialogButton> kYes = {DialogButton::Yes};
const std::vector<DialogButton> kYesNo = {DialogButton::Yes, DialogButton::No};
const std::vector<DialogButton> kOk = {DialogButton::OK};

TEST_F(UninstallTest, NothingInstalledWarnsFirstAndDeletesNothing) {
  WriteHostText(Host(std::string(kPrograms) + "\\Velmora\\run_vr.exe"), "runner");
  StartWizard();
  Form1->Button7Click();
  ExpectBoxes({{"Velmora is not yet installed!", "Warning", kYes}});
  EXPECT_TRUE(fs::exists(Host(std::string(kPrograms) + "\\Velmora\\run_vr.exe")));
  EXPECT_FALSE(WindowClosed());
}

TEST_F(UninstallTest, NoAtTheQuestionEndsIt) {
  Install();
  StartWizard();
  view->answers = {DialogButton::No};
  Form1->Button7Click();
  ExpectBoxes({{"You really want to delete Velmora ?", "Warning", kYesNo}});
  EXPECT_TRUE(fs::exists(Host(std::string(kProduct) + "\\vr.exe")));
  EXPECT_FALSE(WindowClosed());
}

TEST_F(UninstallTest, AMissingOrEmptyPathIsReportedAsNotFound) {
  for (const std::string& path : {std::string(""), std::string("C:\\Gone")}) {
    ASSERT_TRUE(win::WritePrivateProfileStringA("MainForm", "Path", path.c_str(), "vr.ini"));
    StartWizard();
    Form1->Button7Click();
    ExpectBoxes({{"You really want to delete Velmora ?", "Warning", kYesNo},
                 {"Folder " + path + " with Velmora not find", "Error", kOk}});
    EXPECT_FALSE(WindowClosed());
  }
}

TEST_F(UninstallTest, ACleanRemoval) {
  Install();
  StartWizard();
  Form1->Button7Click();
  ExpectBoxes({{"You really want to delete Velmora ?", "Warning", kYesNo},
               {"Velmora is successfully removed!", "Velmora Setup", kOk}});
  EXPECT_FALSE(fs::exists(Host(kProduct)));
  EXPECT_FALSE(fs::exists(Host("C:\\Windows\\vr.ini")));
  EXPECT_FALSE(fs::exists(Host(std::string(kPrograms) + "\\Velmora")));
  EXPECT_EQ(view->Caption(), kPrograms);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(UninstallTest, EveryFailureIsReportedAndTheRemovalGoesOn) {
  Install();
  for (const char* name : {"vr.exe", "vr.mnu", "readme.txt"}) fs::remove(Host(std::string(kProduct) + "\\" + name));
  WriteHostText(Host(std::string(kProduct) + "\\other.txt"), "keeps the folder");
  fs::remove(Host(std::string(kPrograms) + "\\Velmora\\run_vr.exe"));
  // The setup record vanishes while the folder failure is on screen, so its
  // own deletion fails next.
  const fs::path record = Host("C:\\Windows\\vr.ini");
  StartWizard();
  view->on_box = [&](const DialogRequest& request) {
    if (request.text.rfind("Cannot delete folder", 0) == 0) fs::remove(record);
  };
  Form1->Button7Click();
  ExpectBoxes({{"You really want to delete Velmora ?", "Warning", kYesNo},
               {"Cannot delete file vr.exe", "Error", kOk},
               {"Cannot delete file vr.mnu", "Error", kOk},
               {"Cannot delete file readme.txt", "Error", kOk},
               {"Cannot delete folder " + std::string(kProduct), "Error", kOk},
               {"Cannot delete file vr.ini", "Error", kOk},
               {"Cannot delete file run_vr.exe", "Error", kOk},
               {"Uninstalation is completed. During removal there were errors!", "Velmora Setup", kOk}});
  EXPECT_TRUE(WindowClosed());
}

TEST_F(UninstallTest, AMissingStartMenuFolderIsAnError) {
  Install();
  StartWizard();
  ProgramsDir = "C:\\No Start Menu";
  Form1->Button7Click();
  ExpectBoxes({{"You really want to delete Velmora ?", "Warning", kYesNo},
               {"Folder C:\\No Start Menu with link not find", "Error", kOk},
               {"Uninstalation is completed. During removal there were errors!", "Velmora Setup", kOk}});
  EXPECT_FALSE(fs::exists(Host(kProduct)));
  EXPECT_TRUE(fs::exists(Host(std::string(kPrograms) + "\\Velmora\\run_vr.exe")));
}

TEST_F(UninstallTest, AnInstallationWithoutARecordLosesItsLinksToo) {
  // An installation made before the setup kept a record: its two links go
  // with the rest, so their folder can go as well.
  Install();
  WriteHostText(Host(std::string(kPrograms) + "\\Velmora\\Velmora.lnk"), "link");
  WriteHostText(Host(std::string(kPrograms) + "\\Velmora\\Readme.lnk"), "link");
  StartWizard();
  Form1->Button7Click();
  ExpectBoxes({{"You really want to delete Velmora ?", "Warning", kYesNo},
               {"Velmora is successfully removed!", "Velmora Setup", kOk}});
  EXPECT_FALSE(fs::exists(Host(std::string(kPrograms) + "\\Velmora")));
  EXPECT_FALSE(fs::exists(Host(kProduct)));
}

}  // namespace
}  // namespace setup::testing
