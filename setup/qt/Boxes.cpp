// Message boxes as QMessageBox; see Boxes.h.
#include "setup/qt/Boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <map>

namespace setup::qt {
namespace {

// A function-local static, so the handler exists before any box is asked for and stays empty until
// a test sets one.
BoxHandler& Handler() {
  static BoxHandler handler;
  return handler;
}

QString Caption(DialogButton b) {
  switch (b) {
    case DialogButton::Yes: return QStringLiteral("&Yes");
    case DialogButton::No: return QStringLiteral("&No");
    case DialogButton::OK: return QStringLiteral("OK");
    case DialogButton::Cancel: return QStringLiteral("Cancel");
    case DialogButton::Retry: return QStringLiteral("&Retry");
  }
  return {};
}

QMessageBox::ButtonRole Role(DialogButton b) {
  switch (b) {
    case DialogButton::Yes: return QMessageBox::YesRole;
    case DialogButton::No: return QMessageBox::NoRole;
    case DialogButton::OK: return QMessageBox::AcceptRole;
    case DialogButton::Cancel: return QMessageBox::RejectRole;
    // Retry shares OK's accept role.
    case DialogButton::Retry: return QMessageBox::AcceptRole;
  }
  return QMessageBox::AcceptRole;
}

QMessageBox::Icon QtIcon(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::None: return QMessageBox::NoIcon;
    case DialogIcon::Warning: return QMessageBox::Warning;
    case DialogIcon::Error: return QMessageBox::Critical;
    case DialogIcon::Question: return QMessageBox::Question;
    case DialogIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

DialogButton ShowQtBox(const DialogRequest& request) {
  QMessageBox box(QtIcon(request.icon), QString::fromStdString(request.title),
                  QString::fromStdString(request.text), QMessageBox::NoButton, QApplication::activeWindow());
  // Plain text, so characters such as "<" in a message are shown as written.
  box.setTextFormat(Qt::PlainText);
  std::map<QAbstractButton*, DialogButton> which;
  // The pointer addButton returns is the key, so the button that closed the box maps back to the
  // value that was requested.
  for (DialogButton b : request.buttons) which[box.addButton(Caption(b), Role(b))] = b;
  if (!request.buttons.empty()) {
    auto* last = box.buttons().back();
    // Escape clicks the last entry of buttons(), and Enter the first.
    box.setEscapeButton(last);
    box.setDefaultButton(qobject_cast<QPushButton*>(box.buttons().front()));
  }
  box.exec();
  auto it = which.find(box.clickedButton());
  if (it != which.end()) return it->second;
  // A box asked for with no buttons reports OK; otherwise a close by no mapped button reports the
  // last button, as Escape would.
  return request.buttons.empty() ? DialogButton::OK : request.buttons.back();
}

}  // namespace

DialogButton ShowBox(const DialogRequest& request) {
  // A set handler answers the request and no window is shown.
  if (Handler()) return Handler()(request);
  return ShowQtBox(request);
}

// Moving an empty function in restores the real boxes.
void SetBoxHandlerForTesting(BoxHandler handler) { Handler() = std::move(handler); }

}  // namespace setup::qt
