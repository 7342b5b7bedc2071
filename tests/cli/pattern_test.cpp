#include "cli/pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qef {
namespace {

TEST(Pattern, Wildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"a.txt", "a.txt", true},
      {"a.txt", "a.txt2", false},
      {"*.txt", "doc/a.txt", true},  // '*' takes '/' too, as tar's does
      {"*.txt", "a.txt.bak", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"?.txt", "\xC3\xBC.txt", true},  // one UTF-8 character
      {"??.txt", "\xC3\xBC.txt", false},
      {"[ab].txt", "b.txt", true},
      {"[!ab].txt", "b.txt", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[x", "[x", true},  // a set that is not closed is a '['
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"", "", true},
      {"*", "", true},
      // Literal characters are compared as they are: case decides, as it does for names.
      {"A.txt", "a.txt", false},
      {"a.TXT", "a.txt", false},
      {"*.Txt", "doc/a.txt", false},
      {"\\A", "a", false},
      {"\xC3\x9C.txt", "\xC3\xBC.txt", false},  // U+00DC against U+00FC
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// One rule for --exclude and for the patterns of extract, list and test.
TEST(Pattern, MatchingAPath) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"doc", "doc", true},
      {"doc/", "doc/a/b.txt", true},  // a folder takes what is inside it
      {"doc/a", "doc/ab.txt", false},
      {"doc/*.txt", "doc/a/b.txt", true},
      {"a", "doc/a/b.txt", true},  // a name without '/' at any depth
      {"copyright", "doc/share/x/copyright", true},
      {"a/b.txt", "doc/a/b.txt", true},  // relative to the top-level item
      {"a/b", "doc/x/a/b", false},       // with '/', only from the top or below it
      {"*.o", "src/x/y.o", true},
      {"*.o", "src/x.o.d", false},
      {"x/b.txt", "doc/a/b.txt", false},
      {"d*c", "doc/abc/e", true},  // '*' takes '/' too, up to a folder's end
      {"d*b", "doc/abc/e", false},
      {"?oc", "doc", true},
      {"[a-c]*", "doc/bin", true},
      {"Doc", "doc/a/b.txt", false},  // literal characters decide case
      {"B.txt", "doc/a/b.txt", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathPattern(Text(c.pattern)).Matches(Text(c.path)), c.match) << c.pattern << " " << c.path;
}

// A hostile archive's item tens of thousands of folders deep: every pattern costs
// steps in proportion to the path, at most its length times the pattern's, and a path
// twice as deep costs twice as many.
TEST(Pattern, StepsGrowWithThePathOnly) {
  auto deep = [](int depth, const char* leaf) {
    std::string path;
    for (int i = 0; i < depth; ++i) path += "a/";
    return Text((path + leaf).c_str());
  };
  struct Case {
    const char* pattern;
    bool match;
  } cases[] = {
      {"*.jpg", true}, {"*a*a*a*a*b", false}, {"a/*a*a*a*b", false}, {"[!x]*a?a*b", false}, {"nothing", false}};
  for (const Case& c : cases) {
    const char* pattern = c.pattern;
    uint64_t steps[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      Text path = deep(20000 << i, "aaaa.jpg");
      PathPattern compiled{Text(pattern)};
      EXPECT_EQ(compiled.Matches(path), c.match) << pattern;
      steps[i] = compiled.Steps();
      // Three passes at most (the path, without its first name, each name), each
      // looking at every pattern position once a character.
      EXPECT_LE(steps[i], 3u * static_cast<uint64_t>(path.GetLength()) * (std::strlen(pattern) + 1)) << pattern;
    }
    EXPECT_LE(steps[1], 2 * steps[0] + 1000) << pattern;
  }
}

TEST(Pattern, LinesOfAFile) {
  std::vector<Text> lines = PatternLines(Text("*.o\r\n\nbuild/\nlast"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_STREQ(lines[0].Str(), "*.o");
  EXPECT_STREQ(lines[1].Str(), "build/");
  EXPECT_STREQ(lines[2].Str(), "last");
}

}  // namespace
}  // namespace qef
