// Localised texts: the optional messages block carried in the module file ahead of the archive
// (the English string table and the message ids are in platform/message_text.h). A translation is looked up by the CRC-32 key of a kind
// character, an optional context and the English text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/message_text.h"

namespace qiz {

// Finds and loads the messages block from the module file (a name without a folder is taken
// from the program's own folder). A missing or absent block leaves the table empty.
void LoadMessageTable(MessageTable& table, const char* moduleFileName);
// Takes a messages block (the bytes from its marker on, at most 65536 are used, up to the first
// zero byte) into the table: unescapes it and decides the layout direction.
void SetMessagesBlock(MessageTable& table, const char* block, size_t size);
// The key of an English text: CRC-32 of kind, context (may be null) and text.
uint32_t MessageKey(char kind, const char* context, const char* english);
// The translation of `english` into `output` (at most outputLimit characters plus terminator),
// or the English text when there is none. output and english may be the same buffer.
char* TranslateText(const MessageTable& table, const char* english, char* output,
                    size_t outputLimit, const char* context, char kind);
// The translator of the run's table (Session().messages), installed into the platform layer's
// LoadMessage and LoadTranslations. The program entry points call this first.
void InstallMessageTable();

}  // namespace qiz
