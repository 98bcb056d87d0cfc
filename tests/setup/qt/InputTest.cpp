// Input through the Qt view: clicks and accelerators reach the handlers the
// table binds, keys pass the key preview before the focused control, a
// disabled control refuses its click, and the browse round trip.
#include <functional>
#include <utility>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "tests/setup/qt/QtWizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

// Answers the folder dialog as a user would: once it is up and its file name
// box has the focus (the dialog moves the focus there when it is shown, at a
// moment that differs between builds), `answer` gets both. A dialog that
// never gets there is rejected, which fails the test instead of hanging it.
class FolderDialogAnswer {
 public:
  explicit FolderDialogAnswer(std::function<void(QFileDialog&, QLineEdit&)> answer)
      : answer_(std::move(answer)), give_up_(std::chrono::milliseconds(orv::testing::kPatience)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start(20);
  }

 private:
  void Poll() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name_box || !name_box->hasFocus()) {
      if (give_up_.hasExpired()) dialog->reject();
      return;
    }
    poll_.stop();
    answer_(*dialog, *name_box);
  }

  std::function<void(QFileDialog&, QLineEdit&)> answer_;
  QDeadlineTimer give_up_;
  QTimer poll_;
};

TEST_F(QtWizardTest, ReadmeViewAndBack) {
  StartWizard();
  // The accelerator of "&Readme".
  Key(Qt::Key_R, Qt::AltModifier);
  // An accelerator clicks the button the way Qt animates it, a moment later.
  ASSERT_TRUE(QTest::qWaitFor([this] { return W(RxLabel4)->isVisible(); }, orv::testing::kPatienceMs));
  EXPECT_FALSE(W(RxLabel1)->isVisible());
  EXPECT_TRUE(W(RxSpeedButton7)->isVisible());
  EXPECT_EQ(window->Text(Label8), "               Readme");
  Click(RxSpeedButton7);
  EXPECT_FALSE(W(RxLabel4)->isVisible());
  EXPECT_TRUE(W(RxSpeedButton1)->isVisible());
  EXPECT_EQ(window->Text(Label8), "Installation Velmora");
}

TEST_F(QtWizardTest, EnterWhileTheReadmeIsShownGoesToTheFolderPage) {
  StartWizard();
  Click(RxSpeedButton2);
  Key(Qt::Key_Return);
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(W(Edit1)->isVisible());
  EXPECT_EQ(window->Text(Edit1), "C:\\Program Files\\Velmora");
  EXPECT_TRUE(W(Edit1)->hasFocus());
}

