#include "driver/command_line.h"

#include <gtest/gtest.h>

#include "driver/sfx_session.h"

namespace qiz {
namespace {

TEST(CommandLine, TailAndSilentSwitch) {
  struct Case {
    const char* raw;
    const char* tail;
    bool silent;
  } cases[] = {
      {"\"C:\\setup.exe\"", "", false},
      {"\"C:\\setup.exe\" /s", " /s", true},
      {"\"C:\\setup.exe\" -S", " -S", true},
      {"\"C:\\setup.exe\" a-s", " a-s", false},  // minus after a letter is no switch
      {"\"C:\\setup.exe\" \"/s\"", " \"/s\"", false},  // quoted
      {"\"C:\\setup.exe\" /s2", " /s2", false},  // not followed by blank or end
      {"\"C:\\setup.exe\"  ", "", false},  // blanks only: dropped
      {"\"C:\\setup.exe", "", false},  // unterminated quote: nothing taken
      {"C:\\my setup.exe /S x", " setup.exe /S x", true},  // unquoted path with a blank
      {"setup.exe/s", "/s", true},  // a slash anywhere starts the tail
      {"\"p\" x /s y", " x /s y", true},
      {"\"p\" \"a b\" -s", " \"a b\" -s", true},
  };
  for (const Case& c : cases) {
    CommandLine parsed;
    ParseCommandLine(c.raw, parsed);
    EXPECT_STREQ(parsed.commandTail, c.tail) << c.raw;
    EXPECT_EQ(parsed.silent, c.silent) << c.raw;
  }
}

TEST(CommandLine, ParsesIntoTheSession) {
  ResetSession();
  ParseCommandLine("\"x.exe\" /S", Session());
  EXPECT_STREQ(Session().commandTail, " /S");
  EXPECT_EQ(Session().silentMode, 1);
  EXPECT_TRUE(Session().silentFromCommandLine);
  ResetSession();
}

}  // namespace
}  // namespace qiz
