// What vr_unzip needs from the terminal: whether a stream is one, a line
// typed in answer to a question, a password typed without echo, and a
// one-line progress bar on standard error that redraws itself in place.
// Questions are asked on standard error so that standard output stays the
// list of extracted files.
#pragma once

#include <optional>
#include <string>

namespace vr_unzip {

bool IsTerminal(int fd);

// Prints `prompt` on standard error and reads one line from standard input;
// nullopt at the end of the input.
std::optional<std::string> AskLine(const std::string& prompt);

// The same with the terminal's echo switched off while the line is typed.
// The answer is never printed.
std::optional<std::string> AskSecret(const std::string& prompt);

// "[#####-----]  50%  name  (all 20%)" on standard error, redrawn in place.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  bool Enabled() const { return enabled_; }
  void Show(const std::string& name, int entry_percent, int overall_percent);
  // Removes the bar so that ordinary lines can be printed.
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
};

}  // namespace vr_unzip