TEST_F(QtWizardTest, TheBrowseDialogSpeaksHostFoldersAndTheFieldWindowsPaths) {
  fs::create_directories(Host("C:\\Games\\Velmora"));
  StartWizard();
  Key(Qt::Key_Return);
  // Notes where the dialog started, types the host folder of
  // C:\Games\Velmora into its name box and accepts.
  QString started_at;
  FolderDialogAnswer answer([&](QFileDialog& dialog, QLineEdit& name_box) {
    started_at = dialog.directory().absolutePath();
    name_box.setText(QString::fromStdString(Host("C:\\Games\\Velmora").string()));
    static_cast<QDialog&>(dialog).accept();
  });
  Click(RxSpeedButton4);
  // The field's folder does not exist yet: the dialog opens at its nearest
  // existing parent.
  EXPECT_EQ(started_at.toStdString(), Host("C:\\Program Files").string());
  EXPECT_EQ(window->Text(Edit1), "C:\\Games\\Velmora");

  // The field's glyph opens it too; cancelled, the field keeps its text.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&cancel] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      cancel.stop();
      dialog->reject();
    }
  });
  cancel.start(20);
  As<QLineEdit>(Edit1)->findChild<QAction*>(QStringLiteral("BrowseGlyph"))->trigger();
  EXPECT_EQ(window->Text(Edit1), "C:\\Games\\Velmora");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(QtWizardTest, OkAtTheFolderTheDialogOpenedAtLeavesTheFieldAsItWas) {
  // The field's folder does not exist, so the dialog opens at C:\Program
  // Files; OK there must not put the product's files loose in it.
  StartWizard();
  Key(Qt::Key_Return);
  bool answered = false;
  FolderDialogAnswer answer([&](QFileDialog& dialog, QLineEdit& name_box) {
    answered = dialog.directory().absolutePath().toStdString() == Host("C:\\Program Files").string();
    name_box.clear();
    static_cast<QDialog&>(dialog).accept();
  });
  Click(RxSpeedButton4);
  EXPECT_TRUE(answered);
  EXPECT_EQ(window->Text(Edit1), "C:\\Program Files\\Velmora");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(QtWizardTest, EscapeAndTheCancelButtonsEndTheWizard) {
  struct Row {
    const char* how;
    std::function<void(QtWizardTest&)> reach;
    std::function<void(QtWizardTest&)> end;
  };
  const std::vector<Row> rows = {
      {"Escape on the welcome page", [](QtWizardTest&) {}, [](QtWizardTest& t) { t.Key(Qt::Key_Escape); }},
      {"Cancel on the welcome page", [](QtWizardTest&) {}, [](QtWizardTest& t) { t.Click(RxSpeedButton3); }},
      {"Escape in the folder field", [](QtWizardTest& t) { t.Key(Qt::Key_Return); },
       [](QtWizardTest& t) { t.Key(Qt::Key_Escape); }},
      {"Cancel on the folder page", [](QtWizardTest& t) { t.Key(Qt::Key_Return); },
       [](QtWizardTest& t) { t.Click(VB2); }},
  };
  for (const Row& row : rows) {
    StartWizard();
    row.reach(*this);
    ASSERT_FALSE(WindowClosed()) << row.how;
    row.end(*this);
    EXPECT_TRUE(WindowClosed()) << row.how;
  }
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(QtWizardTest, RTogglesTheRunChoiceOnlyOnTheFinishPage) {
  StartWizard();
  Key(Qt::Key_Return);
  // On the folder page R is an ordinary letter for the folder field.
  auto* field = As<QLineEdit>(Edit1);
  field->setText("C:\\Velmo");
  field->end(false);
  Key(Qt::Key_R);
  EXPECT_EQ(field->text(), "C:\\Velmor");
  EXPECT_TRUE(window->Checked(CheckBox1));
  field->setText("C:\\Program Files\\Velmora");
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 3);
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 1000);
  Key(Qt::Key_R);
  EXPECT_FALSE(window->Checked(CheckBox1));
  QTest::keyClick(window, Qt::Key_R, Qt::ShiftModifier);
  EXPECT_TRUE(window->Checked(CheckBox1));
  // A click on the caption inverts it as well.
  Click(RxLabel6);
  EXPECT_FALSE(window->Checked(CheckBox1));
}

TEST_F(QtWizardTest, AWholeInstallationByMouse) {
  StartWizard();
  Click(RxSpeedButton1);
  Click(VB1);
  ASSERT_EQ(PageState, 3);
  Click(Cap2);
  Click(RxSpeedButton8);
  ASSERT_EQ(PageState, 1000);
  EXPECT_EQ(Ini("C:\\Program Files\\Velmora\\vr.ini", "Global", "Init_scheme"), "2");
  EXPECT_TRUE(W(Image1)->isVisible());
  EXPECT_EQ(W(Image1)->pos(), QPoint(165, 65));
  Click(CheckBox1);
  EXPECT_FALSE(window->Checked(CheckBox1));
  Click(RxSpeedButton6);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(QtWizardTest, AClickOnABoxLeavesExactlyItChecked) {
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  const Control boxes[] = {Check1, Check2, Check3, Check4, Check5};
  // The toolkit toggles the box on release, and the mouse-up handler has the
  // last word: clicking the checked box again keeps it checked.
  for (int click = 0; click < 2; ++click) {
    Click(Check3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(window->Checked(boxes[i]), i == 2) << click << " " << i;
  }
  // The space bar toggles the focused box alone.
  W(Check1)->setFocus();
  Key(Qt::Key_Space);
  EXPECT_TRUE(window->Checked(Check1) && window->Checked(Check3));
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 1000);
  EXPECT_EQ(Ini("C:\\Program Files\\Velmora\\vr.ini", "Global", "Init_scheme"), "3");
}

TEST_F(QtWizardTest, ADisabledButtonRefusesItsClick) {
  StartWizard();
  Key(Qt::Key_Return);
  window->SetText(Edit1, "");
  Key(Qt::Key_Return);  // an empty folder: the page stays, disabled
  ASSERT_FALSE(W(VB2)->isEnabled());
  Click(VB2);
  EXPECT_FALSE(WindowClosed());
  Click(VB1);
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(dialogs.empty());
}

}  // namespace
}  // namespace setup::testing
