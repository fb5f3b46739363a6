/*
 * Tests ConsoleInterface when it cannot use a terminal: each prompt answers from ConsoleOptions or
 * with a fixed refusal, and logLine sends error lines to standard error while quiet mode drops
 * plain lines.
 */
#include "ui/console_interface.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

using ConsoleInterfaceTest = SessionTest;

TEST_F(ConsoleInterfaceTest, WithoutATerminalOptionsAnswer) {
  ConsoleOptions options;
  options.interactive = false;
  options.password = "from-options";
  options.replaceAnswer = ReplaceYesToAll;
  ConsoleInterface console(options);
  char password[MaxPasswordSize];
  EXPECT_TRUE(console.passwordPrompt(PasswordForEntry, "a", password, sizeof(password)));
  EXPECT_STREQ(password, "from-options");
  EXPECT_EQ(console.replacePrompt("x", 1, 0), ReplaceYesToAll);
  char name[MaxPathSize] = "vol.part2.qiz";
  // With no terminal, neither the next-volume nor the rename prompt can ask, so both return 0 and
  // leave the name buffer as it was given.
  EXPECT_EQ(console.nextVolumePrompt(name), 0);
  EXPECT_EQ(console.renamePrompt(name), 0);
  EXPECT_STREQ(name, "vol.part2.qiz");

  ConsoleOptions none;
  none.interactive = false;
  ConsoleInterface plain(none);
  EXPECT_FALSE(plain.passwordPrompt(PasswordForEntry, "a", password, sizeof(password)));
  EXPECT_EQ(plain.replacePrompt("x", 1, 0), ReplaceNo);  // existing files are kept by default
  ::testing::internal::CaptureStderr();
  // retryPrompt prints its message on standard error and declines, since nobody can answer.
  EXPECT_FALSE(plain.retryPrompt("Write error"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Write error\n");
}

TEST_F(ConsoleInterfaceTest, ErrorsGoToStandardErrorAndQuietDropsPlainLines) {
  ConsoleOptions options;
  options.quiet = true;
  ConsoleInterface console(options);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Under quiet, the plain line is dropped and only the error line reaches standard error.
  console.logLine("plain", false);
  console.logLine("bad", true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "bad\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace qiz
