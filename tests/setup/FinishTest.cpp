// The scheme page and the finish page: which scheme is written, a settings
// file that cannot be written, and the launch of the product.
#include "setup/Folders.h"
#include "tests/setup/WizardFixture.h"
#include "tests/support/WaitFor.h"

namespace setup::testing {
namespace {

using enum Control;

const char kTarget[] = "C:\\Program Files\\Velmora";
constexpr Control kBoxes[] = {Check1, Check2, Check3, Check4, Check5};

class FinishTest : public WizardTest {
 protected:
  void ReachSchemePage(const std::string& target = kTarget) {
    StartWizard();
    InstallByKeyboard(target);
    ASSERT_EQ(PageState, 3);
  }
  std::string WrittenScheme(const std::string& target = kTarget) {
    return Ini(target + "\\vr.ini", "Global", "Init_scheme");
  }
};

TEST_F(FinishTest, TheMouseChecksExactlyTheChosenOption) {
  ReachSchemePage();
  Click(Check3);  // a click on a box
  for (int i = 0; i < 5; ++i) EXPECT_EQ(view->Checked(kBoxes[i]), i == 2) << i;
  Click(Check3);  // clicking the checked box again keeps it checked
  EXPECT_TRUE(view->Checked(Check3));
  Click(Cap4);  // a click on a caption
  for (int i = 0; i < 5; ++i) EXPECT_EQ(view->Checked(kBoxes[i]), i == 3) << i;
  Click(RxSpeedButton8);
  EXPECT_EQ(WrittenScheme(), "4");
}

TEST_F(FinishTest, WithTheKeyboardTheHighestCheckedOptionWins) {
  struct Row {
    std::vector<int> toggled;  // boxes toggled with the space bar, 1-based
    const char* written;
  };
  for (const Row& row : std::vector<Row>{{{}, "5"}, {{2, 4}, "5"}, {{5, 2, 4}, "4"}, {{5, 1}, "1"}, {{5}, "5"}}) {
    ReachSchemePage();
    for (int option : row.toggled) {
      view->SetFocus(kBoxes[option - 1]);
      Key(kVkSpace);
    }
    Key(kVkReturn);
    ASSERT_EQ(PageState, 1000);
    EXPECT_EQ(WrittenScheme(), row.written) << "row ending in " << row.written;
    EndWizard();
    fs::remove(Host(std::string(kTarget) + "\\vr.ini"));
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

TEST_F(FinishTest, OtherKeysOfAnExistingSettingsFileStay) {
  WriteHostText(Host(std::string(kTarget) + "\\vr.ini"), "[Global]\nLanguage=polski\nInit_scheme=3\n[View]\nIcons=1\n");
  ReachSchemePage();
  Key(kVkReturn);
  EXPECT_EQ(WrittenScheme(), "5");
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Language"), "polski");
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "View", "Icons"), "1");
}

TEST_F(FinishTest, AnUnwritableSettingsFileShowsTheErrorAndTheFinishPageStaysUsable) {
  ReachSchemePage();
  // A folder in the settings file's place cannot be written, whoever runs
  // the test.
  fs::create_directory(Host(std::string(kTarget) + "\\vr.ini"));
  Key(kVkReturn);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Unable to write to " + std::string(kTarget) + "\\vr.ini.");
  EXPECT_EQ(Boxes()[0].title, "Velmora Setup");
  EXPECT_EQ(PageState, 1000);
  EXPECT_TRUE(view->Visible(RxSpeedButton6));
  Key(kVkR);
  EXPECT_FALSE(view->Checked(CheckBox1));
  Click(RxSpeedButton6);
  EXPECT_TRUE(WindowClosed());
}

// Waits for the started product to leave its mark.
bool LaunchedIn(const fs::path& folder) {
  return orv::testing::WaitFor([&] { return fs::exists(folder / "launched.txt"); });
}

TEST_F(FinishTest, OkStartsTheProductFromItsFolderEvenWhenThePathIsLong) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the test product is a shell script");
  // 80 characters and more would not fit a fixed 80-byte buffer.
  for (const std::string& target : {std::string(kTarget),
                                    std::string("C:\\") + std::string(60, 'p') + "\\Velmora installed here for a long path"}) {
    ASSERT_GE(target.size() >= 80, target != kTarget);
    if (target != kTarget) fs::create_directories(Host(FolderPart(target)));
    ReachSchemePage(target);
    fs::permissions(Host(target + "\\vr.exe"), fs::perms::owner_exec, fs::perm_options::add);
    Key(kVkReturn);
    ASSERT_EQ(PageState, 1000);
    Key(kVkReturn);
    EXPECT_TRUE(WindowClosed());
    EXPECT_TRUE(LaunchedIn(Host(target))) << target;
    EndWizard();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

}  // namespace
}  // namespace setup::testing
