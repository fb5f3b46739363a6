/*
 * Holds the one session record, and resets it by freeing its owned texts and message table before
 * zeroing it for the next run.
 */
#include "driver/sfx_session.h"

#include <cstring>

#include "platform/memory.h"

namespace qiz {

SfxSession theSession;

void ResetSession() {
  SfxSession& s = theSession;
  if (s.scriptText != nullptr) FreeMemory(s.scriptText);
  if (s.dialogText != nullptr) FreeMemory(s.dialogText);
  if (s.licenseText != nullptr) FreeMemory(s.licenseText);
  FreeMessageTable(s.messages);
  // Zeroing after the frees leaves the text pointers null, so a later reset skips them.
  memset(static_cast<void*>(&s), 0, sizeof(s));
}

}  // namespace qiz
