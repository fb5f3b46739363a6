/*
 * Checks MatchWild and MatchMask against tables of mask, name and expected result. In MatchWild,
 * '*' covers any run of characters, even none, and '?' covers exactly one. Case is ignored, and a
 * mask ending in '.' or '.*' also accepts a name with no dot. MatchMask works on
 * backslash-separated paths. A plain folder mask takes the folder and everything below it, and '*'
 * refuses any path part that starts with the reserved prefix, in any case.
 */
#include "extract/wildcards.h"

#include <gtest/gtest.h>

namespace qiz {
namespace {

struct MatchCase {
  const char* mask;
  const char* name;
  bool expected;
};

TEST(MatchWild, Table) {
  const MatchCase cases[] = {
      {"*", "readme", true},        {"*.*", "readme", true},       {"*.", "readme", true},
      {"*.", "readme.", true},      {"*.", "readme.txt", false},   {"*.txt", "a.TXT", true},
      {"*.txt", "b.c.txt", true},   {"*.txt", "a.txt2", false},    {"a?c", "abc", true},
      {"a?c", "ac", false},         {"abc.", "abc", true},         {"abc.*", "abc", true},
      {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},    {"", "", true},
      {"", "a", false},             {"?", "", false},              {"*x", "abx", true},
  };
  // Streaming the mask and name identifies the failing row, since the loop gives no other trace.
  for (const MatchCase& c : cases) EXPECT_EQ(MatchWild(c.mask, c.name), c.expected) << c.mask << " / " << c.name;
}

TEST(MatchMask, FoldersAndReservedNames) {
  const MatchCase cases[] = {
      {"*", "dir\\file.txt", true},         {"*", "__qiz_x", false},
      {"*", "dir\\__QIZ_hidden", false},    {"*", "__qi", true},  // shorter than the prefix
      {"docs", "docs", true},               {"docs", "DOCS\\a\\b.txt", true},
      {"docs", "docsx\\a", false},          {"dir\\*.txt", "dir\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false},{"dir\\a.txt", "dir\\a.txt", true},
      {"a.txt", "dir\\a.txt", false},       {"d*\\*.txt", "dx\\a.txt", true},
      {"*.txt", "dir\\a.txt", true},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(MatchMask(c.mask, c.name), c.expected) << c.mask << " / " << c.name;
}

}  // namespace
}  // namespace qiz
