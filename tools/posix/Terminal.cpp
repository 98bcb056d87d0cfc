// The terminal on POSIX systems: the arguments are already UTF-8 bytes and
// so is every terminal we print to; termios switches the echo off for a
// password, and the terminal says its width through TIOCGWINSZ.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "tools/Console.h"

namespace vr_unzip {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PrepareStandardStreams(bool) {}

bool WriteOutput(const std::uint8_t* data, std::size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

bool TerminalErasesLines() { return true; }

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
