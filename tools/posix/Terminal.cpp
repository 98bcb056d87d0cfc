// The terminal on POSIX systems: termios switches the echo off for a password.
#include <termios.h>
#include <unistd.h>

#include "tools/Console.h"

namespace vr_unzip {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<std::string> AskSecret(const std::string& prompt) {
  termios saved{};
  const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter key still moves to a new line
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::optional<std::string> answer = AskLine(prompt);
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return answer;
}

}  // namespace vr_unzip
