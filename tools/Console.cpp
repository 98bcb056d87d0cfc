// Terminal helpers of vr_unzip that every system shares; the terminal itself
// (IsTerminal, AskSecret) is in posix/ and win32/.
#include "tools/Console.h"

#include <cstdio>
#include <iostream>

namespace vr_unzip {

std::optional<std::string> AskLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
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
