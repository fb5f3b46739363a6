// The messages block carried ahead of the archive: unescaping, the layout direction, and lookups
// of every built-in text through the translations it holds (formats whose conversions differ
// from the English text must not be used).
#include <cstdio>
#include <cstring>

#include "driver/sfx_session.h"
#include "ui/message_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qiz;
  ResetSession();
  InstallMessageTable();
  MessageTable& table = Session().messages;
  SetMessagesBlock(table, reinterpret_cast<const char*>(data), size);
  char out[qiz::DialogTextLimit + 1];
  for (uint32_t id = 100; id < 1200; id++) {
    const char* english = BuiltInMessage(id);
    if (!english[0]) continue;
    const char* text = LoadMessage(id);
    // Formats are used with the arguments the English text names; a string argument is enough
    // for the ones that take a single name.
    const char* conversion = strchr(english, '%');
    if (conversion && conversion[1] == 's' && !strchr(conversion + 2, '%'))
      snprintf(out, sizeof out, text, "name");
    TranslateText(table, english, out, MessageTextLimit, nullptr, 's');
    TranslateText(table, english, out, MessageTextLimit, "context", 'd');
  }
  ResetSession();
  return 0;
}
