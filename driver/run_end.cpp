#include "driver/run_end.h"

#include "crypto/password_cipher.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/memory_wipe.h"
#include "platform/process.h"
#include "platform/run_log.h"
#include "platform/user_interface.h"

namespace qiz {

uint32_t EndStoppedRun(SfxSession& session) {
  WipeMemory(session.password, sizeof session.password);
  WipeKeyCache();
  CloseAll();
  FatalStopWait();
  const uint32_t code = uint32_t(StopCode());
  CloseRunLog(code);
  return code;
}

void EndRunOutOfMemory() {
  ReportOutOfMemory();
  EndProcess(EndStoppedRun(Session()));
}

}  // namespace qiz
