// What vr_unzip needs from the terminal: whether a stream is one, names made
// safe to print, a line typed in answer to a question, a password typed
// without echo, and a one-line progress bar on standard error that redraws
// itself in place. Questions are asked on standard error so that standard
// output stays the list of extracted files (or, with -p, the data).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vr_unzip {

bool IsTerminal(int fd);

// `text` safe to show on a terminal: a stored name may hold escape sequences
// that retitle the window or clear the screen. C0 controls and DEL become
// caret notation (ESC is "^[", BEL "^G", DEL "^?"); C1 controls and bytes
// that are not UTF-8 become "\xNN" per byte. Everything else, non-ASCII
// letters included, stays as it is.
std::string Printable(std::string_view text);

// Prints `prompt` on standard error and reads one line from standard input;
// nullopt at the end of the input or when a signal interrupted the read.
std::optional<std::string> AskLine(const std::string& prompt);

// The same with the terminal's echo switched off while the line is typed.
// The answer is never printed.
std::optional<std::string> AskSecret(const std::string& prompt);

// "[#####-----]  50%  12.0/24.0 MiB  8.1 MiB/s  0:01 left  name" on standard
// error, redrawn in place, for one entry at a time.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  bool Enabled() const { return enabled_; }
  // Starts the clock of a new entry of `total` bytes.
  void Begin(std::uint64_t total);
  // `name` has reached `percent`. REQUIRES: Begin for this entry.
  void Show(const std::string& name, int percent);
  // Removes the bar so that ordinary lines can be printed.
  void Clear();
  // Leaves the bar as it stands and ends its line (after an interrupt, so the
  // last state stays visible above the messages that follow).
  void EndLine();

 private:
  bool enabled_;
  bool shown_ = false;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vr_unzip
