// Message boxes through one function; see Dialogs.h.
#include "setup/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <map>

#include "platform/Windows.h"

namespace setup {
namespace {

std::string& TitleStorage() {
  static std::string title;
  return title;
}

DialogHandler& Handler() {
  static DialogHandler handler;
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
  box.setTextFormat(Qt::PlainText);
  std::map<QAbstractButton*, DialogButton> which;
  for (DialogButton b : request.buttons) which[box.addButton(Caption(b), Role(b))] = b;
  if (!request.buttons.empty()) {
    auto* last = box.buttons().back();
    box.setEscapeButton(last);
    box.setDefaultButton(qobject_cast<QPushButton*>(box.buttons().front()));
  }
  box.exec();
  auto it = which.find(box.clickedButton());
  if (it != which.end()) return it->second;
  return request.buttons.empty() ? DialogButton::OK : request.buttons.back();
}

}  // namespace

const std::string& ApplicationTitle() { return TitleStorage(); }
void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }

DialogButton ShowDialog(const DialogRequest& request) {
  if (Handler()) return Handler()(request);
  return ShowQtBox(request);
}

void SetDialogHandlerForTesting(DialogHandler handler) { Handler() = std::move(handler); }

DialogButton MessageDlg(const std::string& text, DialogIcon icon, std::vector<DialogButton> buttons) {
  DialogRequest request{text, ApplicationTitle(), icon, std::move(buttons)};
  if (icon == DialogIcon::Warning) request.title = "Warning";
  if (icon == DialogIcon::Error) request.title = "Error";
  if (icon == DialogIcon::Information) request.title = "Information";
  if (icon == DialogIcon::Question) request.title = "Confirm";
  return ShowDialog(request);
}

void ShowMessage(const std::string& text) {
  ShowDialog({text, ApplicationTitle(), DialogIcon::None, {DialogButton::OK}});
}

void ShowErrorBox(const std::string& message) {
  std::string text = message;
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  ShowDialog({text, ApplicationTitle(), DialogIcon::Error, {DialogButton::OK}});
}

void InstallPlatformMessageBoxes() {
  win::SetMessageBoxHandler([](win::HWND, std::string_view text, std::string_view caption, win::UINT type) {
    DialogRequest request{std::string(text), std::string(caption), DialogIcon::None, {}};
    switch (type & 0xF0) {
      case win::MB_ICONHAND: request.icon = DialogIcon::Error; break;
      case win::MB_ICONQUESTION: request.icon = DialogIcon::Question; break;
      case win::MB_ICONEXCLAMATION: request.icon = DialogIcon::Warning; break;
      case win::MB_ICONINFORMATION: request.icon = DialogIcon::Information; break;
      default: break;
    }
    switch (type & 0x0F) {
      case win::MB_OKCANCEL: request.buttons = {DialogButton::OK, DialogButton::Cancel}; break;
      case win::MB_YESNO: request.buttons = {DialogButton::Yes, DialogButton::No}; break;
      case win::MB_RETRYCANCEL: request.buttons = {DialogButton::Retry, DialogButton::Cancel}; break;
      default: request.buttons = {DialogButton::OK}; break;
    }
    switch (ShowDialog(request)) {
      case DialogButton::Yes: return win::IDYES;
      case DialogButton::No: return win::IDNO;
      case DialogButton::OK: return win::IDOK;
      case DialogButton::Cancel: return win::IDCANCEL;
      case DialogButton::Retry: return win::IDRETRY;
    }
    return win::IDCANCEL;
  });
}

}  // namespace setup
