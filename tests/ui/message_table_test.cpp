/*
 * Checks the message table read from a module file and the lookups built on it. Load writes a fake
 * module, which is filler followed by an optional marker, key entries and the signature, and hands
 * its path to LoadMessageTable for the session's table. LoadMessage and TranslateText then look up
 * texts by key. The fixture installs the table in SetUp and undoes it in TearDown, so each test
 * starts from the built-in English texts. The cases pin down how the block is found and where it
 * ends, how entries are parsed, when a translation is refused or cut, the layout direction, and
 * how long a returned text stays valid.
 */
#include "ui/message_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

// A fake module file: `prefix` bytes of filler, then the given tail.
std::string Module(size_t prefix, const std::string& tail) { return std::string(prefix, 'M') + tail; }

// Writes the key as eight lowercase hex digits, zero-padded, so key 0x1f gives
// "0000001f=\"text\"\r\n".
std::string Entry(uint32_t key, const std::string& text) {
  char hex[16];
  snprintf(hex, sizeof(hex), "%08x", unsigned(key));
  return std::string(hex) + "=\"" + text + "\"\r\n";
}

// Starts the block of entries.
const std::string Marker = "***messages***\r\n";
// The length is given so the string keeps all six bytes; a marker placed after this signature is
// ignored, as the test at 323 shows.
const std::string Signature = std::string("Qiz!\x1a\x07", 6);

// The base session fixture supplies Session(), which holds the loaded table in its messages field.
class MessageTableTest : public SessionTest {
 protected:
  // LoadMessage translates through the table only once the entry point installed it.
  void SetUp() override {
    SessionTest::SetUp();
    InstallMessageTable();
  }
  // Teardown runs in the reverse order of SetUp.
  void TearDown() override {
    InstallMessageTranslator(nullptr);
    SessionTest::TearDown();
  }
  // Writes a module file and loads the session's table from it.
  void Load(const std::string& bytes) {
    // Every Load rewrites the same file and reloads from it, so in a test that loads twice only
    // the second table counts.
    std::string path = folder.path("module.exe");
    WriteWholeFile(path, bytes);
    LoadMessageTable(Session().messages, path.c_str());
  }
  TempFolder folder;
};

TEST(MessageKeys, KnownKeys) {
  // These values are the keys that Entry lines use directly, such as 0x28968711 for "Close".
  EXPECT_EQ(MessageKey('s', nullptr, "Close"), 0x28968711u);
  EXPECT_EQ(MessageKey('$', "LTR", "LTR"), 0x50a17ae8u);
}

