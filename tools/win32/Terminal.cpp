// The Windows console. Three things differ from a POSIX terminal:
// - The command line is UTF-16. The C runtime's argv would give it in the
//   ANSI code page, which only our manifest makes UTF-8 (and not on every
//   Windows), so it is read wide and turned into UTF-8 once.
// - A console does not read bytes as UTF-8: it reads them in its own output
//   code page (the OEM one, 437 or 850, unless someone changed it). Text for
//   a console is therefore written with WriteConsoleW as UTF-16, and typed
//   answers are read with ReadConsoleW, whatever the code page. A pipe or a
//   file gets the UTF-8 bytes; the C runtime's text mode ends their lines
//   with CR LF, as Windows programs do, except for -p, whose bytes pass
//   unchanged.
// - Whether a handle is a console is what GetConsoleMode says: _isatty
//   calls every character device a terminal, the NUL device included.
// The progress bar draws without escape sequences, which older consoles
// print as they stand: a carriage return (processed output, the console's
// default mode) and spaces to the window's width redraw and clear its line.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <streambuf>

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/Utf16.h"
#include "tools/Console.h"

namespace vr_unzip {

namespace {

HANDLE StandardHandle(int fd) {
  switch (fd) {
    case 0: return ::GetStdHandle(STD_INPUT_HANDLE);
    case 1: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    default: return ::GetStdHandle(STD_ERROR_HANDLE);
  }
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// The bytes of `text` up to the last whole UTF-8 sequence: a sequence cut
// at the end of a buffer waits for its rest, so that it is not turned into
// replacement characters.
std::size_t WholeSequences(const char* text, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char b = static_cast<unsigned char>(text[size - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    const std::size_t needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
  }
  return size;
}

// Standard output or error on a console: UTF-8 in, the console's characters
// out. Bytes that are not UTF-8 become U+FFFD (names are made printable
// before they get here, so only -p data can hold such bytes).
class ConsoleWriter : public std::streambuf {
 public:
  explicit ConsoleWriter(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t whole = WholeSequences(pbase(), size);
    bool written = true;
    if (whole > 0) {
      const std::wstring wide = win::win32::Wide({pbase(), whole});
      for (std::size_t at = 0; at < wide.size() && written;) {
        DWORD done = 0;
        written = ::WriteConsoleW(console_, wide.data() + at, static_cast<DWORD>(wide.size() - at), &done,
                                  nullptr) != 0 && done > 0;
        at += done;
      }
    }
    // The cut sequence moves to the front and waits.
    std::char_traits<char>::move(buffer_, pbase() + whole, size - whole);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(size - whole));
    return written;
  }

  HANDLE console_;
  char buffer_[4096];
};

// Standard input on a console: a typed line as UTF-8, without its CR.
class ConsoleReader : public std::streambuf {
 public:
  explicit ConsoleReader(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      wchar_t wide[256];
      DWORD got = 0;
      // Ctrl-C ends the read with nothing, as does a closed console.
      if (!::ReadConsoleW(console_, wide, 256, &got, nullptr) || got == 0) return traits_type::eof();
      std::wstring text = held_ + std::wstring(wide, got);
      held_.clear();
      // Ctrl-Z at the start of a line is the end of the input, as the C
      // runtime reads a console.
      if (!text.empty() && text.front() == 0x1A) return traits_type::eof();
      // A surrogate pair cut by the buffer's end waits for its second half.
      if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        held_ = text.back();
        text.pop_back();
      }
      bytes_.clear();
      for (char c : win::win32::Narrow(text)) {
        if (c != '\r') bytes_ += c;
      }
      setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  HANDLE console_;
  std::wstring held_;
  std::string bytes_;
};

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv + 1, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win::win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

bool IsTerminal(int fd) { return IsConsole(StandardHandle(fd)); }

int TerminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(StandardHandle(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void PrepareStandardStreams(bool binary_output) {
  // The stream buffers live as long as the process: the streams flush
  // through them while the runtime shuts down.
  if (HANDLE out = StandardHandle(1); IsConsole(out)) {
    std::cout.flush();
    std::cout.rdbuf(new ConsoleWriter(out));
  } else if (binary_output) {
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
  }
  if (HANDLE err = StandardHandle(2); IsConsole(err)) {
    std::cerr.flush();
    std::cerr.rdbuf(new ConsoleWriter(err));
  }
  if (HANDLE in = StandardHandle(0); IsConsole(in)) std::cin.rdbuf(new ConsoleReader(in));
}

bool WriteOutput(const std::uint8_t* data, std::size_t size) {
  static const bool console = IsTerminal(1);
  if (console) {
    std::cout.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(std::cout);
  }
  return std::fwrite(data, 1, size, stdout) == size;
}

bool TerminalErasesLines() { return false; }

std::optional<std::string> AskSecret(const std::string& prompt) {
  HANDLE input = StandardHandle(0);
  DWORD saved = 0;
  const bool console = ::GetConsoleMode(input, &saved) != 0;
  if (console) ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::optional<std::string> answer = AskLine(prompt);
  if (console) {
    ::SetConsoleMode(input, saved);
    std::cerr << "\n";  // the Enter key was not echoed either
  }
  return answer;
}

}  // namespace vr_unzip
