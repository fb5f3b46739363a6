// Localised texts: the built-in English string table and the optional messages block carried in
// the module file ahead of the archive. A translation is looked up by the CRC-32 key of a kind
// character, an optional context and the English text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

struct MessageTable {
  char* text = nullptr;  // unescaped messages block, entries separated by form feeds; owned
  uint32_t size = 0;
  bool rightToLeft = false;
};

// Message ids of the string table. The ids from 516 on are reports that have no English text in
// the dialog resources' string table; the texts this program gives them live in the same table.
enum : uint32_t {
  MsgSelectFolder = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgFileHeaderCorrupt = 104,
  MsgCommentHeaderCorrupt = 105,
  MsgCommentCorrupt = 106,
  MsgOutOfMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgEncryptedCrcFailed = 112,
  MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgVolumeAbsent = 119,
  MsgBadArchive = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderCorrupt = 124,
  MsgClose = 125,
  MsgError = 126,
  MsgErrorsEncountered = 127,
  MsgBytes = 128,
  MsgModifiedOn = 129,
  MsgFolderNotAccessible = 130,
  MsgFilesNotCreated = 131,
  MsgFilesCorrupt = 132,
  MsgAllFiles = 133,
  MsgIntroInstall = 150,
  MsgIntroBrowse1 = 151,
  MsgIntroBrowse2 = 152,
  MsgIntroBrowse3 = 153,
  MsgIntroCreate1 = 154,
  MsgIntroCreate2 = 155,
  MsgSeekError = 516,  // with the file name
  MsgNothingExtracted = 835,  // no arguments
  MsgSecurityNotSet = 996,  // with the file name
  MsgOutputIsDevice = 1030,  // with the file name
  MsgBadCharsReplaced = 1110,  // no arguments
  MsgRenameInFolder = 1111,  // with the new name
  MsgUnknownSizeLimit = 1112,  // with the entry name
  MsgServiceHeaderCorrupt = 1135,  // no arguments
  MsgServiceUnknownMethod = 1136,  // no arguments
  MsgServiceDataCorrupt = 1137,  // with the block name
};

// Capacities of translated texts (characters, terminator excluded).
constexpr size_t MessageTextLimit = 255;
constexpr size_t DialogTextLimit = 1023;
constexpr size_t ScaleTextLimit = 511;

// The English text of a string id; "" for an id without text.
const char* BuiltInMessage(uint32_t id);
// Finds and loads the messages block from the module file (a name without a folder is taken
// from the program's own folder). A missing or absent block leaves the table empty.
void LoadMessageTable(MessageTable& table, const char* moduleFileName);
// Takes a messages block (the bytes from its marker on, at most 65536 are used, up to the first
// zero byte) into the table: unescapes it and decides the layout direction.
void SetMessagesBlock(MessageTable& table, const char* block, size_t size);
void FreeMessageTable(MessageTable& table);
// The key of an English text: CRC-32 of kind, context (may be null) and text.
uint32_t MessageKey(char kind, const char* context, const char* english);
// The translation of `english` into `output` (at most outputLimit characters plus terminator),
// or the English text when there is none. output and english may be the same buffer.
char* TranslateText(const MessageTable& table, const char* english, char* output,
                    size_t outputLimit, const char* context, char kind);
// The translated text of a string id, from the session's table. The text lives in one of 8
// rotating buffers and stays valid for 8 further calls. A translation whose % conversions differ
// from the English text's is not used, so a translated format never reads a missing argument.
const char* LoadMessage(uint32_t id);

}  // namespace qiz
