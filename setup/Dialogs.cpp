// Message boxes and the handler guard; see Dialogs.h.
#include "setup/Dialogs.h"

namespace setup {

namespace {

std::string& TitleStorage() {
  // A function-local static, so the title exists before any caller uses it and stays empty until
  // SetApplicationTitle is called.
  static std::string title;
  return title;
}

}  // namespace

const std::string& ApplicationTitle() { return TitleStorage(); }
void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }

DialogButton MessageDlg(TView& view, const std::string& text, DialogIcon icon, std::vector<DialogButton> buttons) {
  DialogRequest request{text, ApplicationTitle(), icon, std::move(buttons)};
  // A box with an icon replaces the application title with a fixed word for that icon; only
  // DialogIcon::None keeps the application title.
  if (icon == DialogIcon::Warning) request.title = "Warning";
  if (icon == DialogIcon::Error) request.title = "Error";
  if (icon == DialogIcon::Information) request.title = "Information";
  if (icon == DialogIcon::Question) request.title = "Confirm";
  return view.MessageBox(request);
}

void ShowMessage(TView& view, const std::string& text) {
  // No icon and a single OK button, so the application title is always the caption.
  view.MessageBox({text, ApplicationTitle(), DialogIcon::None, {DialogButton::OK}});
}

DialogRequest ErrorBoxRequest(const std::string& message) {
  std::string text = message;
  // A period is added only after a byte above '.', e.g. "Cannot open x" becomes "Cannot open x.";
  // text ending in '.', '!' or ')' is unchanged, while a trailing UTF-8 byte (above 0x7F) does get
  // one.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return {text, ApplicationTitle(), DialogIcon::Error, {DialogButton::OK}};
}

DialogRequest ErrorBoxRequest(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the stored exception's type is recovered; anything not derived from
    // std::exception becomes "Unknown error".
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ErrorBoxRequest(e.what());
  } catch (...) {
    return ErrorBoxRequest("Unknown error");
  }
}

void ShowException(TView& view, const std::exception_ptr& error) { view.MessageBox(ErrorBoxRequest(error)); }

// Every exception the handler raises is caught and shown in the error box; the caller learns only
// that it failed, through the false result.
bool Guarded(TView& view, const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (...) {
    ShowException(view, std::current_exception());
    return false;
  }
}

void InstallPlatformMessageBoxes(TView& view) {
  // The lambda captures `view` by reference, so the view must outlive the handler until
  // RemovePlatformMessageBoxes clears it.
  win::SetMessageBoxHandler([&view](win::HWND, std::string_view text, std::string_view caption, win::UINT type) {
    DialogRequest request{std::string(text), std::string(caption), DialogIcon::None, {}};
    // The low four bits of `type` choose the buttons and the next four bits choose the icon, so
    // each field is masked and switched on separately.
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
      // Any other button set, including MB_OK, gets a single OK button.
      default: request.buttons = {DialogButton::OK}; break;
    }
    switch (view.MessageBox(request)) {
      case DialogButton::Yes: return win::IDYES;
      case DialogButton::No: return win::IDNO;
      case DialogButton::OK: return win::IDOK;
      case DialogButton::Cancel: return win::IDCANCEL;
      case DialogButton::Retry: return win::IDRETRY;
    }
    // Reached only by a result outside the five listed buttons; it is reported as a cancel.
    return win::IDCANCEL;
  });
}

void RemovePlatformMessageBoxes() { win::SetMessageBoxHandler({}); }

}  // namespace setup
