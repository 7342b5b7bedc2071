/*
 * Compiles a shell-style pattern into tokens: one literal character, any one character, a set of
 * ranges, or a star. It matches by carrying every reachable pattern position across the text at
 * once. Compile fills tokens_ and sizes the active_ and next_ scratch vectors that Run reuses.
 * Matches tries the whole path, then the path without its first component, then, for patterns
 * without '/', each component alone. WildcardMatch is a one-shot whole-text match, and
 * PatternLines splits a file's text into pattern lines.
 */
#include "cli/pattern.h"

#include <cstring>

namespace qef {

namespace {

// The length in bytes of the UTF-8 character at `s` (1 for a stray byte).
int CharLength(const char* s) {
  unsigned char c = static_cast<unsigned char>(*s);
  // Example: "é" is C3 A9, so its length is 2. C3 followed by 'a' fails the continuation check and
  // counts as 1.
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  for (int i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return n;
}

// Compares the UTF-8 characters at `a` and `b` as numbers, by their bytes (equal
// lengths compare as code points do).
int CompareChars(const char* a, int a_length, const char* b, int b_length) {
  // A longer encoding always compares greater, so 'z' (one byte) sorts below 'é' (two bytes).
  if (a_length != b_length) return a_length - b_length;
  return std::memcmp(a, b, static_cast<size_t>(a_length));
}

int CompareChars(const std::string& a, const char* b, int b_length) {
  return CompareChars(a.data(), static_cast<int>(a.size()), b, b_length);
}

// The character at `s`, a '\' before it taken off; `s` moves past it.
std::string TakeChar(const char*& s) {
  // A '\' at the very end has nothing to escape and stays a literal '\'.
  if (*s == '\\' && s[1] != 0) ++s;
  int length = CharLength(s);
  std::string c(s, static_cast<size_t>(length));
  s += length;
  return c;
}

}  // namespace

PathPattern::PathPattern(const Text& pattern) {
  std::string p = pattern.Str();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  Compile(p.c_str());
}

void PathPattern::Compile(const char* pattern) {
  const char* p = pattern;
  // This looks at the raw text, so an escaped "\/" also counts as a slash.
  has_slash_ = std::strchr(pattern, '/') != nullptr;
  while (*p != 0) {
    Token token;
    if (*p == '*') {
      while (*p == '*') ++p;
      token.kind = kStar;
    } else if (*p == '?') {
      ++p;
      token.kind = kAny;
    } else if (*p == '[') {
      // A set: ']' right after the '[' (or its '!') is one of it; a set that is not
      // closed leaves the '[' an ordinary character.
      const char* s = p + 1;
      token.kind = kSet;
      token.negated = *s == '!' || *s == '^';
      if (token.negated) ++s;
      bool first = true;
      while (*s != 0 && (*s != ']' || first)) {
        first = false;
        Range range;
        range.low = TakeChar(s);
        range.high = range.low;
        // A '-' before ']' or at the end is a member, not a range: "[a-]" holds 'a' and '-'.
        if (*s == '-' && s[1] != 0 && s[1] != ']') {
          ++s;
          range.high = TakeChar(s);
        }
        token.set.push_back(range);
      }
      if (*s == ']') {
        p = s + 1;
      } else {
        // Example: "[ab" gives a literal '[' here, then 'a' and 'b' are read again as literals.
        token = Token();
        token.literal = "[";
        ++p;
      }
    } else {
      token.literal = TakeChar(p);
    }
    tokens_.push_back(token);
  }
  // Index n stands for the whole pattern having been used up.
  active_.assign(tokens_.size() + 1, 0);
  next_.assign(tokens_.size() + 1, 0);
}

bool PathPattern::TokenTakes(const Token& token, const char* t, int t_length) const {
  switch (token.kind) {
    case kAny: return true;
    case kLiteral: return CompareChars(token.literal, t, t_length) == 0;
    case kSet: {
      bool found = false;
      for (const Range& r : token.set)
        found = found || (CompareChars(r.low, t, t_length) <= 0 &&
                          CompareChars(t, t_length, r.high.data(), static_cast<int>(r.high.size())) <= 0);
      return found != token.negated;
    }
    // A star takes characters only in Run, where it keeps its own position alive.
    case kStar: break;
  }
  return false;
}

bool PathPattern::Run(const char* begin, const char* end, bool at_slashes) const {
  const size_t n = tokens_.size();
  // After each character, the pattern positions the text so far can have reached; a
  // '*' reached lets the position after it be reached too (it takes nothing).
  auto close = [&](std::vector<uint8_t>& set) {
    for (size_t j = 0; j < n; ++j)
      if (set[j] != 0 && tokens_[j].kind == kStar) set[j + 1] = 1;
  };
  std::fill(active_.begin(), active_.end(), 0);
  active_[0] = 1;
  close(active_);
  const char* t = begin;
  while (t < end) {
    // Example: pattern "doc" at the '/' of "doc/a.txt" has reached n, so the folder matches.
    if (at_slashes && *t == '/' && active_[n] != 0) return true;
    int t_length = CharLength(t);
    // A multi-byte character cut short by `end` is taken as the bytes left.
    if (t + t_length > end) t_length = static_cast<int>(end - t);
    std::fill(next_.begin(), next_.end(), 0);
    bool any = false;
    for (size_t j = 0; j < n; ++j) {
      if (active_[j] == 0) continue;
      const Token& token = tokens_[j];
      if (token.kind == kStar) {
        next_[j] = 1;
        any = true;
      } else if (TokenTakes(token, t, t_length)) {
        next_[j + 1] = 1;
        any = true;
      }
    }
    steps_ += n + 1;
    // Once no position survives, no later character can revive one.
    if (!any) return false;
    close(next_);
    active_.swap(next_);
    t += t_length;
  }
  return active_[n] != 0;
}

bool PathPattern::MatchesWhole(const char* text) const { return Run(text, text + std::strlen(text), false); }

bool PathPattern::Matches(const Text& path) const {
  const char* begin = path.Str();
  const char* end = begin + path.GetLength();
  if (Run(begin, end, true)) return true;
  // Example: "doc" against "src/doc/a.txt" fails first, then matches "doc/a.txt".
  const char* first_slash = std::strchr(begin, '/');
  if (first_slash != nullptr && Run(first_slash + 1, end, true)) return true;
  if (has_slash_) return false;
  // Example: "*.o" against "proj/build/x.o" matches the component "x.o". After the last component,
  // `name` passes `end` and the loop stops.
  for (const char* name = begin; name < end;) {
    const char* slash = std::strchr(name, '/');
    const char* name_end = slash != nullptr ? slash : end;
    if (Run(name, name_end, false)) return true;
    name = name_end + 1;
  }
  return false;
}

bool WildcardMatch(const char* pattern, const char* text) {
  PathPattern compiled;
  compiled.Compile(pattern);
  return compiled.MatchesWhole(text);
}

std::vector<Text> PatternLines(const Text& text) {
  std::vector<Text> lines;
  const char* s = text.Str();
  while (*s != 0) {
    const char* end = std::strchr(s, '\n');
    size_t length = end != nullptr ? static_cast<size_t>(end - s) : std::strlen(s);
    // One '\r' before the '\n' is dropped; a line that ends up empty is skipped.
    size_t kept = length > 0 && s[length - 1] == '\r' ? length - 1 : length;
    if (kept > 0) lines.push_back(Text(std::string(s, kept).c_str()));
    s += length;
    if (*s == '\n') ++s;
  }
  return lines;
}

}  // namespace qef
