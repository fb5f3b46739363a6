// Names with control and escape characters through the qiz program: every place that shows a
// name (the listing, the log lines, error lines, the prompts) shows it escaped, while the file on
// disk keeps the name the archive gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/volume_outputs.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::QizRun;
using testing::RunQiz;
using testing::RunQizOnTerminal;

// A title change, a screen clear, a line that pretends to be another line, and a C1 control
// sequence introducer (U+009B) that terminals take like ESC [.
const std::string TitleName = "title\x1B]0;owned\x07.txt";
const std::string ClearName = "clear\x1B[2J.txt";
const std::string LineName = "line\rExtracting fake\n.txt";
const std::u16string CsiWideName = u"csi\u009B" u"31m.txt";
const std::string BadName = "bad\x1B[31m.txt";  // its data is damaged: named in an error line

// What must never reach the terminal raw.
bool HasRawControl(const std::string& output) {
  for (size_t i = 0; i < output.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(output[i]);
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < output.size() && (static_cast<unsigned char>(output[i + 1]) & 0xE0) == 0x80) return true;
  }
  return false;
}

// Lines of the program's output; a terminal ends them with "\r\n", a pipe with "\n".
bool HasRawCarriageReturnInLine(const std::string& output) {
  for (size_t i = 0; i < output.size(); i++)
    if (output[i] == '\r' && (i + 1 == output.size() || output[i + 1] != '\n')) return true;
  return false;
}

class QizNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
  }

  // The hostile names in one archive; `solid` so that entries left out by a mask are passed over
  // with a "Skipping" line.
  std::string WriteArchive(const std::string& name, const PackOptions& options) {
    const std::string path = scratch / name;
    ArchiveWriter writer(options, OpenFileOutput(path));
    EXPECT_TRUE(writer.begin());
    for (const std::string& n : {TitleName, ClearName, LineName})
      EXPECT_TRUE(writer.addBytes(FileEntry(n), n.data(), n.size()));
    NewEntry csi = FileEntry("");
    csi.wideName = CsiWideName;
    EXPECT_TRUE(writer.addBytes(csi, "csi", 3));
    const std::string damaged = "damaged contents, found by the test";
    EXPECT_TRUE(writer.addBytes(FileEntry(BadName), damaged.data(), damaged.size()));
    EXPECT_TRUE(writer.finish());
    if (options.level == 0 && options.password.empty()) {
      std::vector<uint8_t> bytes = testing::ReadFile(path);
      auto at = std::search(bytes.begin(), bytes.end(), damaged.begin(), damaged.end());
      EXPECT_NE(at, bytes.end());
      if (at != bytes.end()) *at ^= 0x20;
      testing::WriteFile(path, bytes);
    }
    return path;
  }

  std::string q(const std::string& name) const { return "'" + (scratch / name) + "'"; }
  testing::ScratchFolder scratch;
};

TEST_F(QizNames, ListingAndLogLinesShowNamesEscaped) {
  PackOptions solid;
  solid.solid = true;
  WriteArchive("names.qiz", solid);

  QizRun r = RunQiz("list " + q("names.qiz"));
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  EXPECT_FALSE(HasRawCarriageReturnInLine(r.output)) << r.output;
  for (const char* shown : {"title\\x1B]0;owned\\x07.txt", "clear\\x1B[2J.txt", "line\\x0DExtracting fake\\x0A.txt",
                            "csi\\xC2\\x9B31m.txt", "bad\\x1B[31m.txt"})
    EXPECT_NE(r.output.find(shown), std::string::npos) << shown << "\n" << r.output;

  // Extracting: the log lines and the CRC error name the entries escaped; the files get the
  // names the archive gives.
  r = RunQiz("extract -o " + q("out") + " " + q("names.qiz"));
  EXPECT_EQ(r.code, 3) << r.output;
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  EXPECT_FALSE(HasRawCarriageReturnInLine(r.output)) << r.output;
  EXPECT_NE(r.output.find("Extracting title\\x1B]0;owned\\x07.txt\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Extracting line\\x0DExtracting fake\\x0A.txt\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CRC failed in bad\\x1B[31m.txt"), std::string::npos) << r.output;
  EXPECT_EQ(testing::ReadFile(scratch / ("out/" + TitleName)), testing::Bytes(TitleName));
  EXPECT_EQ(testing::ReadFile(scratch / ("out/" + LineName)), testing::Bytes(LineName));

  // Entries a mask leaves out of a solid archive are decoded and passed over: "Skipping".
  r = RunQiz("test " + q("names.qiz") + " 'csi*'");
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  EXPECT_NE(r.output.find("Skipping clear\\x1B[2J.txt\n"), std::string::npos) << r.output;
}

