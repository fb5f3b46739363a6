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

struct BuiltInText {
  uint32_t id;
  const char* text;
};

// The English string table: every text the engine shows, in one place. Ids 122 and 134 to 149
// are unused; 523 has no text.
const BuiltInText builtInTexts[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {516, "Seek error in the file %s"},
    {835, "No files to extract"},
    {996, "Cannot set the security data of %s"},
    {1030, "Cannot extract to %s: it is a device or a pipe"},
    {1110, "The file name contains characters that are not allowed; they were replaced"},
    {1111, "A new name stays in the folder of the file it replaces: %s is used"},
    {1112, "%s is damaged: its data goes on past the limit for files of unknown size"},
    {1135, "The service block header is corrupt"},
    {1136, "Unknown method in a service block"},
    {1137, "The service data of %s is corrupt"},
};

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

// The sequence of conversion letters of a printf format ("*" counts as one argument).
void ConversionsOf(const char* format, char* out, size_t outSize) {
  size_t n = 0;
  for (const char* p = format; *p != 0; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p != 0 && strchr("-+ #0123456789.*lhIL", *p) != nullptr) {
      if (*p == '*' && n + 1 < outSize) out[n++] = '*';
      p++;
    }
    if (*p == 0) {
      if (n + 1 < outSize) out[n++] = '!';
      break;
    }
    if (n + 1 < outSize) out[n++] = *p;
  }
  out[n] = 0;
}

}  // namespace

const char* BuiltInMessage(uint32_t id) {
  for (const BuiltInText& t : builtInTexts) {
    if (t.id == id) return t.text;
  }
  return "";
}

void FreeMessageTable(MessageTable& table) {
  FreeMemory(table.text);
  table.text = nullptr;
  table.size = 0;
  table.rightToLeft = false;
}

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
    FormatText(key, sizeof(key), "%08x", unsigned(MessageKey(kind, context, english)));
    const char* p = table.text;
    const char* end = table.text + table.size;
    while (p < end) {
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
  int32_t length = file.TrySeek(markerAt, SeekFromStart) ? file.Read(block, MessagesBlockLimit) : -1;
  file.Close();
  if (length > 0) SetMessagesBlock(table, block, size_t(length));
  FreeMemory(block);
  if (ModuleHasDialog("RTL")) table.rightToLeft = true;
}

const char* LoadMessage(uint32_t id) {
  static char buffers[8][MaxMessageSize];
  static uint32_t index = 0;
  index = (index + 1) & 7;
  char* buffer = buffers[index];
  const char* english = BuiltInMessage(id);
  TranslateText(Session().messages, english, buffer, MessageTextLimit, nullptr, 's');
  if (strcmp(buffer, english) != 0) {
    // A translation must take the same arguments as the English text, or formatting it would
    // read arguments that were never passed.
    char want[64], got[64];
    ConversionsOf(english, want, sizeof(want));
    ConversionsOf(buffer, got, sizeof(got));
    if (strcmp(want, got) != 0) CopyText(buffer, MaxMessageSize, english);
  }
  return buffer;
}

}  // namespace qiz
