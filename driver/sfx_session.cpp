#include "driver/sfx_session.h"

#include <cstring>

#include "platform/memory.h"

namespace qiz {

SfxSession theSession;

namespace {

// The platform layer's operations (error state, prompts, lead bytes, message texts) work on the
// session's RunContext part; it is installed before main, so no run can start without it.
const bool sessionInstalled = (InstallRunContext(&theSession), true);

}  // namespace

void ResetSession() {
  SfxSession& s = theSession;
  if (s.scriptText != nullptr) FreeMemory(s.scriptText);
  if (s.dialogText != nullptr) FreeMemory(s.dialogText);
  if (s.licenseText != nullptr) FreeMemory(s.licenseText);
  FreeMessageTable(s.messages);
  memset(static_cast<void*>(&s), 0, sizeof(s));
}

}  // namespace qiz
