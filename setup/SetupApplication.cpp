// The application object and the handler guard; see SetupApplication.h.
#include "setup/SetupApplication.h"

#include <stdexcept>
#include <string>

#include "setup/Dialogs.h"

namespace setup {

TSetupApplication::TSetupApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// An exception that escapes the dispatch of one event is shown and swallowed here; that event then
// counts as not handled (false), and the event loop goes on.
bool TSetupApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

void ShowException(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the stored exception's type is found: a std::exception shows its what()
    // text, anything else shows a fixed text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}

bool Guarded(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

}  // namespace setup
