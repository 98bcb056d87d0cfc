// Start-up, the welcome page and readme view, the keyboard rules and the
// folder dialog's hold on the current folder.
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "tests/setup/WizardFixture.h"

namespace setup::testing {
namespace {

TEST_F(WizardTest, StartUpTakesStartDirBeforeTheFolderDialogMovesToDriveC) {
  StartWizard();
  EXPECT_EQ(StartDir, "C:\\Setup\\");
  EXPECT_EQ(CurrentFolder(), "C:\\");
  EXPECT_EQ(Form2->DLB1->Directory(), "C:\\");
  EXPECT_EQ(ProgramsDir, "C:\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(PageState, 1);
  EXPECT_EQ(ApplicationTitle(), "Velmora Setup");
  EXPECT_EQ(Form1->windowTitle(), "Velmora v1.41");
  EXPECT_EQ(Form1->size(), QSize(355, 243));
  // Controls carry their layout names.
  for (const char* name : {"Panel4", "Panel2", "Image2", "Label8", "RxLabel1", "RxLabel4", "RxSpeedButton1",
                           "Edit1", "VB1", "VB2", "G", "Check5", "Cap5", "RxSpeedButton8", "CheckBox1",
                           "RxLabel6", "RxSpeedButton6", "Image1"}) {
    EXPECT_NE(Form1->findChild<QWidget*>(name), nullptr) << name;
  }
}

TEST_F(WizardTest, ADriveRootAsStartFolderGetsNoSecondBackslash) {
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\"));
  StartWizard();
  EXPECT_EQ(StartDir, "C:\\");
}

TEST_F(WizardTest, ReadmeViewAndBack) {
  StartWizard();
  // The accelerator of "&Readme".
  QTest::keyClick(Form1, Qt::Key_R, Qt::AltModifier);
  // An accelerator clicks the button the way Qt animates it, a moment later.
  ASSERT_TRUE(QTest::qWaitFor([] { return Form1->RxLabel4->isVisible(); }, orv::testing::kPatienceMs));
  EXPECT_FALSE(Form1->RxLabel1->isVisible());
  EXPECT_FALSE(Form1->RxSpeedButton1->isVisible());
  EXPECT_TRUE(Form1->RxSpeedButton7->isVisible());
  EXPECT_EQ(Form1->Label8->text(), "               Readme");
  EXPECT_TRUE(Form1->RxLabel4->text().contains("Velmora"));
  Click(Form1->RxSpeedButton7);
  EXPECT_FALSE(Form1->RxLabel4->isVisible());
  EXPECT_TRUE(Form1->RxSpeedButton1->isVisible());
  EXPECT_EQ(Form1->Label8->text(), "Installation Velmora");
}

TEST_F(WizardTest, EnterWhileTheReadmeIsShownGoesToTheFolderPage) {
  StartWizard();
  Click(Form1->RxSpeedButton2);
  Key(Qt::Key_Return);
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(Form1->Edit1->isVisible());
  EXPECT_EQ(Form1->Edit1->text(), "C:\\Program Files\\Velmora");
  EXPECT_TRUE(Form1->Edit1->hasFocus());
  EXPECT_EQ(Form1->Panel2->size(), QSize(352, 242));
}

TEST_F(WizardTest, TheBrowseDialogSpeaksHostFoldersAndTheFieldWindowsPaths) {
  fs::create_directories(Host("C:\\Games\\Velmora"));
  StartWizard();
  Key(Qt::Key_Return);
  // Answers the folder dialog as a user would: once it is up and its file
  // name box has the focus (the dialog moves the focus there when it is
  // shown, at a moment that differs between builds), notes where it started,
  // types the host folder of C:\Games\Velmora into the box and accepts.
  QString started_at;
  QTimer poll;
  const QDeadlineTimer give_up(std::chrono::milliseconds(orv::testing::kPatience));
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name_box || !name_box->hasFocus()) {
      // A dialog that never gets there fails the test instead of hanging it.
      if (give_up.hasExpired()) dialog->reject();
      return;
    }
    poll.stop();
    started_at = dialog->directory().absolutePath();
    name_box->setText(QString::fromStdString(Host("C:\\Games\\Velmora").string()));
    static_cast<QDialog*>(dialog)->accept();
  });
  poll.start(20);
  Click(Form1->RxSpeedButton4);
  // The field's folder does not exist yet: the dialog opens at its nearest
  // existing parent.
  EXPECT_EQ(started_at.toStdString(), Host("C:\\Program Files").string());
  EXPECT_EQ(Form1->Edit1->text(), "C:\\Games\\Velmora");
}

