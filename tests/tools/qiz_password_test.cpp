// Passwords through the qiz program: -p, --password-file, encrypted headers, key forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::QizRun;
using testing::RunQiz;
using testing::ReadFile;
using testing::WriteFile;

class QizPasswords : public ::testing::Test {
 protected:
  // Skips when the qiz program is not built, then writes a plain text file and two password files.
  // right.pw ends in LF and wrong.pw in CR LF; the later extract with -p 'correct horse' shows the
  // trailing line end is not part of a file password.
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
    fs::create_directories(scratch / "src/docs");
    WriteFile(scratch / "src/docs/plan.txt", "the secret plan, more than sixteen bytes long");
    WriteFile(scratch / "right.pw", "correct horse\n");
    WriteFile(scratch / "wrong.pw", "incorrect horse\r\n");
  }
  // Wraps the scratch path in single quotes so a path with blanks stays one argument on the
  // command line.
  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  testing::ScratchFolder scratch;
};

TEST_F(QizPasswords, PasswordFileAndArgumentAcrossKeyFormsAndHeaders) {
  // Four runs covering each mix of the default and 36 key form with plain and encrypted headers;
  // the empty variant leaves a doubled blank, which the command still accepts.
  const char* variants[] = {"", "--key-form 36", "--encrypt-headers", "--encrypt-headers --key-form 36"};
  for (const char* variant : variants) {
    SCOPED_TRACE(variant);
    // Removes the archive and extraction folder from the previous variant so each run starts
    // empty.
    fs::remove(scratch / "e.qiz");
    fs::remove_all(scratch / "out");
    QizRun r = RunQiz(std::string("create ") + variant + " --password-file " + q("right.pw") + " " + q("e.qiz") + " " +
                q("src/docs"));
    ASSERT_EQ(r.code, 0) << r.output;
    const std::vector<uint8_t> archive = ReadFile(scratch / "e.qiz");
    // The plaintext must not show up anywhere in the archive bytes.
    EXPECT_EQ(std::string(archive.begin(), archive.end()).find("secret plan"), std::string::npos);

    r = RunQiz("extract -o " + q("out") + " --password-file " + q("wrong.pw") + " " + q("e.qiz"));
    // A wrong password gives exit code 3 and writes no file.
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_NE(r.output.find("(wrong password ?)"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(scratch / "out/docs/plan.txt"));

    r = RunQiz("extract -o " + q("out") + " -p 'correct horse' " + q("e.qiz"));
    EXPECT_EQ(r.code, 0) << r.output;
    const std::vector<uint8_t> plan = ReadFile(scratch / "out/docs/plan.txt");
    EXPECT_EQ(std::string(plan.begin(), plan.end()), "the secret plan, more than sixteen bytes long");
    // The password is never echoed back.
    EXPECT_EQ(r.output.find("correct horse"), std::string::npos) << r.output;
  }
}

TEST_F(QizPasswords, NoPasswordAndNoTerminal) {
  // Encrypted headers need a password; without a terminal nothing can be asked.
  QizRun r = RunQiz("create --encrypt-headers " + q("h.qiz") + " " + q("src/docs"));
  // Without a password and without a terminal, create fails, points to --password-file and leaves
  // no archive behind.
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("--password-file"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(scratch / "h.qiz"));

  // Extraction of encrypted entries without a password: the prompt is cancelled.
  ASSERT_EQ(RunQiz("create -p pw " + q("e.qiz") + " " + q("src/docs")).code, 0);
  // With no terminal to ask on, extraction of encrypted entries fails on the first one and writes
  // nothing.
  r = RunQiz("extract -o " + q("out") + " " + q("e.qiz"));
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.output.find("Wrong password for docs"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(scratch / "out/docs/plan.txt"));
}

TEST_F(QizPasswords, RefusedPasswords) {
  WriteFile(scratch / "empty.pw", "\n");
  // Each refused source, whether a lone line end, 127 characters or a missing file, must give exit
  // code 1 and leave no archive.
  WriteFile(scratch / "long.pw", std::string(127, 'x') + "\n");
  for (const char* file : {"empty.pw", "long.pw", "missing.pw"}) {
    const QizRun r = RunQiz(std::string("create --password-file ") + q(file) + " " + q("r.qiz") + " " + q("src/docs"));
    EXPECT_EQ(r.code, 1) << file << ": " << r.output;
    EXPECT_FALSE(fs::exists(scratch / "r.qiz")) << file;
  }
  // Giving both -p and --password-file is refused with exit code 1.
  const QizRun r = RunQiz("create -p a --password-file " + q("right.pw") + " " + q("r.qiz") + " " + q("src/docs"));
  EXPECT_EQ(r.code, 1) << r.output;
}

}  // namespace
}  // namespace qiz
