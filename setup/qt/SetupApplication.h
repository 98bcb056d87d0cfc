// The wizard's Qt application object: the last line of defence against an
// exception. Every handler of the wizard already runs under the logic's
// guard (TForm1::Input, TForm1::PreviewKey), which shows the standard error
// box; an exception that still reaches Qt's event delivery (one of the
// view's own making) must not unwind through Qt's frames, so notify()
// catches it, shows it in the same error box, and the program goes on.
#pragma once

#include <QApplication>

namespace setup::qt {

class TSetupApplication : public QApplication {
 public:
  TSetupApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace setup::qt
