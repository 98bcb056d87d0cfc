// What vr_unzip needs from the terminal: whether a stream is one and how
// wide it is, the standard streams set up for UTF-8 text and binary data,
// names made safe to print, a line typed in answer to a question, a
// password typed without echo, and a one-line progress bar on standard
// error that redraws itself in place. Questions are asked on standard error
// so that standard output stays the list of extracted files (or, with -p,
// the data).
//
// Text inside the tool is UTF-8 throughout. What differs between systems
// lives in posix/Terminal.cpp and win32/Terminal.cpp: on Windows the
// command line is read as UTF-16 and turned into UTF-8, a console is written
// with its wide-character API (whatever its code page), and pipes and files
// get the UTF-8 bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vr_unzip {

// The program's arguments after its name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether standard stream `fd` (0, 1 or 2) is a terminal a user types at and
// reads. On Windows that is a console, as the console API decides it (a
// device such as NUL is not one).
bool IsTerminal(int fd);

// The width of the terminal on standard stream `fd` in columns; 0 when it is
// no terminal or does not say.
int TerminalColumns(int fd);

// Sets up the standard streams before anything is printed: UTF-8 text
// reaches a console as its characters, and with `binary_output` standard
// output passes bytes unchanged (no line-end translation) for -p.
void PrepareStandardStreams(bool binary_output);

// Writes entry data for -p to standard output; false when it did not all go.
bool WriteOutput(const std::uint8_t* data, std::size_t size);

// `text` safe to show on a terminal: a stored name may hold escape sequences
// that retitle the window or clear the screen. C0 controls and DEL become
// caret notation (ESC is "^[", BEL "^G", DEL "^?"); C1 controls and bytes
// that are not UTF-8 become "\xNN" per byte. Everything else, non-ASCII
// letters included, stays as it is.
std::string Printable(std::string_view text);

// The columns a terminal gives printable UTF-8 text: two for the wide
// characters of East Asian scripts, none for combining marks, one for the
// rest.
std::size_t DisplayColumns(std::string_view text);

// Printable `text` cut to at most `columns` columns by putting "..." in place
// of its middle, so that both the start of a path and the file's own name
// stay readable. Empty when fewer than 5 columns are given and the text needs
// more.
std::string ShortenedInTheMiddle(std::string_view text, std::size_t columns);

// Prints `prompt` on standard error and reads one line from standard input;
// nullopt at the end of the input or when a signal interrupted the read.
std::optional<std::string> AskLine(const std::string& prompt);

// The same with the terminal's echo switched off while the line is typed.
// The answer is never printed.
std::optional<std::string> AskSecret(const std::string& prompt);

// "[#####-----]  50%  12.0 / 24.0 MiB    8.1 MiB/s   0:01 left  name" on
// standard error, redrawn in place, for one entry at a time. The line fits
// the terminal's width as it is at each redraw, so it never wraps: narrower
// terminals get a shorter bar, then fewer figures, and a name too long for
// what is left loses its middle.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled);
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
  // Writes to standard error in one piece.
  void Draw(const std::string& text);

  bool enabled_;
  bool shown_ = false;
  // Whether the terminal erases to the end of the line on "ESC [ K"; where
  // it does not (a Windows console without escape sequences) the line is
  // overwritten with spaces instead.
  bool erases_by_escape_ = true;
  int columns_ = 0;  // of the line last drawn
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// posix/Terminal.cpp and win32/Terminal.cpp: whether the terminal on
// standard error acts on "ESC [ K" (a Windows console is asked to).
bool TerminalErasesLines();

}  // namespace vr_unzip
