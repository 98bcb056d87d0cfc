// The wildcard match of a stored name against FileSpec, and HasWildcards.
//
// Both strings are first cut into characters (a whole UTF-8 sequence is one
// character; a byte that is not part of a valid sequence stands alone), so
// '?' matches one character as a user sees it. The match is the recursive
// walk of the component: at a '*' on either side the rest of the other
// string is tried from every position, and each of those tries starts over
// with the dot adjustments. Results are memoised per pair of remaining
// strings, which keeps names full of '*' from an archive from taking
// exponential time.
#include <map>
#include <string>
#include <utility>

#include "archive/NamesAndPaths.h"

namespace orv {

namespace {

using Chars = std::u32string;

// Bytes that are not part of a valid sequence get code points above the
// Unicode range, so they can never equal a decoded character.
constexpr char32_t kStrayByteBase = 0x110000;

Chars Decode(const std::string& text) {
  Chars out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < n;
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char c = p[i + static_cast<std::size_t>(k)];
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms and values outside Unicode are not characters either.
    if (ok && ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
               cp > 0x10FFFF))
      ok = false;
    if (ok) {
      out.push_back(cp);
      i += static_cast<std::size_t>(extra) + 1;
    } else {
      out.push_back(kStrayByteBase + b);
      ++i;
    }
  }
  return out;
}

char32_t UpperAscii(char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; }

class Matcher {
 public:
  bool Match(Chars name, Chars spec) {
    auto key = std::make_pair(name, spec);
    auto found = memo_.find(key);
    if (found != memo_.end()) return found->second;
    bool result = Walk(std::move(name), std::move(spec));
    memo_.emplace(std::move(key), result);
    return result;
  }

 private:
  bool Walk(Chars name, Chars spec) {
    // A trailing '.' means "no extension"; a name without any dot counts as
    // having an empty extension when the other side asks for ".*".
    if (!name.empty() && name.back() == U'.')
      name.pop_back();
    else if (name.find(U'.') == Chars::npos && spec.find(U".*") != Chars::npos)
      name += U".*";
    if (!spec.empty() && spec.back() == U'.')
      spec.pop_back();
    else if (spec.find(U'.') == Chars::npos && name.find(U".*") != Chars::npos)
      spec += U".*";

    const std::size_t n = name.size(), m = spec.size();
    std::size_t i = 0, j = 0;
    bool result = true;
    if (name.empty()) {
      result = !spec.empty() && spec[0] == U'*';
    } else if (spec.empty()) {
      result = name[0] == U'*';
    } else {
      while (result && i < n && j < m) {
        if (name[i] == U'?' || spec[j] == U'?') {
          ++i;
          ++j;
        } else if (name[i] == U'*') {
          ++i;
          if (i < n) result = AnyRest(name.substr(i), spec, j, /*rest_is_name=*/true);
          i = n;
          j = m;
        } else if (spec[j] == U'*') {
          ++j;
          if (j < m) result = AnyRest(spec.substr(j), name, i, /*rest_is_name=*/false);
          i = n;
          j = m;
        } else if (UpperAscii(name[i]) == UpperAscii(spec[j])) {
          ++i;
          ++j;
        } else {
          result = false;
        }
      }
    }
    // Whatever is left over may only be stars.
    if (i >= n) {
      while (j < m && spec[j] == U'*') ++j;
      if (j < m) result = false;
    }
    if (j >= m) {
      while (i < n && name[i] == U'*') ++i;
      if (i < n) result = false;
    }
    return result;
  }

  // Whether `rest` matches `other` from some position start, start + 1, ...
  // up to its last character.
  bool AnyRest(const Chars& rest, const Chars& other, std::size_t start, bool rest_is_name) {
    for (std::size_t k = start; k < other.size(); ++k) {
      bool hit = rest_is_name ? Match(rest, other.substr(k)) : Match(other.substr(k), rest);
      if (hit) return true;
    }
    return false;
  }

  std::map<std::pair<Chars, Chars>, bool> memo_;
};

}  // namespace

bool MatchesSpec(const std::string& name, const std::string& spec) {
  Matcher matcher;
  return matcher.Match(Decode(SlashToBackslash(name)), Decode(SlashToBackslash(spec)));
}

bool HasWildcards(const std::string& spec) { return spec.find_first_of("*?") != std::string::npos; }

}  // namespace orv
