/*
 * Holds the single process-wide pointer to the current run context; CurrentRun asserts that one
 * was installed first.
 */
#include "platform/run_context.h"

#include <cassert>

namespace qiz {

namespace {

RunContext* installedRun = nullptr;

}  // namespace

void InstallRunContext(RunContext* run) { installedRun = run; }

RunContext& CurrentRun() {
  assert(installedRun != nullptr && "the run record installs itself before main");
  return *installedRun;
}

}  // namespace qiz