TEST(MessageKeys, BuiltInTable) {
  // The built-in table answers by id, and some ids give an empty text.
  EXPECT_STREQ(BuiltInMessage(125), "Close");
  EXPECT_STREQ(BuiltInMessage(104), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(BuiltInMessage(127),
               "Errors encountered while performing the operation\nLook at the information window for more details");
  // This is the same "</lI>" ending that the start dialog's introduction text shows.
  EXPECT_STREQ(BuiltInMessage(153), "manually.</lI><br><br>");
  EXPECT_STREQ(BuiltInMessage(122), "");
  EXPECT_STREQ(BuiltInMessage(140), "");
  EXPECT_STREQ(BuiltInMessage(523), "");
  // These ids must have some built-in text.
  for (uint32_t id : {516u, 835u, 996u, 1030u, 1110u, 1135u, 1136u, 1137u}) EXPECT_STRNE(BuiltInMessage(id), "") << id;
}

// With no marker before the signature, no table is kept, texts stay English and the layout stays
// left to right.
TEST_F(MessageTableTest, WithoutBlockTextsAreEnglish) {
  Load(Module(5000, Signature + "archive data"));
  EXPECT_EQ(Session().messages.text, nullptr);
  EXPECT_STREQ(LoadMessage(MsgClose), "Close");
  EXPECT_FALSE(Session().messages.rightToLeft);
}

TEST_F(MessageTableTest, TranslatesByKey) {
  // The empty lines and the line without "=" after the marker are skipped; the entries after them
  // still load.
  Load(Module(100, Marker + "\r\n\r\nnot an entry\r\n" + Entry(0x28968711u, "Fermer") +
                       Entry(MessageKey('s', nullptr, "Extracting %s"), "Extraction de %s") +
                       Entry(MessageKey('$', "STARTDLG", "Install"), "Installer") + Signature));
  EXPECT_STREQ(LoadMessage(MsgClose), "Fermer");
  EXPECT_STREQ(LoadMessage(MsgExtracting), "Extraction de %s");
  // A key with no entry falls back to the built-in text.
  EXPECT_STREQ(LoadMessage(MsgSkipping), "Skipping %s");
  char out[DialogTextLimit + 1];
  // A key from the '$' category includes the dialog name, so the same word under another dialog
  // finds no entry.
  EXPECT_STREQ(TranslateText(Session().messages, "Install", out, DialogTextLimit, "STARTDLG", '$'), "Installer");
  EXPECT_STREQ(TranslateText(Session().messages, "Install", out, DialogTextLimit, "OTHERDLG", '$'), "Install");
  // Output and input may be the same buffer.
  char same[32] = "Close";
  // The room is 31, one less than the buffer, to leave space for the terminator.
  EXPECT_STREQ(TranslateText(Session().messages, same, same, 31, nullptr, 's'), "Fermer");
}

TEST_F(MessageTableTest, MarkerAcrossAChunkBorderIsFound) {
  // The offsets put the marker at different places near the sizes the reader works in, and it must
  // be found at each one.
  for (size_t offset : {8192u - 5, 8192u - 16, 3 * 8176u - 7}) {
    Load(Module(offset, Marker + Entry(0x28968711u, "Schliessen")));
    EXPECT_STREQ(LoadMessage(MsgClose), "Schliessen") << offset;
  }
}

TEST_F(MessageTableTest, BlocksAfterTheArchiveOrTooFarAreIgnored) {
  Load(Module(100, Signature + Marker + Entry(0x28968711u, "Fermer")));
  EXPECT_STREQ(LoadMessage(MsgClose), "Close");
  Load(Module(64 * 8176 + 100, Marker + Entry(0x28968711u, "Fermer")));  // beyond 64 chunks
  EXPECT_STREQ(LoadMessage(MsgClose), "Close");
}

TEST_F(MessageTableTest, EntryFormsAndEscapes) {
  // The first entry ends with a bare LF and has text after its last escaped quote.
  Load(Marker + "28968711=\"A \\\"quoted\\\" word\" trailing\"\n" +
       Entry(MessageKey('s', nullptr, "Skipping %s"), "Tab\\there\\\\%s") +
       Entry(MessageKey('s', nullptr, "Error"), "no closing quote").substr(0, 26));
  // The text runs to the last quote of its line; escaped quotes survive.
  EXPECT_STREQ(LoadMessage(MsgClose), "A \"quoted\" word\" trailing");
  EXPECT_STREQ(LoadMessage(MsgSkipping), "Tab\there\\%s");
  // Without a closing quote, the text runs to the end of the file.
  EXPECT_STREQ(LoadMessage(MsgError), "no closing quote");
}

TEST_F(MessageTableTest, UpperCaseKeysDoNotMatch) {
  char key[16];
  snprintf(key, sizeof(key), "%08X", unsigned(MessageKey('s', nullptr, "Error")));
  // This guard makes sure the case of the hex digits is actually tested.
  ASSERT_STREQ(key, "664ABAA4");  // has letters, so the case matters
  Load(Marker + key + "=\"Erreur\"\n");
  EXPECT_STREQ(LoadMessage(MsgError), "Error");
}

TEST_F(MessageTableTest, TranslationsMustTakeTheSameArguments) {
  // The three cases are: extra conversions including %n, a %s where the original has none, and one
  // %s with a width plus a literal %%. Only the third is accepted.
  Load(Marker + Entry(MessageKey('s', nullptr, "Cannot open %s"), "%s%s%s%n") +
       Entry(MessageKey('s', nullptr, "Not enough memory"), "%s") +
       Entry(MessageKey('s', nullptr, "Cannot create %s"), "Impossible de cr\xc3\xa9" "er %-20s (100%%)"));
  EXPECT_STREQ(LoadMessage(MsgCannotOpen), "Cannot open %s");
  EXPECT_STREQ(LoadMessage(MsgOutOfMemory), "Not enough memory");
  EXPECT_STREQ(LoadMessage(MsgCannotCreate), "Impossible de cr\xc3\xa9" "er %-20s (100%%)");
}

TEST_F(MessageTableTest, LongTranslationsAreCut) {
  // A 400-character translation comes back as 255 characters.
  Load(Marker + Entry(0x28968711u, std::string(400, 'x')));
  EXPECT_EQ(std::string(LoadMessage(MsgClose)), std::string(255, 'x'));
}

TEST_F(MessageTableTest, LayoutDirection) {
  // 0x50a17ae8 is MessageKey('$', "LTR", "LTR"); the text "RTL" switches the layout to right to
  // left.
  Load(Marker + Entry(0x50a17ae8u, "RTL"));
  EXPECT_TRUE(Session().messages.rightToLeft);
  Load(Marker + Entry(0x50a17ae8u, "LTR"));
  EXPECT_FALSE(Session().messages.rightToLeft);
}

TEST_F(MessageTableTest, NinthCallOverwritesTheFirst) {
  // LoadMessage returns a pointer into a buffer that is reused on later calls. The first result
  // survives seven more calls, and the ninth call overwrites it.
  const char* first = LoadMessage(MsgClose);
  for (int i = 0; i < 7; i++) LoadMessage(MsgError);
  EXPECT_STREQ(first, "Close");  // still valid after 7 further calls
  LoadMessage(MsgBytes);
  EXPECT_STREQ(first, "bytes");
}

}  // namespace
}  // namespace qiz
