// The wizard's logic on a fresh machine (SetupMachine.h), created as the
// program creates it but over a fake view (FakeView.h): the tests give
// input as a user would and read the window and every message box from the
// view.
#pragma once

#include <memory>

#include "setup/Program.h"
#include "setup/Unit1.h"
#include "tests/setup/FakeView.h"
#include "tests/setup/SetupMachine.h"

namespace setup::testing {

class WizardTest : public SetupMachineTest {
 public:
  void TearDown() override {
    EndWizard();
    SetupMachineTest::TearDown();
  }

  // Creates the three windows over a fresh view, in the current folder.
  void StartWizard() {
    EndWizard();
    view = std::make_unique<FakeView>();
    CreateForms(*view);
    view->Attach(Form1);
  }
  // Destroys the windows; the view stays for the test to read.
  void EndWizard() { DestroyForms(); }

  void Key(int virtual_key) { view->Key(virtual_key); }
  void Click(Control id) { view->Click(id); }

  // Welcome page -> folder page -> installation, by keyboard.
  void InstallByKeyboard(const std::string& target = "") {
    Key(kVkReturn);
    if (!target.empty()) view->Type(Control::Edit1, target);
    Key(kVkReturn);
  }

  bool WindowClosed() const { return view->Closed(); }
  const std::vector<DialogRequest>& Boxes() const { return view->boxes; }

  std::unique_ptr<FakeView> view;
};

}  // namespace setup::testing
