// The wizard with its Qt view on a fresh machine (SetupMachine.h), created
// as the program creates it, driven with Qt's key and mouse events; every
// message box is recorded and answered by the test instead of a person.
#pragma once

#include <QApplication>
#include <QTest>
#include <deque>
#include <string>
#include <vector>

#include "setup/Unit1.h"
#include "setup/qt/Boxes.h"
#include "setup/qt/Program.h"
#include "tests/setup/SetupMachine.h"
#include "tests/support/WaitFor.h"

namespace setup::testing {

class QtWizardTest : public SetupMachineTest {
 public:
  void SetUp() override {
    SetupMachineTest::SetUp();
    qt::SetBoxHandlerForTesting([this](const DialogRequest& request) {
      dialogs.push_back(request);
      if (!answers.empty()) {
        DialogButton answer = answers.front();
        answers.pop_front();
        return answer;
      }
      return request.buttons.front();
    });
  }

  void TearDown() override {
    qt::DestroyWizard();
    qt::SetBoxHandlerForTesting({});
    SetupMachineTest::TearDown();
  }

  // Builds the window over the three forms and shows it, active.
  void StartWizard() {
    qt::DestroyWizard();
    window = qt::CreateWizard();
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, orv::testing::kPatienceMs));
  }

  QWidget* W(Control id) const { return window->Widget(id); }
  template <typename T>
  T* As(Control id) const {
    return qobject_cast<T*>(W(id));
  }

  // Sends one key the way a user types it: to the focused control of the
  // main window, or to the window when none has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != window) target = window;
    QTest::keyClick(target, key, modifiers);
  }

  void Click(Control id) { QTest::mouseClick(W(id), Qt::LeftButton, {}, W(id)->rect().center()); }

  // Welcome page -> folder page -> installation, by keyboard.
  void InstallByKeyboard(const std::string& target = "") {
    Key(Qt::Key_Return);
    if (!target.empty()) window->SetText(Control::Edit1, target);
    Key(Qt::Key_Return);
  }

  bool WindowClosed() const { return !window->isVisible(); }

  qt::MainWindow* window = nullptr;
  std::vector<DialogRequest> dialogs;
  std::deque<DialogButton> answers;
};

}  // namespace setup::testing
