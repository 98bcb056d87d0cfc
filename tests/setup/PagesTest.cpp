// Start-up, the welcome page and readme view, the folder page and its browse
// button, the keyboard rules and the folder dialog's hold on the current
// folder.
#include "platform/Exceptions.h"
#include "setup/Dialogs.h"
#include "setup/Folders.h"
#include "setup/change.h"
#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

TEST_F(WizardTest, StartUpTakesStartDirBeforeTheFolderDialogMovesToDriveC) {
  StartWizard();
  EXPECT_EQ(StartDir, "C:\\Setup\\");
  EXPECT_EQ(CurrentFolder(), "C:\\");
  EXPECT_EQ(Form2->DLB1.Directory(), "C:\\");
  EXPECT_EQ(ProgramsDir, kStartMenuPrograms);
  EXPECT_EQ(PageState, 1);
  EXPECT_EQ(ApplicationTitle(), "Velmora Setup");
  EXPECT_EQ(view->Caption(), "Velmora v1.41");
  // The welcome page fills the window; the other page waits hidden.
  EXPECT_TRUE(view->Visible(Panel4));
  EXPECT_EQ((*view)[Panel4].width, 355);
  EXPECT_FALSE(view->Visible(Panel2));
  EXPECT_TRUE(view->Visible(RxLabel1) && view->Visible(RxSpeedButton1));
  EXPECT_FALSE(view->Visible(RxLabel4) || view->Visible(RxSpeedButton7));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(WizardTest, ADriveRootAsStartFolderGetsNoSecondBackslash) {
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\"));
  StartWizard();
  EXPECT_EQ(StartDir, "C:\\");
}

TEST_F(WizardTest, ReadmeViewAndBack) {
  StartWizard();
  Click(RxSpeedButton2);
  EXPECT_TRUE(view->Visible(RxLabel4));
  EXPECT_FALSE(view->Visible(RxLabel1));
  for (Control hidden : {RxSpeedButton1, RxSpeedButton2, RxSpeedButton3}) EXPECT_FALSE(view->Visible(hidden));
  EXPECT_TRUE(view->Visible(RxSpeedButton7));
  EXPECT_EQ(view->Text(Label8), "               Readme");
  EXPECT_EQ(PageState, 1);

  Click(RxSpeedButton7);
  EXPECT_FALSE(view->Visible(RxLabel4));
  EXPECT_TRUE(view->Visible(RxLabel1));
  for (Control shown : {RxSpeedButton1, RxSpeedButton2, RxSpeedButton3}) EXPECT_TRUE(view->Visible(shown));
  EXPECT_FALSE(view->Visible(RxSpeedButton7));
  EXPECT_EQ(view->Text(Label8), Spec(Label8).Caption);
}

TEST_F(WizardTest, EnterWhileTheReadmeIsShownGoesToTheFolderPage) {
  StartWizard();
  Click(RxSpeedButton2);
  Key(kVkReturn);
  EXPECT_EQ(PageState, 2);
  EXPECT_FALSE(view->Visible(Panel4));
  EXPECT_TRUE(view->Visible(Panel2));
  // The page is its design size less 3 and 1, and the picture moved onto it.
  EXPECT_EQ((*view)[Panel2].width, 352);
  EXPECT_EQ((*view)[Panel2].height, 242);
  EXPECT_EQ((*view)[Image2].parent, Panel2);
  EXPECT_TRUE(view->Visible(Image2));
  EXPECT_EQ((*view)[Image2].width, 350);
  struct Placed {
    Control id;
    int left, top;
  };
  for (const Placed& p : {Placed{PageFrame, 16, 24}, Placed{Label1, 70, 160}, Placed{Label7, 32, 40},
                          Placed{VB1, 102, 200}, Placed{VB2, 186, 200}, Placed{RxSpeedButton4, 232, 96},
                          Placed{Edit1, 32, 64}}) {
    EXPECT_TRUE(view->Visible(p.id)) << Spec(p.id).Name;
    EXPECT_EQ((*view)[p.id].left, p.left) << Spec(p.id).Name;
    EXPECT_EQ((*view)[p.id].top, p.top) << Spec(p.id).Name;
  }
  EXPECT_FALSE(view->Visible(G));
  EXPECT_EQ(view->Text(Edit1), "C:\\Program Files\\Velmora");
  EXPECT_EQ(view->Focused(), Edit1);
}

TEST_F(WizardTest, TheBrowseButtonOpensAtTheNearestFolderThereAndTakesTheChoice) {
  fs::create_directories(Host("C:\\Games\\Velmora"));
  StartWizard();
  Key(kVkReturn);
  // The field's folder is not made yet: the dialog opens at its parent.
  view->folder_choice = "C:\\Games\\Velmora";
  Click(RxSpeedButton4);
  EXPECT_EQ(view->browse_starts, std::vector<std::string>{"C:\\Program Files"});
  EXPECT_EQ(view->Text(Edit1), "C:\\Games\\Velmora");
  // The field's glyph opens the same dialog, at the field's folder now.
  view->folder_choice.reset();  // cancelled: the field keeps its text
  view->ClickBrowseGlyph();
  EXPECT_EQ(view->browse_starts.back(), "C:\\Games\\Velmora");
  EXPECT_EQ(view->Text(Edit1), "C:\\Games\\Velmora");
  // Nothing of the text is there: the dialog opens at C:\.
  for (const char* text : {"Q:\\Velmora", "", "Velmora"}) {
    view->Type(Edit1, text);
    Click(RxSpeedButton4);
    EXPECT_EQ(view->browse_starts.back(), "C:\\") << text;
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(WizardTest, TheLastInstallPathBecomesTheDefaultFolderUnlessEmpty) {
  for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
           {"D:\\Apps\\Velmora", "D:\\Apps\\Velmora"}, {"", "C:\\Program Files\\Velmora"}}) {
    SetInstallPathValue(stored);
    StartWizard();
    Click(RxSpeedButton1);
    EXPECT_EQ(view->Text(Edit1), shown) << "stored: " << stored;
  }
}

TEST_F(WizardTest, EscapeEndsTheWizardOnEveryPage) {
  // Each row brings the wizard to a page, then Escape must close it without
  // writing the scheme or launching the product.
  struct Row {
    const char* page;
    std::function<void(WizardTest&)> reach;
  };
  const std::vector<Row> rows = {
      {"welcome", [](WizardTest&) {}},
      {"readme", [](WizardTest& t) { t.Click(RxSpeedButton2); }},
      {"folder", [](WizardTest& t) { t.Key(kVkReturn); }},
      {"scheme", [](WizardTest& t) { t.InstallByKeyboard(); }},
      {"finish",
       [](WizardTest& t) {
         t.InstallByKeyboard();
         t.Key(kVkReturn);
         // The scheme was written on the way; only the launch is at stake.
         fs::remove(t.Host("C:\\Program Files\\Velmora\\vr.ini"));
       }},
  };
  for (const Row& row : rows) {
    // Each wizard starts in the setup folder, where data.res is.
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
    StartWizard();
    row.reach(*this);
    ASSERT_FALSE(WindowClosed()) << row.page;
    Key(kVkEscape);
    EXPECT_TRUE(WindowClosed()) << row.page;
    EXPECT_FALSE(fs::exists(Host("C:\\Program Files\\Velmora\\vr.ini"))) << row.page;
    EXPECT_FALSE(fs::exists(Host("C:\\Program Files\\Velmora\\launched.txt"))) << row.page;
    EXPECT_TRUE(Boxes().empty()) << row.page;
  }
}

TEST_F(WizardTest, RTogglesTheRunChoiceOnlyOnTheFinishPage) {
  StartWizard();
  Key(kVkR);
  EXPECT_TRUE(view->Checked(CheckBox1));
  Key(kVkReturn);
  // On the folder page R is an ordinary letter for the folder field.
  view->Type(Edit1, "C:\\Velmo");
  Key(kVkR);
  EXPECT_EQ(view->Text(Edit1), "C:\\Velmor");
  EXPECT_TRUE(view->Checked(CheckBox1));
  view->Type(Edit1, "C:\\Program Files\\Velmora");
  Key(kVkReturn);
  ASSERT_EQ(PageState, 3);
  Key(kVkR);
  EXPECT_TRUE(view->Checked(CheckBox1));
  Key(kVkReturn);
  ASSERT_EQ(PageState, 1000);
  Key(kVkR);
  EXPECT_FALSE(view->Checked(CheckBox1));
  Key(kVkR);
  EXPECT_TRUE(view->Checked(CheckBox1));
  // A click on the caption inverts it as well.
  Click(RxLabel6);
  EXPECT_FALSE(view->Checked(CheckBox1));
}

TEST_F(WizardTest, OnlyEnterAndEscapeAreUsedUpByTheKeyboardRules) {
  StartWizard();
  for (int key : {kVkR, kVkSpace, kVkTab, int{'A'}}) EXPECT_FALSE(Form1->PreviewKey(key)) << key;
  EXPECT_TRUE(Form1->PreviewKey(kVkReturn));
  EXPECT_EQ(PageState, 2);
  // A failing handler started by Enter still uses the key up, and shows why.
  view->Type(Edit1, "C:\\New\\Deeper\\Velmora");
  EXPECT_TRUE(Form1->PreviewKey(kVkReturn));
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_TRUE(Form1->PreviewKey(kVkEscape));
  EXPECT_TRUE(WindowClosed());
}

TEST_F(WizardTest, TheFolderListChangesTheCurrentFolderAndRefusesAMissingOne) {
  StartWizard();
  fs::create_directories(Host("C:\\Data\\Sub"));
  // The folder is kept as it was named, as Windows keeps a current
  // directory.
  Form2->DLB1.SetDirectory("c:\\data");
  EXPECT_EQ(CurrentFolder(), "C:\\data");
  Form2->DLB1.SetDirectory("");
  EXPECT_EQ(CurrentFolder(), "C:\\data");
  Form2->DLB1.SetDirectory("C:\\DATA");  // the folder it shows: nothing changes
  EXPECT_EQ(Form2->DLB1.Directory(), "C:\\data");
  EXPECT_THROW(Form2->DLB1.SetDirectory("C:\\Nowhere"), win::EInOutError);
  EXPECT_EQ(CurrentFolder(), "C:\\data");
  // OK copies the folder into the folder field and closes the dialog.
  int closed = 0;
  Form2->OnClose = [&closed] { ++closed; };
  Form2->Button1Click();
  EXPECT_EQ(view->Text(Edit1), "C:\\data");
  EXPECT_EQ(closed, 1);
}

TEST_F(WizardTest, TheFolderListShowsTheWayDownAndTheFoldersBelow) {
  fs::create_directories(Host("C:\\Data\\Beta"));
  fs::create_directories(Host("C:\\Data\\alpha"));
  WriteHostText(Host("C:\\Data\\file.txt"), "not a folder");
  StartWizard();
  Form2->DLB1.SetDirectory("C:\\Data");
  std::vector<std::string> shown;
  for (const TDirectoryListBox::Item& item : Form2->DLB1.Items())
    shown.push_back(std::string(static_cast<std::size_t>(item.level), ' ') + item.name + " " + item.path);
  // Sorted by name as the host stores them: capitals first.
  EXPECT_EQ(shown, (std::vector<std::string>{"C:\\ C:\\", " Data C:\\Data", "  Beta C:\\Data\\Beta",
                                             "  alpha C:\\Data\\alpha"}));
  bool has_c = false;
  for (const TDriveComboBox::Item& drive : Form2->DriveComboBox1.Items()) has_c |= drive.text == "C:";
  EXPECT_TRUE(has_c);
}

TEST(FolderPathsTest, FolderPartAndLastComponent) {
  struct Row {
    const char* path;
    const char* folder;
    const char* last;
  };
  for (const Row& row : std::vector<Row>{{"C:\\Program Files\\Velmora", "C:\\Program Files", "Velmora"},
                                         {"C:\\Velmora", "C:\\", "Velmora"},
                                         {"C:\\Velmora\\", "C:\\Velmora", ""},
                                         {"C:\\", "C:\\", ""},
                                         {"C:Velmora", "C:", "Velmora"},
                                         {"Velmora", "", "Velmora"},
                                         {"\\Velmora", "\\", "Velmora"}}) {
    EXPECT_EQ(FolderPart(row.path), row.folder) << row.path;
    EXPECT_EQ(LastComponent(row.path), row.last) << row.path;
  }
  EXPECT_EQ(WithTrailingBackslash("C:\\"), "C:\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\Setup"), "C:\\Setup\\");
}

}  // namespace
}  // namespace setup::testing
