// The installation run through the Qt view: the gauge as the run goes, the
// folder page's disabled look, the error box, and input that Qt delivers
// while the component lets it handle pending events.
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <cmath>

#include "setup/qt/Controls.h"
#include "tests/setup/qt/QtWizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

const std::string kLinks = std::string(kStartMenuPrograms) + "\\Velmora";

TEST_F(QtWizardTest, TheGaugeShowsTheCountOfDistinctNamesAsTheRunGoes) {
  // More files than the divisor: the gauge must stop at 100.
  WriteDataRes(85);
  StartWizard();
  std::vector<int> values;
  auto* gauge = As<QProgressBar>(G);
  QObject::connect(gauge, &QProgressBar::valueChanged, [&](int v) {
    values.push_back(v);
    EXPECT_TRUE(gauge->isVisible());
  });
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  EXPECT_FALSE(gauge->isVisible());
  std::vector<int> expected;
  for (int count = 1; count <= 85; ++count) {
    const int value = std::min(100, static_cast<int>(std::lround(count * 100.0 / kGaugeFullCount)));
    if (expected.empty() || expected.back() != value) expected.push_back(value);
  }
  EXPECT_EQ(values, expected);
}

TEST_F(QtWizardTest, TheFolderPageButtonsLookDisabledDuringTheRun) {
  StartWizard();
  Key(Qt::Key_Return);
  const std::vector<QWidget*> buttons = {W(VB1), W(VB2), W(RxSpeedButton4)};
  std::vector<QImage> enabled;
  std::vector<QImage> during;
  for (QWidget* b : buttons) enabled.push_back(b->grab().toImage());
  QObject::connect(As<QProgressBar>(G), &QProgressBar::valueChanged, [&] {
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
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText), QColor(0, 0, 0x80)) << name;
  }
}

TEST_F(QtWizardTest, AFailingRunShowsTheErrorBoxAndGivesThePageBack) {
  StartWizard();
  InstallByKeyboard("C:\\New\\Deeper\\Velmora");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Velmora Setup");
  EXPECT_EQ(dialogs[0].icon, DialogIcon::Error);
  EXPECT_EQ(dialogs[0].buttons, std::vector<DialogButton>{DialogButton::OK});
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(W(G)->isVisible());
  for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) EXPECT_TRUE(W(id)->isEnabled()) << Spec(id).Name;
  EXPECT_TRUE(W(Edit1)->hasFocus());
  // The program goes on running: Escape still ends it.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(WindowClosed());
}

TEST_F(QtWizardTest, EnterDuringTheExtractionStartsNoSecondRun) {
  StartWizard();
  Key(Qt::Key_Return);
  // Delivered when the component first lets Qt handle pending events.
  QCoreApplication::postEvent(W(Edit1), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  QCoreApplication::postEvent(W(Edit1), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  Click(VB1);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, 12);  // one run's worth of names
  EXPECT_FALSE(Form1->Installing());
}

TEST_F(QtWizardTest, EscapeDuringTheExtractionClosesTheWindowAfterTheRunGoesOn) {
  StartWizard();
  Key(Qt::Key_Return);
  QCoreApplication::postEvent(W(Edit1), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  Click(VB1);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Readme.lnk")));
}

}  // namespace
}  // namespace setup::testing
