// The scheme page and the finish page: which scheme is written, a settings
// file that cannot be written, and the launch of the product.
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

const char kTarget[] = "C:\\Program Files\\Velmora";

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
  const auto boxes = Form1->SchemeBoxes();
  Click(boxes[2]);  // a click on a box
  for (int i = 0; i < 5; ++i) EXPECT_EQ(boxes[i]->isChecked(), i == 2) << i;
  Click(boxes[2]);  // clicking the checked box again keeps it checked
  EXPECT_TRUE(boxes[2]->isChecked());
  Click(Form1->Cap4);  // a click on a caption
  for (int i = 0; i < 5; ++i) EXPECT_EQ(boxes[i]->isChecked(), i == 3) << i;
  Click(Form1->RxSpeedButton8);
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
      auto* box = Form1->SchemeBoxes()[option - 1];
      box->setFocus();
      Key(Qt::Key_Space);
    }
    Key(Qt::Key_Return);
    ASSERT_EQ(PageState, 1000);
    EXPECT_EQ(WrittenScheme(), row.written) << "row ending in " << row.written;
    DestroyForms();
    fs::remove(Host(std::string(kTarget) + "\\vr.ini"));
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

TEST_F(FinishTest, OtherKeysOfAnExistingSettingsFileStay) {
  WriteHostText(Host(std::string(kTarget) + "\\vr.ini"), "[Global]\nLanguage=polski\nInit_scheme=3\n[View]\nIcons=1\n");
  ReachSchemePage();
  Key(Qt::Key_Return);
  EXPECT_EQ(WrittenScheme(), "5");
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Language"), "polski");
  EXPECT_EQ(Ini(std::string(kTarget) + "\\vr.ini", "View", "Icons"), "1");
}

TEST_F(FinishTest, AnUnwritableSettingsFileShowsTheErrorAndTheFinishPageStaysUsable) {
  ReachSchemePage();
  // A folder in the settings file's place cannot be written, whoever runs
  // the test.
  fs::create_directory(Host(std::string(kTarget) + "\\vr.ini"));
  Key(Qt::Key_Return);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "Unable to write to " + std::string(kTarget) + "\\vr.ini.");
  EXPECT_EQ(dialogs[0].title, "Velmora Setup");
  EXPECT_EQ(PageState, 1000);
  EXPECT_TRUE(Form1->RxSpeedButton6->isVisible());
  Key(Qt::Key_R);
  EXPECT_FALSE(Form1->CheckBox1->isChecked());
  Click(Form1->RxSpeedButton6);
  EXPECT_TRUE(WindowClosed());
}

// Waits for the started product to leave its mark.
bool LaunchedIn(const fs::path& folder) {
  return orv::testing::WaitFor([&] { return fs::exists(folder / "launched.txt"); });
}

TEST_F(FinishTest, OkStartsTheProductFromItsFolderEvenWhenThePathIsLong) {
  // 80 characters and more would not fit a fixed 80-byte buffer.
  for (const std::string& target : {std::string(kTarget),
                                    std::string("C:\\") + std::string(60, 'p') + "\\Velmora installed here for a long path"}) {
    ASSERT_GE(target.size() >= 80, target != kTarget);
    if (target != kTarget) fs::create_directories(Host(FolderPart(target)));
    ReachSchemePage(target);
    fs::permissions(Host(target + "\\vr.exe"), fs::perms::owner_exec, fs::perm_options::add);
    Key(Qt::Key_Return);
    ASSERT_EQ(PageState, 1000);
    Key(Qt::Key_Return);
    EXPECT_TRUE(WindowClosed());
    EXPECT_TRUE(LaunchedIn(Host(target))) << target;
    DestroyForms();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

}  // namespace
}  // namespace setup::testing
