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
#include <array>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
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

// The recursive walk over views into interned strings: a view is a string
// id and an offset, so trying "the rest from every position" costs no copy,
// and the memo is keyed by two views. Only the dot adjustments make new
// strings, and equal contents share one id.
class Matcher {
 public:
  Matcher(const Chars& name, const Chars& spec) {
    name_id_ = Intern(name);
    spec_id_ = Intern(spec);
  }
  bool Run() { return Match({name_id_, 0}, {spec_id_, 0}); }

 private:
  struct View {
    std::size_t id, offset;
  };

  std::u32string_view Text(View v) const { return std::u32string_view(store_[v.id]).substr(v.offset); }

  std::size_t Intern(Chars s) {
    auto found = interned_.find(s);
    if (found != interned_.end()) return found->second;
    // A deque never moves its elements, so views into earlier strings stay
    // valid while new ones are added.
    store_.push_back(s);
    interned_.emplace(std::move(s), store_.size() - 1);
    return store_.size() - 1;
  }

  bool Match(View name, View spec) {
    const std::array<std::size_t, 4> key = {name.id, name.offset, spec.id, spec.offset};
    auto found = memo_.find(key);
    if (found != memo_.end()) return found->second;
    bool result = Walk(name, spec);
    memo_.emplace(key, result);
    return result;
  }

  // A trailing '.' means "no extension", and a string without any dot
  // counts as having an empty extension when the other side asks for ".*".
  // Both apply in turn, so "notes." is taken as "notes" and then matches
  // "*.*" as "notes" does.
  View Adjusted(View v, std::u32string_view other) {
    std::u32string_view text = Text(v);
    const bool dot_dropped = !text.empty() && text.back() == U'.';
    if (dot_dropped) text.remove_suffix(1);
    if (text.find(U'.') == std::u32string_view::npos && other.find(U".*") != std::u32string_view::npos)
      return {Intern(Chars(text) + U".*"), 0};
    if (dot_dropped) return {Intern(Chars(text)), 0};
    return v;
  }

  bool Walk(View name_view, View spec_view) {
    name_view = Adjusted(name_view, Text(spec_view));
    spec_view = Adjusted(spec_view, Text(name_view));
    const std::u32string_view name = Text(name_view), spec = Text(spec_view);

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
          // The rest of the name against every rest of the specification.
          ++i;
          if (i < n) {
            result = false;
            for (std::size_t k = j; k < m && !result; ++k)
              result = Match({name_view.id, name_view.offset + i}, {spec_view.id, spec_view.offset + k});
          }
          i = n;
          j = m;
        } else if (spec[j] == U'*') {
          ++j;
          if (j < m) {
            result = false;
            for (std::size_t k = i; k < n && !result; ++k)
              result = Match({name_view.id, name_view.offset + k}, {spec_view.id, spec_view.offset + j});
          }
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

  std::deque<Chars> store_;
  std::map<Chars, std::size_t> interned_;
  struct KeyHash {
    std::size_t operator()(const std::array<std::size_t, 4>& k) const {
      std::size_t h = 0;
      for (std::size_t v : k) h = h * 1000003u ^ v;
      return h;
    }
  };
  std::unordered_map<std::array<std::size_t, 4>, bool, KeyHash> memo_;
  std::size_t name_id_ = 0, spec_id_ = 0;
};

}  // namespace

bool MatchesSpec(const std::string& name, const std::string& spec) {
  // "*" and "*.*", the usual FileSpec, match every name that holds no
  // wildcard of its own and does not end in a dot (which the dot
  // adjustments drop, so that "a." does not match "*.*"): the walk reaches
  // the last '*' of the specification, which takes whatever is left. That
  // spares the walk for nearly every entry.
  if ((spec == "*" || spec == "*.*") && !name.empty() && name.back() != '.' && !HasWildcards(name)) return true;
  Matcher matcher(Decode(SlashToBackslash(name)), Decode(SlashToBackslash(spec)));
  return matcher.Run();
}

bool HasWildcards(const std::string& spec) { return spec.find_first_of("*?") != std::string::npos; }

}  // namespace orv
