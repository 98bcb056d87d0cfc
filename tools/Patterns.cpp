// Command-line patterns of vr_unzip; see Patterns.h. The tool's own matcher
// is the usual glob walk that remembers only the last '*': when a later
// step fails, that star takes one more character and the rest is tried
// again. An earlier star never needs to take more, since the last one can
// take whatever it could have, so the walk is bounded by the product of the
// two lengths, whatever an archive's names hold.
#include "tools/Patterns.h"

#include <string_view>

#include "archive/NamesAndPaths.h"
#include "platform/Utf8.h"

namespace vr_unzip {

namespace {

// Bytes that are not part of a valid UTF-8 sequence get values above
// Unicode, so that they equal only themselves.
constexpr char32_t kStrayByteBase = 0x110000;

// The characters of `text`, with '\' read as '/' (the component treats the
// two alike between folders).
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = win::Utf8SequenceLength(text, i, &c);
    if (length == 0) {
      out.push_back(kStrayByteBase + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    out.push_back(c == U'\\' ? U'/' : c);
    i += length;
  }
  return out;
}

char32_t UpperAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; }
char32_t LowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

}  // namespace

bool Pattern::CharClass::Holds(char32_t c) const {
  // A letter is in the class when either of its cases is.
  const auto in_ranges = [this](char32_t x) {
    for (const Range& r : ranges) {
      if (r.first <= x && x <= r.last) return true;
    }
    return false;
  };
  const bool held = in_ranges(c) || in_ranges(UpperAscii(c)) || in_ranges(LowerAscii(c));
  return held != negated;
}

Pattern::Pattern(std::string text) : text_(std::move(text)) {
  has_class_ = text_.find('[') != std::string::npos;
  if (!has_class_) return;
  const std::u32string p = CodePoints(text_);
  std::size_t i = 0;
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == U'*') {
      tokens_.push_back({Token::kAnyRun});
      ++i;
    } else if (c == U'?') {
      tokens_.push_back({Token::kAnyOne});
      ++i;
    } else if (c != U'[') {
      tokens_.push_back({Token::kChar, c});
      ++i;
    } else {
      CharClass set;
      std::size_t k = i + 1;
      if (k < p.size() && (p[k] == U'!' || p[k] == U'^')) {
        set.negated = true;
        ++k;
      }
      const std::size_t close = p.find(U']', k);
      if (close == std::u32string::npos) {
        unclosed_ = true;
        return;
      }
      while (k < close) {
        // "a-z" is a range; a '-' with nothing on one side is itself.
        if (k + 2 < close && p[k + 1] == U'-') {
          set.ranges.push_back({p[k], p[k + 2]});
          k += 3;
        } else {
          set.ranges.push_back({p[k], p[k]});
          ++k;
        }
      }
      classes_.push_back(std::move(set));
      tokens_.push_back({Token::kClass, 0, classes_.size() - 1});
      i = close + 1;
    }
  }
}

bool Pattern::TokenMatches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::kChar:
      return UpperAscii(token.c) == UpperAscii(c);
    case Token::kAnyOne:
      return true;
    case Token::kClass:
      return classes_[token.set].Holds(c);
    case Token::kAnyRun:
      break;
  }
  return false;
}

bool Pattern::Matches(const std::string& stored_name) const {
  if (!has_class_) return orv::MatchesSpec(stored_name, text_);
  if (unclosed_) return false;
  const std::u32string name = CodePoints(stored_name);
  std::size_t n = 0, t = 0;
  std::size_t star = std::string::npos;  // the token after the last '*' met
  std::size_t star_n = 0;                // where that star's run now ends in the name
  while (n < name.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::kAnyRun) {
      star = ++t;
      star_n = n;
    } else if (t < tokens_.size() && TokenMatches(tokens_[t], name[n])) {
      ++t;
      ++n;
    } else if (star != std::string::npos) {
      t = star;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::kAnyRun) ++t;
  return t == tokens_.size();
}

}  // namespace vr_unzip
