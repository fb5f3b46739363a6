// The qiz tool out of memory: the run ends with "Not enough memory" and exit code 8, and the
// output it was writing is removed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/qiz_tool_runner.h"

#if defined(__SANITIZE_ADDRESS__)
#define QIZ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QIZ_TEST_ASAN 1
#endif
#endif

namespace qiz {
namespace {

namespace fs = std::filesystem;

// The address sanitizer reserves far more address space than any limit the test could set, so
// there the sanitizer's allocator is told to fail blocks above 32 MB instead; elsewhere the
// shell's address-space limit does it. Both leave the tool itself and the decoder's window room
// and refuse the 32 MB model of a -m4 PPM entry. Returns the shell prefix, "" to skip.
std::string MemoryLimitPrefix(int asanBlockMb = 32, int addressSpaceKb = 40000) {
#ifdef QIZ_TEST_ASAN
  (void)addressSpaceKb;
  const char* inherited = getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? std::string(inherited) + ":" : std::string();
  return "ASAN_OPTIONS='" + options + "allocator_may_return_null=1:max_allocation_size_mb=" +
         std::to_string(asanBlockMb) + "' ";
#else
  (void)asanBlockMb;
  // A 32-bit build runs under an emulator that reserves the guest's whole address space.
  if (sizeof(void*) < 8) return "";
  return "ulimit -v " + std::to_string(addressSpaceKb) + "; ";
#endif
}

TEST(QizMemory, OutOfMemoryEndsWithCode8AndLeavesNoPartialFile) {
  if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
  const std::string prefix = MemoryLimitPrefix();
  if (prefix.empty()) GTEST_SKIP() << "no address-space limit in an emulated 32-bit run";
  testing::ScratchFolder scratch;
  PackOptions options;
  // -m4 declares its fixed 32 MB for any entry; -m5 sizes the heap by the entry, 1 MB for this.
  options.level = 4;
  options.method = PackMethod::Ppm;
  testing::MemoryArchive a(options);
  std::string text;
  for (int i = 0; text.size() < 200000; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(testing::FileEntry("text.txt"), text.data(), text.size()));
  ASSERT_TRUE(a.writer.finish());
  testing::WriteFile(scratch / "m.qiz", a.bytes);
  fs::create_directories(scratch / "out");

  // Without the limit the archive extracts.
  const std::string arguments = "extract -o '" + (scratch / "out") + "' '" + (scratch / "m.qiz") + "'";
  testing::QizRun r = testing::RunQiz(arguments);
  ASSERT_EQ(r.code, 0) << r.output;
  fs::remove(scratch / "out/text.txt");

  r = testing::RunQiz(arguments, prefix);
  EXPECT_EQ(r.code, 8) << r.output;
  EXPECT_NE(r.output.find("Not enough memory"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(scratch / "out")) << "the partial output is removed";
}

// qiz create whose match finder gets no memory: the message and code 8 from a std:: container
// as from the engine's own blocks, and no archive nor temporary left; an archive that stood at
// the name keeps its bytes.
TEST(QizMemory, CreateOutOfMemoryKeepsTheOldArchive) {
  if (!fs::exists(std::string(QIZ_BINARY_DIR) + "/qiz")) GTEST_SKIP() << "the qiz program is not built";
  const std::string prefix = MemoryLimitPrefix(4, 20000);
  if (prefix.empty()) GTEST_SKIP() << "no address-space limit in an emulated 32-bit run";
  testing::ScratchFolder scratch;
  fs::create_directories(scratch / "in");
  fs::create_directories(scratch / "out");
  std::string text;
  for (int i = 0; text.size() < 300000; i++) text += "line " + std::to_string(i * 7919 % 100000) + "\n";
  testing::WriteFile(scratch / "in/a.txt", text);
  testing::WriteFile(scratch / "out/a.qiz", "old archive");
  const testing::QizRun r =
      testing::RunQiz("create -m3 --lz '" + (scratch / "out/a.qiz") + "' '" + (scratch / "in/a.txt") + "'", prefix);
  EXPECT_EQ(r.code, 8) << r.output;
  EXPECT_NE(r.output.find("Not enough memory"), std::string::npos) << r.output;
  EXPECT_EQ(testing::ReadFile(scratch / "out/a.qiz"), testing::Bytes("old archive"));
  size_t files = 0;
  for (auto& e : fs::directory_iterator(scratch / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary is left";
}

}  // namespace
}  // namespace qiz