TEST_F(QizNames, PromptsShowNamesEscaped) {
  // The replace question names the existing file.
  PackOptions plain;
  WriteArchive("names.qiz", plain);
  fs::create_directories(scratch / "out");
  testing::WriteFile(scratch / ("out/" + ClearName), "older");
  QizRun r = RunQizOnTerminal({"extract", "-o", scratch / "out", scratch / "names.qiz", "clear*"},
                              {{"[q]uit: ", "n\n"}});
  EXPECT_EQ(r.code, 1) << r.output;  // nothing extracted
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  EXPECT_NE(r.output.find("clear\\x1B[2J.txt exists. Replace it"), std::string::npos) << r.output;
  EXPECT_EQ(testing::ReadFile(scratch / ("out/" + ClearName)), testing::Bytes("older"));

  // The password question names the encrypted entry; an empty answer declines it.
  PackOptions encrypted;
  encrypted.password = "pw";
  WriteArchive("locked.qiz", encrypted);
  r = RunQizOnTerminal({"test", scratch / "locked.qiz", "title*"}, {{"Password for ", "\n", true}});
  EXPECT_NE(r.code, 0) << r.output;
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  EXPECT_NE(r.output.find("Password for title\\x1B]0;owned\\x07.txt: "), std::string::npos) << r.output;

  // The next-volume question names a volume file whose own name holds an escape sequence.
  PackOptions volumes;
  volumes.volumeSize = 200;
  const std::string first = FirstVolumeName(scratch / "set\x1B[Hvol.qiz", true);  // no digit to count in
  {
    FileVolumeOutputs outputs(first, true);
    ArchiveWriter writer(volumes, OpenFileOutput(first));
    writer.setVolumeOutputs(&outputs);
    ASSERT_TRUE(writer.begin());
    const std::string text(600, 'v');
    ASSERT_TRUE(writer.addBytes(FileEntry("v.txt"), text.data(), text.size()));
    ASSERT_TRUE(writer.finish());
    ASSERT_GE(outputs.names().size(), 2u);
    fs::remove(outputs.names()[1]);
  }
  r = RunQizOnTerminal({"test", first}, {{"'-': cancel): ", "-\n"}});
  EXPECT_NE(r.code, 0) << r.output;
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  EXPECT_NE(r.output.find("set\\x1B[Hvol.part2.qiz]"), std::string::npos) << r.output;
}


TEST_F(QizNames, DestinationThatIsNoUtf8TextIsRefused) {
  // Entries with a Unicode name are placed below the destination's Unicode form; a destination
  // that is no UTF-8 text reads differently there, so they would go to another folder.
  PackOptions plain;
  WriteArchive("names.qiz", plain);
  const QizRun r = RunQiz("extract -o " + q("out\xE9\x1B") + " " + q("names.qiz"));
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("out\\xE9\\x1B' is not valid UTF-8 text"), std::string::npos) << r.output;
  EXPECT_FALSE(HasRawControl(r.output)) << r.output;
  // Nothing was made: the scratch folder holds the archive alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace qiz
