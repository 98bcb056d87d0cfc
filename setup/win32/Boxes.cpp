// Message boxes and task dialogs; see Boxes.h.
#include "setup/win32/Boxes.h"

#include <optional>
#include <vector>

namespace setup::win32 {

namespace {

using Buttons = std::vector<DialogButton>;
using enum DialogButton;

// The standard box's button style for `buttons`, when it makes exactly those
// and answers Escape with the last.
std::optional<UINT> StandardStyle(const Buttons& buttons) {
  if (buttons == Buttons{OK}) return MB_OK;
  if (buttons == Buttons{OK, Cancel}) return MB_OKCANCEL;
  if (buttons == Buttons{Retry, Cancel}) return MB_RETRYCANCEL;
  if (buttons == Buttons{Yes, No, Cancel}) return MB_YESNOCANCEL;
  return std::nullopt;
}

UINT StandardIcon(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::None: return 0;
    case DialogIcon::Warning: return MB_ICONWARNING;
    case DialogIcon::Error: return MB_ICONERROR;
    case DialogIcon::Question: return MB_ICONQUESTION;
    case DialogIcon::Information: return MB_ICONINFORMATION;
  }
  return 0;
}

DialogButton FromStandardAnswer(int answer, const Buttons& buttons) {
  switch (answer) {
    case IDOK: return OK;
    case IDCANCEL: return Cancel;
    case IDYES: return Yes;
    case IDNO: return No;
    case IDRETRY: return Retry;
    default: return buttons.back();
  }
}

const wchar_t* Caption(DialogButton button) {
  switch (button) {
    case Yes: return L"&Yes";
    case No: return L"&No";
    case OK: return L"OK";
    case Cancel: return L"Cancel";
    case Retry: return L"&Retry";
  }
  return L"";
}

// Custom buttons get ids from here on, one per place in the request; the
// last one gets IDCANCEL, which Escape and the frame's close button give,
// so that they answer with it even where the dialog finds no button of that
// id otherwise (Wine's then ignores Escape).
constexpr int kFirstButtonId = 100;

DialogButton ShowTaskDialog(HWND owner, const DialogRequest& request, const std::wstring& title,
                            const std::wstring& text) {
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    const bool last = i + 1 == request.buttons.size();
    buttons.push_back({last ? IDCANCEL : kFirstButtonId + static_cast<int>(i), Caption(request.buttons[i])});
  }
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape and the frame's close button answer with IDCANCEL, the last
  // button's.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (owner ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
  config.pszWindowTitle = title.c_str();
  config.pszContent = text.c_str();
  switch (request.icon) {
    case DialogIcon::None: break;
    case DialogIcon::Warning: config.pszMainIcon = TD_WARNING_ICON; break;
    case DialogIcon::Error: config.pszMainIcon = TD_ERROR_ICON; break;
    case DialogIcon::Information: config.pszMainIcon = TD_INFORMATION_ICON; break;
    case DialogIcon::Question:
      // The task dialog has no question mark of its own.
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = ::LoadIconW(nullptr, IDI_QUESTION);
      break;
  }
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = buttons.front().nButtonID;
  int pressed = 0;
  if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
    // Without the common controls of version 6 there is no task dialog; the
    // text still reaches the user, and the answer is the one Escape gives.
    ::MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | StandardIcon(request.icon));
    return request.buttons.back();
  }
  const int index = pressed - kFirstButtonId;
  if (index >= 0 && index < static_cast<int>(request.buttons.size()))
    return request.buttons[static_cast<std::size_t>(index)];
  return request.buttons.back();
}

}  // namespace

DialogButton ShowBox(HWND owner, const DialogRequest& request) {
  const Buttons buttons = request.buttons.empty() ? Buttons{OK} : request.buttons;
  const std::wstring title = Wide(request.title);
  const std::wstring text = Wide(request.text);
  if (const std::optional<UINT> style = StandardStyle(buttons)) {
    const int answer = ::MessageBoxW(owner, text.c_str(), title.c_str(), *style | StandardIcon(request.icon));
    return FromStandardAnswer(answer, buttons);
  }
  DialogRequest whole = request;
  whole.buttons = buttons;
  return ShowTaskDialog(owner, whole, title, text);
}

}  // namespace setup::win32
