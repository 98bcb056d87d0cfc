// The Windows console: its input mode switches the echo off for a password.
#include <io.h>

#include <cstdio>

#include <windows.h>

#include "tools/Console.h"

namespace vr_unzip {

bool IsTerminal(int fd) { return ::_isatty(fd) != 0; }

std::optional<std::string> AskSecret(const std::string& prompt) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  const bool console = ::GetConsoleMode(input, &saved) != 0;
  if (console) ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::optional<std::string> answer = AskLine(prompt);
  if (console) {
    ::SetConsoleMode(input, saved);
    std::fputs("\n", stderr);  // the Enter key was not echoed either
  }
  return answer;
}

}  // namespace vr_unzip
