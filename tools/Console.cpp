// Terminal helpers of vr_unzip (POSIX termios for the echo-free password).
#include "tools/Console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vr_unzip {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<std::string> AskLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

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

void ProgressBar::Show(const std::string& name, int entry_percent, int overall_percent) {
  if (!enabled_) return;
  constexpr int kWidth = 20;
  const int filled = entry_percent * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '-');
  // Long names keep their end, which is the part that tells files apart.
  std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
  std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s  (all %d%%)", bar.c_str(), entry_percent, shown.c_str(),
               overall_percent);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace vr_unzip
