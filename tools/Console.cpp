// Terminal helpers of vr_unzip: printable names and their width, questions,
// the progress bar. What differs between systems (is a stream a terminal,
// how wide is it, a question without echo, the standard streams) lives in
// posix/Terminal.cpp and win32/Terminal.cpp.
#include "tools/Console.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "platform/Utf8.h"

namespace vr_unzip {

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = win::Utf8SequenceLength(text, i);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1_control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      const std::size_t escaped = c1_control ? 2 : 1;
      for (std::size_t k = 0; k < escaped; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[i + k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      i += escaped;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

namespace {

// East Asian wide and fullwidth characters take two columns of a terminal;
// the ranges are the blocks of CJK ideographs, kana, hangul, fullwidth forms
// and the pictographs that terminals draw wide.
bool IsWide(char32_t c) {
  static constexpr char32_t kWide[][2] = {
      {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const auto& range : kWide) {
    if (c >= range[0] && c <= range[1]) return true;
  }
  return false;
}

bool IsCombining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// The columns of the character at `pos`, and its length in bytes.
std::size_t CharacterAt(std::string_view text, std::size_t pos, std::size_t& columns) {
  char32_t c = 0;
  std::size_t length = win::Utf8SequenceLength(text, pos, &c);
  if (length == 0) {
    length = 1;
    c = 0xFFFD;
  }
  columns = IsCombining(c) ? 0 : IsWide(c) ? 2 : 1;
  return length;
}

}  // namespace

std::size_t DisplayColumns(std::string_view text) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t columns = 0;
    i += CharacterAt(text, i, columns);
    total += columns;
  }
  return total;
}

std::string ShortenedInTheMiddle(std::string_view text, std::size_t columns) {
  if (DisplayColumns(text) <= columns) return std::string(text);
  constexpr std::string_view kGap = "...";
  if (columns < kGap.size() + 2) return {};
  // The end gets the larger half: it holds the file's own name.
  const std::size_t room = columns - kGap.size();
  std::size_t head_room = room / 2, tail_room = room - head_room;

  std::size_t head_end = 0, used = 0;
  while (head_end < text.size()) {
    std::size_t c = 0;
    const std::size_t length = CharacterAt(text, head_end, c);
    if (used + c > head_room) break;
    used += c;
    head_end += length;
  }
  tail_room += head_room - used;  // a wide character that did not fit leaves its column to the end
  // The tail is measured from the end, one whole character at a time.
  std::vector<std::size_t> starts;
  for (std::size_t i = head_end; i < text.size();) {
    std::size_t c = 0;
    starts.push_back(i);
    i += CharacterAt(text, i, c);
  }
  std::size_t tail_start = text.size();
  used = 0;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    std::size_t c = 0;
    CharacterAt(text, *it, c);
    if (used + c > tail_room) break;
    used += c;
    tail_start = *it;
  }
  return std::string(text.substr(0, head_end)) + std::string(kGap) + std::string(text.substr(tail_start));
}

std::optional<std::string> AskLine(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    // No answer came: the input ended or a signal cut the read short. The
    // prompt's line is ended, and the stream is made usable again for a
    // later question; the caller looks at why.
    std::cerr << "\n";
    std::cin.clear();
    return std::nullopt;
  }
  // An answer piped from a file made on Windows ends in CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// Sizes with one decimal in binary units: "12.0 MiB". The unit is the one
// `bytes` needs unless `unit_of` is given, whose unit is taken instead, so
// that the bytes done are told in the total's unit and the line keeps its
// length while they grow.
std::string Size(double bytes, double unit_of = -1) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  for (double scale = unit_of >= 0 ? unit_of : bytes; scale >= 1024 && unit < 4; scale /= 1024) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

// `text` padded on the left to `width` characters.
std::string Right(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// Where the width of the terminal is not known.
constexpr int kDefaultColumns = 80;

// The parts of a progress line, and the ways of leaving some out when the
// terminal is narrow, from the whole line to the percentage alone.
struct ProgressParts {
  int percent;
  std::string done, total, rate, left;
};

std::string Layout(const ProgressParts& p, int bar_width, bool sizes, bool speed) {
  std::string line;
  if (bar_width > 0) {
    const int filled = p.percent * bar_width / 100;
    line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar_width - filled), '-') + "] ";
  }
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", p.percent);
  line += percent;
  if (sizes) line += "  " + p.done + " / " + p.total;
  if (speed) line += "  " + Right(p.rate, 11) + "  " + Right(p.left, 5) + " left";
  return line;
}

}  // namespace

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled) {
  if (enabled_) erases_by_escape_ = TerminalErasesLines();
}

