// The end of a run that a fatal case stopped, and the out-of-memory end of allocations that
// cannot hand back a value. Only the program entry points (the stub's WinMain and its start
// dialog's program, the qiz tool's commands) call these.
#pragma once
#include <cstdint>

#include "driver/sfx_session.h"

namespace qiz {

// Wipes the password and the derived keys, closes every file (deleting the output files this
// run created), waits for the user to close the start dialog, and returns the code the process
// ends with: the stop code itself, not the combined one.
uint32_t EndStoppedRun(SfxSession& session);

// The end of a run whose allocation failed where no value can carry the failure (operator new
// of std:: containers and make_unique in the programs, see driver/entry/program_allocation.cpp):
// "Not enough memory" logged, EndStoppedRun (the outputs deleted), exit code 8. The run ended is
// the program's record, Session(): operator new cannot be handed one. The engine's own large
// blocks report OutOfMemory as a value instead.
[[noreturn]] void EndRunOutOfMemory();

}  // namespace qiz
