#pragma once
// Shell-style patterns that choose items by path, as users of tar write them: '*'
// matches any run of characters ('/' too), '?' one character, "[...]" one of a set
// ("[!...]" or "[^...]" none of it, "a-z" a range), '\' takes the next character as
// it is. Paths are '/'-separated, without a trailing '/' for folders.
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"

namespace qef {

// A pattern read once and matched against many paths. Matching runs the pattern over
// the text once, carrying the set of pattern positions every prefix can reach, so a
// path of n characters costs at most n times the pattern's length in steps, whatever
// the pattern ('*a*a*a*b' never backtracks) and however deep the path.
class PathPattern {
 public:
  // A trailing '/' on the pattern is dropped: "doc/" is the folder doc.
  explicit PathPattern(const Text& pattern);

  // The one rule of every command, `path` as stored (its first component the source's
  // or top-level item's own name): the path or a folder above it matches (a folder
  // takes what is inside it), also with that first component left off, and a pattern
  // without '/' also matches any one component ("*.o", "build", "copyright").
  bool Matches(const Text& path) const;

  // The whole of `text` matches, '*' taking '/' too.
  bool MatchesWhole(const char* text) const;

  // The steps all matching with this pattern has taken: one per pattern position
  // looked at for a character of a path.
  uint64_t Steps() const { return steps_; }

 private:
  friend bool WildcardMatch(const char* pattern, const char* text);
  PathPattern() = default;
  void Compile(const char* pattern);

  enum Kind : uint8_t { kLiteral, kAny, kSet, kStar };
  struct Range {
    std::string low, high;  // one UTF-8 character each
  };
  struct Token {
    Kind kind = kLiteral;
    std::string literal;  // kLiteral: one UTF-8 character
    std::vector<Range> set;
    bool negated = false;
  };

  bool TokenTakes(const Token& token, const char* t, int t_length) const;
  // Runs the pattern over [begin, end): true when it matches the whole range, or, with
  // `at_slashes`, a leading part of it that ends just before a '/'.
  bool Run(const char* begin, const char* end, bool at_slashes) const;

  std::vector<Token> tokens_;
  bool has_slash_ = false;
  mutable uint64_t steps_ = 0;
  mutable std::vector<uint8_t> active_, next_;
};

// The whole of `text` matches `pattern`; a UTF-8 character counts as one for '?' and
// for a set.
bool WildcardMatch(const char* pattern, const char* text);

// The patterns in a file's text, one a line: line ends ("\n", "\r\n") and empty lines
// are dropped.
std::vector<Text> PatternLines(const Text& text);

}  // namespace qef
