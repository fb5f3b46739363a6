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

// The deployment switches are whole words of the tail; the tail itself is handed on unchanged.
TEST(CommandLine, DeploymentSwitchesAreWholeWords) {
  struct Case {
    const char* raw;
    bool progressOnly, extractOnly, usage;
    const char* destination;
    const char* logFile;
    const char* passwordFile;
    const char* passwordVariable;
  } cases[] = {
      {"p /x", false, true, false, "", "", "", ""},
      {"p /X /progress", true, true, false, "", "", "", ""},
      {"p /?", false, false, true, "", "", "", ""},
      {"p /xyz /progressive a/x /?? -x", false, false, false, "", "", "", ""},  // not whole words
      {"p \"/x\" \"a /progress\"", false, false, false, "", "", "", ""},  // inside quotes
      {"p /log=C:\\l.txt /x", false, true, false, "", "C:\\l.txt", "", ""},
      {"p /LOG=\"C:\\my logs\\l.txt\" /s", false, false, false, "", "C:\\my logs\\l.txt", "", ""},
      {"p /password-file=pw.txt /password-env=APP_PW", false, false, false, "", "", "pw.txt", "APP_PW"},
      // /D= is last and takes the rest of the line, blanks and switch-like words included.
      {"p /s /D=C:\\Program Files\\App /x", false, false, false, "C:\\Program Files\\App /x", "", "", ""},
      {"p /D=\"C:\\Quoted Path\"  ", false, false, false, "C:\\Quoted Path", "", "", ""},
      // Tools that quote every argument with a blank quote the whole switch word.
      {"p \"/D=C:\\Program Files\\App\"", false, false, false, "C:\\Program Files\\App", "", "", ""},
      {"p \"/log=C:\\my logs\\l.txt\" /x", false, true, false, "", "C:\\my logs\\l.txt", "", ""},
      {"p /d=C:\\lower", false, false, false, "", "", "", ""},  // the letter is upper-case only
      {"p a/D=C:\\x", false, false, false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    CommandLine parsed;
    ParseCommandLine(c.raw, parsed);
    EXPECT_EQ(parsed.progressOnly, c.progressOnly) << c.raw;
    EXPECT_EQ(parsed.extractOnly, c.extractOnly) << c.raw;
    EXPECT_EQ(parsed.usage, c.usage) << c.raw;
    EXPECT_STREQ(parsed.destination, c.destination) << c.raw;
    EXPECT_STREQ(parsed.logFile, c.logFile) << c.raw;
    EXPECT_STREQ(parsed.passwordFile, c.passwordFile) << c.raw;
    EXPECT_STREQ(parsed.passwordVariable, c.passwordVariable) << c.raw;
    EXPECT_STREQ(parsed.commandTail, c.raw + 1) << c.raw;
  }
}

TEST(CommandLine, ProgressOnlyIsUnattendedModeTwo) {
  struct Case {
    const char* raw;
    int32_t silentMode;
    bool unattended;
  } cases[] = {
      {"p", 0, false},
      {"p /s", 1, true},
      {"p /progress", 2, true},
      {"p /progress /s", 1, true},  // the silent switch wins
      {"p /x /log=l.txt", 0, false},  // the other switches alone change nothing about prompts
  };
  for (const Case& c : cases) {
    ResetSession();
    ParseCommandLine(c.raw, Session());
    EXPECT_EQ(Session().silentMode, c.silentMode) << c.raw;
    EXPECT_EQ(Session().unattended, c.unattended) << c.raw;
    EXPECT_EQ(Session().silentFromCommandLine, c.unattended) << c.raw;
  }
  ResetSession();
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
