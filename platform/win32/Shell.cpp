// Message boxes, starting programs and documents, and sounds: the system's
// own. A handler that the host program installs still answers every message
// box, as it does on the emulated machine.
#include "platform/MessageBoxHandler.h"
#include "platform/win32/Api.h"

#include <mmsystem.h>
#include <shellapi.h>

namespace win {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const MessageBoxHandler handler = message_box::CurrentHandler();
  if (handler) return handler(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type);
  return ::MessageBoxA(static_cast<::HWND>(owner), text, caption, type);
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show_command) {
  const std::string native_file = win32::Native(file);
  const std::string native_directory = win32::Native(directory);
  return reinterpret_cast<HINSTANCE>(::ShellExecuteA(static_cast<::HWND>(owner), operation, native_file.c_str(),
                                                     parameters, directory != nullptr ? native_directory.c_str()
                                                                                      : nullptr,
                                                     show_command));
}

BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags) {
  const std::string native = win32::Native(sound);
  return ::PlaySoundA(sound != nullptr && (flags & SND_FILENAME) != 0 ? native.c_str() : sound,
                      reinterpret_cast<::HMODULE>(module), flags);
}

}  // namespace win
