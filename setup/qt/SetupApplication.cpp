// The application object; see SetupApplication.h.
#include "setup/qt/SetupApplication.h"

#include <exception>

#include "setup/Dialogs.h"
#include "setup/qt/Boxes.h"

namespace setup::qt {

TSetupApplication::TSetupApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TSetupApplication::notify(QObject* receiver, QEvent* event) {
  try {
    // An exception from any receiver stops here instead of unwinding through Qt's frames;
    // returning false reports the event as not handled.
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowBox(ErrorBoxRequest(std::current_exception()));
    return false;
  }
}

}  // namespace setup::qt
