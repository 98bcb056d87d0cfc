// The wizard's application object. Any exception that ends an event handler
// is shown in the standard error box under the application title, and the
// program goes on running.
//
// Exceptions must not unwind through Qt's own frames, so every handler of the
// wizard runs inside Guarded(), which reports and swallows the exception at
// the handler's own boundary; notify() catches whatever still gets that far,
// as a last line of defence.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace setup {

class TSetupApplication : public QApplication {
 public:
  TSetupApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the exception at hand in the standard error box.
void ShowException(const std::exception_ptr& error);

// Runs `handler`; an exception it raises ends it and is shown in the error
// box. Returns whether the handler ran to its end.
bool Guarded(const std::function<void()>& handler);

}  // namespace setup
