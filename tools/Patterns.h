// The patterns of vr_unzip's command line, which select entries by their
// stored paths. A pattern of '*' and '?' alone is matched by the component's
// own matcher (MatchesSpec), so that it selects on the command line what it
// would select as the component's FileSpec. A pattern with a character
// class, which the component does not know, is matched here, as unzip
// matches it:
//   [abc]   one of the characters listed
//   [a-z]   one character of the range (a reversed range holds nothing)
//   [!a-z]  one character outside the class; [^a-z] is the same
//   '*' matches any run of characters, folders included, '?' one character,
//   a '-' first or last in a class stands for itself, and the first ']'
//   closes the class, so "[]" holds nothing and "[!]" is any character.
// A '[' that no ']' closes makes the pattern match nothing, as in unzip; to
// select a name with a '[' write "[[]". Everywhere letters match without
// regard to case, and a character is a whole UTF-8 sequence.
#pragma once

#include <string>
#include <vector>

namespace vr_unzip {

class Pattern {
 public:
  explicit Pattern(std::string text);

  // The pattern as given.
  const std::string& Text() const { return text_; }
  // Whether `stored_name` ('/' or '\' between folders) is selected.
  bool Matches(const std::string& stored_name) const;
  // Whether the pattern needs more than the component's FileSpec can say.
  bool HasClass() const { return has_class_; }
  // A '[' without its ']': the pattern matches nothing.
  bool Unclosed() const { return unclosed_; }

 private:
  struct Range {
    char32_t first, last;
  };
  struct CharClass {
    bool negated = false;
    std::vector<Range> ranges;
    bool Holds(char32_t c) const;
  };
  // One step of the pattern: a character, '?', '*' or a class.
  struct Token {
    enum Kind { kChar, kAnyOne, kAnyRun, kClass } kind;
    char32_t c = 0;       // kChar
    std::size_t set = 0;  // kClass: index into classes_
  };
  bool TokenMatches(const Token& token, char32_t c) const;

  std::string text_;
  bool has_class_ = false;
  bool unclosed_ = false;
  std::vector<Token> tokens_;
  std::vector<CharClass> classes_;
};

}  // namespace vr_unzip
