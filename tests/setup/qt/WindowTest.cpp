// The window as the table describes it, and the error box of the view's
// last line of defence.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

#include "setup/qt/Controls.h"
#include "tests/setup/qt/QtWizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

TEST_F(QtWizardTest, TheWindowIsBuiltFromTheTable) {
  StartWizard();
  EXPECT_EQ(window->objectName(), "Form1");
  EXPECT_EQ(window->windowTitle(), "Velmora v1.41");
  EXPECT_EQ(window->size(), QSize(355, 243));
  for (const TControlSpec& spec : Form1Layout()) {
    QWidget* w = W(spec.Id);
    ASSERT_NE(w, nullptr) << spec.Name;
    // Each widget carries its control's name, so tests and the design speak
    // the same words, and sits where the table puts it.
    EXPECT_EQ(w->objectName().toStdString(), spec.Name);
    EXPECT_EQ(window->findChild<QWidget*>(spec.Name), spec.Id == Window ? nullptr : w) << spec.Name;
    if (spec.Id == Window) continue;
    EXPECT_EQ(w->parentWidget(), W(spec.Parent)) << spec.Name;
    EXPECT_EQ(!w->isHidden(), spec.Visible) << spec.Name;
    if (spec.Align == TAlign::Client) continue;
    EXPECT_EQ(w->pos(), QPoint(spec.Left, spec.Top)) << spec.Name;
    if (!spec.AutoSize) {
      EXPECT_EQ(w->size(), QSize(spec.Width, spec.Height)) << spec.Name;
    }
  }
  // Kinds become their widgets.
  EXPECT_NE(As<QToolButton>(VB1), nullptr);
  EXPECT_NE(As<QLineEdit>(Edit1), nullptr);
  EXPECT_EQ(As<QProgressBar>(G)->maximum(), 100);
  EXPECT_TRUE(As<QAbstractButton>(Check5)->isChecked());
  EXPECT_FALSE(As<QAbstractButton>(Check1)->isChecked());
  // The picture fills the welcome page inside its edge.
  EXPECT_EQ(W(Image2)->geometry(), QRect(1, 1, 353, 241));
  EXPECT_FALSE(As<QLabel>(Image2)->pixmap().isNull());
  // Texts: lines broken, the readme from its resource, the caption's "&"
  // an accelerator of the box beside it.
  EXPECT_EQ(As<QLabel>(RxLabel1)->text().count('\n'), 2);
  EXPECT_EQ(window->Text(RxLabel1), Spec(RxLabel1).Caption);
  EXPECT_TRUE(As<QLabel>(RxLabel4)->text().contains("Velmora"));
  EXPECT_EQ(As<QLabel>(RxLabel6)->buddy(), W(CheckBox1));
  EXPECT_EQ(As<QLabel>(Label8)->font().family(), "Times New Roman");
  EXPECT_EQ(As<QLabel>(Label8)->font().pixelSize(), 23);
  EXPECT_EQ(As<QLabel>(Cap1)->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
}

TEST_F(QtWizardTest, APictureMovedOntoTheOtherPageFillsItUnderEverything) {
  StartWizard();
  Key(Qt::Key_Return);
  ASSERT_EQ(PageState, 2);
  EXPECT_EQ(W(Image2)->parentWidget(), W(Panel2));
  EXPECT_TRUE(W(Image2)->isVisible());
  EXPECT_EQ(W(Panel2)->size(), QSize(352, 242));
  EXPECT_EQ(W(Image2)->geometry(), QRect(1, 1, 350, 240));
  EXPECT_EQ(W(Panel2)->children().indexOf(W(Image2)), 0);
  // The frame lies above the picture and below the page's controls.
  const QObjectList& stack = W(Panel2)->children();
  EXPECT_LT(stack.indexOf(W(PageFrame)), stack.indexOf(W(Label7)));
}

// An object whose events raise, as a fault of the view's own would.
class Raising : public QObject {
 public:
  bool event(QEvent*) override { throw std::runtime_error("view fault"); }
};

TEST_F(QtWizardTest, AnExceptionThatReachesQtEndsInTheErrorBox) {
  Raising raising;
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&raising, &event);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].text, "view fault.");
  EXPECT_EQ(dialogs[0].icon, DialogIcon::Error);
}

}  // namespace
}  // namespace setup::testing
