/*
 * Loads the optional translation block from the module file and answers lookups in it.
 * LoadMessageTable scans the file for the messages marker, giving up at the archive signature, and
 * passes the bytes to SetMessagesBlock. That function unescapes them into table.text, turns each
 * line break into a 0x0C separator, then decides the layout direction. TranslateText finds entries
 * of the form key="text" by the hex MessageKey of kind, context and English text. SessionMessages
 * routes the platform layer's lookups to the run's table.
 */
#include "ui/message_table.h"

#include <cstring>

#include "crypto/crc32.h"
#include "driver/sfx_session.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace qiz {

namespace {

// Both markers are kept in two pieces: the stub's own image must not hold a whole messages
// marker or archive signature, which the search would find before the real ones behind it.
const char messagesMarkerHead[] = "**";
const char messagesMarkerTail[] = "*messages**";  // with the head, the 13 bytes tested
const char archiveSignatureHead[] = "Qiz!";
const uint8_t archiveSignatureTail[2] = {0x1A, 0x07};

bool IsMessagesMarker(const uint8_t* p) {
  return memcmp(p, messagesMarkerHead, 2) == 0 && memcmp(p + 2, messagesMarkerTail, 11) == 0;
}
bool IsArchiveSignature(const uint8_t* p) {
  return memcmp(p, archiveSignatureHead, 4) == 0 && memcmp(p + 4, archiveSignatureTail, 2) == 0;
}
constexpr size_t MessagesBlockLimit = 65536;
constexpr int32_t SearchChunkSize = 8192;
constexpr int32_t SearchChunks = 64;
constexpr char EntrySeparator = 0x0C;

bool IsSeparatorByte(char c) { return c == EntrySeparator; }

}  // namespace



// A CRC-32 with an all-ones start and an inverted result, run over kind, context and text as one
// stream, so the same English text under another kind or context gets another key.
uint32_t MessageKey(char kind, const char* context, const char* english) {
  uint32_t crc = UpdateCrc32(0xFFFFFFFFu, &kind, 1);
  if (context != nullptr) crc = UpdateCrc32(crc, context, strlen(context));
  crc = UpdateCrc32(crc, english, strlen(english));
  return ~crc;
}

char* TranslateText(const MessageTable& table, const char* english, char* output, size_t outputLimit,
                    const char* context, char kind) {
  if (table.text != nullptr) {
    char key[16];
    // The key is eight lowercase hex digits and memcmp matches exactly, so an entry with uppercase
    // digits never matches. The key is made before output is written, since output may be the
    // english buffer itself.
    FormatText(key, sizeof(key), "%08x", unsigned(MessageKey(kind, context, english)));
    const char* p = table.text;
    const char* end = table.text + table.size;
    while (p < end) {
      // A match counts only at an entry start: key, '=' and an opening quote. The text runs to the
      // last quote before the separator, so inner quotes stay: 0a1b2c3d="Sag "Hallo"" gives Sag
      // "Hallo". Without a closing quote it runs to the separator.
      if (end - p >= 10 && memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
        const char* text = p + 10;
        const char* lineEnd = text;
        while (lineEnd < end && !IsSeparatorByte(*lineEnd)) lineEnd++;
        const char* lastQuote = nullptr;
        for (const char* q = text; q < lineEnd; q++) {
          if (*q == '"') lastQuote = q;
        }
        if (lastQuote != nullptr) lineEnd = lastQuote;
        size_t length = size_t(lineEnd - text);
        if (length > outputLimit) length = outputLimit;
        memmove(output, text, length);
        output[length] = 0;
        return output;
      }
      while (p < end && !IsSeparatorByte(*p)) p++;
      while (p < end && IsSeparatorByte(*p)) p++;
    }
  }
  // No translation: the English text is copied, cut to outputLimit, unless it already is the
  // output buffer.
  if (output != english) {
    size_t length = strlen(english);
    if (length > outputLimit) length = outputLimit;
    memmove(output, english, length);
    output[length] = 0;
  }
  return output;
}