TEST_F(WizardTest, TheLastInstallPathBecomesTheDefaultFolderUnlessEmpty) {
  for (const auto& [stored, shown] : std::vector<std::pair<std::string, std::string>>{
           {"D:\\Apps\\Velmora", "D:\\Apps\\Velmora"}, {"", "C:\\Program Files\\Velmora"}}) {
    SetInstallPathValue(stored);
    StartWizard();
    Click(Form1->RxSpeedButton1);
    EXPECT_EQ(Form1->Edit1->text().toStdString(), shown) << "stored: " << stored;
    DestroyForms();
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
      {"readme", [](WizardTest& t) { t.Click(Form1->RxSpeedButton2); }},
      {"folder", [](WizardTest& t) { t.Key(Qt::Key_Return); }},
      {"scheme", [](WizardTest& t) { t.InstallByKeyboard(); }},
      {"finish",
       [](WizardTest& t) {
         t.InstallByKeyboard();
         t.Key(Qt::Key_Return);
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
    Key(Qt::Key_Escape);
    EXPECT_TRUE(WindowClosed()) << row.page;
    EXPECT_FALSE(fs::exists(Host("C:\\Program Files\\Velmora\\vr.ini"))) << row.page;
    EXPECT_FALSE(fs::exists(Host("C:\\Program Files\\Velmora\\launched.txt"))) << row.page;
    DestroyForms();
  }
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(WizardTest, RTogglesTheRunChoiceOnlyOnTheFinishPage) {
  StartWizard();
  Key(Qt::Key_Return);
  // On the folder page R is an ordinary letter for the folder field.
  Form1->Edit1->setText("C:\\Velmo");
  Form1->Edit1->end(false);
  Key(Qt::Key_R);
  EXPECT_EQ(Form1->Edit1->text(), "C:\\Velmor");
  EXPECT_TRUE(Form1->CheckBox1->isChecked());
  Form1->Edit1->setText("C:\\Program Files\\Velmora");
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 3);
  Key(Qt::Key_R);
  EXPECT_TRUE(Form1->CheckBox1->isChecked());
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 1000);
  Key(Qt::Key_R);
  EXPECT_FALSE(Form1->CheckBox1->isChecked());
  QTest::keyClick(Form1, Qt::Key_R, Qt::ShiftModifier);
  EXPECT_TRUE(Form1->CheckBox1->isChecked());
  // A click on the caption inverts it as well.
  Click(Form1->RxLabel6);
  EXPECT_FALSE(Form1->CheckBox1->isChecked());
}

TEST_F(WizardTest, TheFolderListChangesTheCurrentFolderAndRefusesAMissingOne) {
  StartWizard();
  fs::create_directories(Host("C:\\Data\\Sub"));
  // The folder is kept as it was named, as Windows keeps a current
  // directory.
  Form2->DLB1->SetDirectory("c:\\data");
  EXPECT_EQ(CurrentFolder(), "C:\\data");
  Form2->DLB1->SetDirectory("");
  EXPECT_EQ(CurrentFolder(), "C:\\data");
  Form2->DLB1->SetDirectory("C:\\DATA");  // the folder it shows: nothing changes
  EXPECT_EQ(Form2->DLB1->Directory(), "C:\\data");
  EXPECT_THROW(Form2->DLB1->SetDirectory("C:\\Nowhere"), win::EInOutError);
  EXPECT_EQ(CurrentFolder(), "C:\\data");
  Form2->Button1Click();
  EXPECT_EQ(Form1->Edit1->text(), "C:\\data");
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
