// Creation and destruction of the three windows; see Program.h.
#include "setup/Program.h"

#include "archive/OrvGbls.h"
#include "platform/IniFile.h"
#include "setup/Copi.h"
#include "setup/Dialogs.h"
#include "setup/Unit1.h"
#include "setup/change.h"

namespace setup {

void CreateForms(TView& view) {
  InstallPlatformMessageBoxes(view);
  // While the component works it lets the view handle pending messages, so
  // the gauge repaints and the keyboard rules stay active.
  orv::SetProcessMessagesHook([&view] { view.ProcessMessages(); });
  Form1 = new TForm1(view);
  Form3 = new TForm3;
  Form2 = new TForm2;
}

void DestroyForms() {
  delete Form2;
  Form2 = nullptr;
  delete Form3;
  Form3 = nullptr;
  delete Form1;
  Form1 = nullptr;
  SetupIni.reset();
  orv::SetProcessMessagesHook({});
  RemovePlatformMessageBoxes();
}

}  // namespace setup
