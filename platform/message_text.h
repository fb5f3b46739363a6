// Texts of the engine by message id: the ids, the English string table and LoadMessage, which
// every layer calls. Translations come from the messages block carried in the module file; the
// front end's message table reads and looks them up, installed here as a MessageTranslator, so
// the layers below it need no include of it. Without a translator every text is English.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

// The translations of a run: the unescaped messages block, entries separated by form feeds.
struct MessageTable {
  char* text = nullptr;  // owned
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
  MsgPasswordNotGiven = 1150,  // no arguments
  MsgCancelInstallation = 1151,  // no arguments
  MsgSetupNotStarted = 1152,  // with the program name
  MsgLogNotWritten = 1153,  // with the file name
  MsgPasswordNotRead = 1154,  // with the file or variable name
  MsgSetupExitCode = 1155,  // with the program name and its exit code
  MsgCreatedRemoved = 1156,  // with the file and folder counts
  MsgCreatedNotAllRemoved = 1157,  // no arguments
  MsgSummaryWrongPassword = 1158,  // no arguments
  MsgSummaryMissingPart = 1159,  // no arguments
  MsgUsageTitle = 1160,  // no arguments
  MsgUsage1 = 1161,  // the usage lines 1161..1168, no arguments
  MsgUsage8 = 1168,
  MsgInstalledFiles = 1169,  // with the count of files written and the destination folder
  MsgFinish = 1170,  // no arguments
  MsgStartProgram = 1171,  // with the program's name
  MsgFileOfFiles = 1172,  // with the file's number, the count of files and its name
};

// Capacities of translated texts (characters, terminator excluded).
constexpr size_t MessageTextLimit = 255;
constexpr size_t DialogTextLimit = 1023;
constexpr size_t ScaleTextLimit = 511;

// What the front end's message table does for the layers below it.
class MessageTranslator {
 public:
  virtual ~MessageTranslator() = default;
  // Loads the messages block from the module file into `table` (left empty when there is none).
  virtual void loadMessages(MessageTable& table, const char* moduleFileName) = 0;
  // The translation of the string-table text `english` into `output` (at most outputLimit
  // characters plus terminator) from the table the translator holds, or the English text when
  // there is none.
  virtual void translateMessage(const char* english, char* output, size_t outputLimit) = 0;
};

// Makes `translator` the one LoadMessage and LoadTranslations use; null: English only.
void InstallMessageTranslator(MessageTranslator* translator);

// The English text of a string id; "" for an id without text.
const char* BuiltInMessage(uint32_t id);
// Loads the translations carried in the module file through the installed translator (a name
// without a folder is taken from the program's own folder). Without one the table stays empty.
void LoadTranslations(MessageTable& table, const char* moduleFileName);
void FreeMessageTable(MessageTable& table);
// The translated text of a string id, from the installed translator's table. The text lives in one of 8
// rotating buffers and stays valid for 8 further calls. A translation whose % conversions differ
// from the English text's is not used, so a translated format never reads a missing argument.
const char* LoadMessage(uint32_t id);

}  // namespace qiz