void SetMessagesBlock(MessageTable& table, const char* block, size_t size) {
  FreeMessageTable(table);
  if (size > MessagesBlockLimit) size = MessagesBlockLimit;
  char* text = static_cast<char*>(AllocMemory(size + 1));
  if (text == nullptr) return;
  size_t out = 0;
  for (size_t i = 0; i < size && block[i] != 0; i++) {
    char c = block[i];
    if (c == '\\' && i + 1 < size) {
      char next = block[i + 1];
      char escaped = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == '"' ? '"' : next == '\\' ? '\\' : 0;
      if (escaped != 0) {
        text[out++] = escaped;
        i++;
        continue;
      }
    }
    text[out++] = (c == '\r' || c == '\n') ? EntrySeparator : c;
  }
  text[out] = 0;
  table.text = text;
  table.size = uint32_t(out);

  // A dialog resource named RTL forces right to left; otherwise the block's entry for "LTR" (kind
  // '$', context "LTR") decides, and only the translation "RTL" switches.
  if (ModuleHasDialog("RTL")) {
    table.rightToLeft = true;
  } else {
    char direction[MessageTextLimit + 1];
    TranslateText(table, "LTR", direction, MessageTextLimit, "LTR", '$');
    table.rightToLeft = strcmp(direction, "RTL") == 0;
  }
}

void LoadMessageTable(MessageTable& table, const char* moduleFileName) {
  FreeMessageTable(table);
  table.rightToLeft = ModuleHasDialog("RTL");
  char path[MaxPathSize];
  // A bare file name is looked up in the running program's folder.
  if (FileNamePart(moduleFileName) == moduleFileName) {
    char module[MaxPathSize];
    if (!GetModulePath(module, sizeof(module))) return;
    CopyFolderPart(module, path, sizeof(path));
    AppendText(path, sizeof(path), moduleFileName);
  } else {
    CopyText(path, sizeof(path), moduleFileName);
  }

  DiskFile file;
  file.failuresFatal = false;
  if (!file.Open(path, nullptr, true, false)) return;
  uint8_t* chunk = static_cast<uint8_t*>(AllocMemory(SearchChunkSize));
  if (chunk == nullptr) return;
  int64_t markerAt = -1;
  int64_t chunkStart = 0;
  // At most 64 chunks of 8192 bytes are read. Each chunk tests positions 0 to length-16, and the
  // next chunk starts 16 bytes before its end, so a marker across a boundary is still found. For
  // example, chunk 0 tests 0 to 8176 and chunk 1 starts at 8176.
  for (int32_t n = 0; n < SearchChunks && markerAt < 0; n++) {
    int32_t length = file.TrySeek(chunkStart, SeekFromStart) ? file.Read(chunk, SearchChunkSize) : -1;
    if (length < 16) break;
    bool archiveFirst = false;
    for (int32_t i = 0; i <= length - 16; i++) {
      if (IsMessagesMarker(chunk + i)) {
        markerAt = chunkStart + i;
        break;
      }
      if (IsArchiveSignature(chunk + i)) {
        archiveFirst = true;  // a messages block always precedes the archive
        break;
      }
    }
    if (archiveFirst) break;
    chunkStart += length - 16;
  }
  FreeMemory(chunk);
  if (markerAt < 0) return;
  char* block = static_cast<char*>(AllocMemory(MessagesBlockLimit + 1024));
  if (block == nullptr) return;
  // Reading starts at the marker, so table.text begins with the marker line, which no key matches.
  int32_t length = file.TrySeek(markerAt, SeekFromStart) ? file.Read(block, MessagesBlockLimit) : -1;
  file.Close();
  if (length > 0) SetMessagesBlock(table, block, size_t(length));
  FreeMemory(block);
  if (ModuleHasDialog("RTL")) table.rightToLeft = true;
}


namespace {

// The run record's table for LoadMessage (string-table texts, kind 's', no context).
class SessionMessages final : public MessageTranslator {
 public:
  void loadMessages(MessageTable& table, const char* moduleFileName) override {
    LoadMessageTable(table, moduleFileName);
  }
  void translateMessage(const char* english, char* output, size_t outputLimit) override {
    TranslateText(Session().messages, english, output, outputLimit, nullptr, 's');
  }
};

SessionMessages sessionMessages;

}  // namespace

void InstallMessageTable() { InstallMessageTranslator(&sessionMessages); }

}  // namespace qiz
