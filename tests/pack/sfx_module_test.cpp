/*
 * Checks that a messages block appended to a stub image is found again by the table loader the
 * stub itself uses, and that blocks the stub could not use are refused. Each test builds a fake
 * stub of patterned bytes and appends the block with AppendMessagesBlock. The positive test also
 * adds archive bytes after the block, writes the whole file to a temporary path, loads its table
 * and translates English strings through it.
 */
#include "pack/sfx_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/message_table.h"

namespace qiz {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A stand-in stub image: arbitrary bytes without a marker, `size` long.
std::vector<uint8_t> FakeStub(size_t size) {
  std::vector<uint8_t> stub(size);
  for (size_t i = 0; i < size; ++i) stub[i] = static_cast<uint8_t>((i * 131) >> 3);
  return stub;
}

// What the stub finds in its own file for the English text `english` of a string id.
std::string Translated(const std::vector<uint8_t>& file, const char* english) {
  // The loader takes a path, so the image goes through a temporary file, which is deleted as soon
  // as the table is loaded.
  const std::string path = testing::TempDir() + "/sfx_module_test.exe";
  FILE* image = fopen(path.c_str(), "wb");
  EXPECT_NE(image, nullptr);
  if (image == nullptr) return "";
  fwrite(file.data(), 1, file.size(), image);
  fclose(image);
  MessageTable table;
  LoadMessageTable(table, path.c_str());
  remove(path.c_str());
  // One byte more than MessageTextLimit leaves room for the terminator.
  char out[MessageTextLimit + 1];
  TranslateText(table, english, out, MessageTextLimit, nullptr, 's');
  FreeMessageTable(table);
  return out;
}

TEST(AppendMessagesBlock, TheStubFindsTheTranslationAheadOfTheArchive) {
  // 28968711 is the key of the string table text "Close".
  const std::string entries = "28968711=\"Fermer\"\r\n";
  // The block must be accepted both with and without a leading marker line.
  for (bool withMarker : {true, false}) {
    std::vector<uint8_t> file = FakeStub(20000);
    std::string error;
    ASSERT_TRUE(AppendMessagesBlock(file, Bytes(withMarker ? "***messages***\n" + entries : entries), &error))
        << error;
    // The length of 30 keeps the embedded zero byte. These archive bytes follow the block as they
    // would in an installer, and they also contain the quoted English text.
    const std::string archive("Qiz!\x1a\x07\x00 archive bytes \"Close\"", 30);
    file.insert(file.end(), archive.begin(), archive.end());
    EXPECT_EQ(Translated(file, "Close"), "Fermer") << withMarker;
    // A string that the block does not list comes back as its English text.
    EXPECT_EQ(Translated(file, "Error"), "Error");
  }
}

TEST(AppendMessagesBlock, RefusesBlocksTheStubCouldNotUse) {
  struct Case {
    const char* what;
    size_t stubSize;
    std::string block;
  } cases[] = {
      {"zero byte", 1000, std::string("28968711=\"a\0b\"", 14)},
      {"too long", 1000, std::string(MessagesBlockLimit, 'x')},
      {"stub too large", MessagesSearchLimit, "28968711=\"x\""},
  };
  // The cases show that a zero byte inside a value, a block of exactly MessagesBlockLimit bytes
  // and a stub of exactly MessagesSearchLimit bytes are each refused with a message.
  for (const Case& c : cases) {
    std::vector<uint8_t> file = FakeStub(c.stubSize);
    std::string error;
    EXPECT_FALSE(AppendMessagesBlock(file, Bytes(c.block), &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(file.size(), c.stubSize) << c.what;  // unchanged
  }
}

}  // namespace
}  // namespace qiz