void ProgressBar::Begin(std::uint64_t total) {
  total_ = total;
  started_ = std::chrono::steady_clock::now();
}

void ProgressBar::Show(const std::string& name, int percent) {
  if (!enabled_) return;
  // The component reports how much of the compressed data it has read; the
  // same share of the entry's size is near enough to what has been written.
  const std::string total = Size(static_cast<double>(total_));
  // "1.5 / 3.0 MiB": the unit is said once, and the figure done keeps the
  // width of the total.
  const std::string done_text = Size(static_cast<double>(total_) * percent / 100, static_cast<double>(total_));
  ProgressParts parts{percent, Right(done_text.substr(0, done_text.find(' ')), total.find(' ')), total, "--", "--:--"};
  const double done = static_cast<double>(total_) * percent / 100;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (seconds > 0.05 && done > 0) {
    const double per_second = done / seconds;
    parts.rate = Size(per_second) + "/s";
    const long remaining = static_cast<long>((static_cast<double>(total_) - done) / per_second + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
    parts.left = text;
  }

  // The last column stays empty: a character there makes some terminals
  // wrap at once, and the next redraw would start on a new line.
  const int columns = TerminalColumns(2);
  columns_ = columns > 0 ? columns : kDefaultColumns;
  const std::size_t usable = static_cast<std::size_t>(std::max(columns_ - 1, 1));
  const std::string printable = Printable(name);
  const std::size_t name_columns = DisplayColumns(printable);
  struct Variant {
    int bar_width;
    bool sizes, speed;
  };
  static constexpr Variant kVariants[] = {{20, true, true}, {10, true, true}, {10, true, false},
                                          {0, true, false}, {10, false, false}, {0, false, false}};
  // The first variant that leaves the name enough room (all of it, or 16
  // columns) wins; the last takes what is left.
  std::string line;
  for (const Variant& v : kVariants) {
    line = Layout(parts, v.bar_width, v.sizes, v.speed);
    const std::size_t used = DisplayColumns(line) + 2;
    const std::size_t room = usable > used ? usable - used : 0;
    if (room >= std::min<std::size_t>(name_columns, 16) || &v == &kVariants[std::size(kVariants) - 1]) {
      const std::string shown = ShortenedInTheMiddle(printable, room);
      if (!shown.empty()) line += "  " + shown;
      break;
    }
  }
  // A terminal of a few columns: the line is the percentage alone by then,
  // in ASCII, and loses its end.
  if (DisplayColumns(line) > usable) line.resize(usable);
  if (erases_by_escape_) {
    Draw("\r" + line + "\033[K");
  } else {
    const std::size_t width = DisplayColumns(line);
    Draw("\r" + line + std::string(usable > width ? usable - width : 0, ' '));
  }
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!enabled_ || !shown_) return;
  if (erases_by_escape_) {
    Draw("\r\033[K");
  } else {
    Draw("\r" + std::string(static_cast<std::size_t>(std::max(columns_ - 1, 0)), ' ') + "\r");
  }
  shown_ = false;
}

void ProgressBar::EndLine() {
  if (!enabled_ || !shown_) return;
  Draw("\n");
  shown_ = false;
}

void ProgressBar::Draw(const std::string& text) {
  std::cerr << text << std::flush;
  // A signal that cut the write short marks the stream as failed, and a
  // failed stream prints nothing more; the messages after it must still go.
  if (!std::cerr) std::cerr.clear();
}

}  // namespace vr_unzip
