#include "driver/run_end.h"

#include <cstdio>

#include "crypto/password_cipher.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/memory_wipe.h"
#include "platform/message_text.h"
#include "platform/process.h"
#include "platform/run_log.h"
#include "platform/user_interface.h"

namespace qiz {

uint32_t EndStoppedRun(SfxSession& session) {
  WipeMemory(session.password, sizeof session.password);
  WipeKeyCache();
  CloseAll();
  FatalStopWait(session);
  const uint32_t code = uint32_t(StopCode(session));
  CloseRunLog(code);
  return code;
}

void EndRunOutOfMemory() {
  // operator new has no run to hand over: the run that ends is the program's own record.
  SfxSession& session = Session();
  // Before a program has installed its user interface (the qiz tool checking its arguments)
  // the message goes to the error stream, where the console would have put it.
  if (session.userInterface == nullptr && !RunStopped(session)) {
    fputs(LoadMessage(MsgOutOfMemory), stderr);
    fputs("\n", stderr);
    StopRun(session, ExitCode::OutOfMemory);
  }
  ReportOutOfMemory(session);
  EndProcess(EndStoppedRun(session));
}

}  // namespace qiz
