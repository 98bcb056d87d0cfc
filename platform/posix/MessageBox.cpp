// Message boxes go to the handler the host program installs (the wizard
// shows real dialogs). Without one, the box is printed to stderr and
// answered as the user who declines: Cancel where there is one, else No,
// else OK (Abort for Abort/Retry/Ignore).
#include <cstdio>

#include "platform/MessageBoxHandler.h"

namespace win {

namespace {

constexpr UINT kButtonsMask = 0x0F;
constexpr UINT kAbortRetryIgnore = 0x02;
constexpr UINT kYesNoCancel = 0x03;
constexpr int kIdAbort = 3;

int DecliningAnswer(UINT type) {
  switch (type & kButtonsMask) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case kYesNoCancel:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case kAbortRetryIgnore:
      return kIdAbort;
    default:
      return IDOK;
  }
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const std::string_view body = text == nullptr ? "" : text;
  const std::string_view title = caption == nullptr ? "Error" : caption;  // Windows' caption when none is given
  const MessageBoxHandler handler = message_box::CurrentHandler();
  if (handler) return handler(owner, body, title, type);
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(body.size()),
               body.data());
  return DecliningAnswer(type);
}

}  // namespace win
