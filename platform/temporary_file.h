// Files written under a temporary name beside their final one and moved into place once they are
// complete, so that a run that fails half-way leaves whatever the final name held before.
#pragma once

#include "platform/disk_file.h"
#include "platform/text.h"

namespace qiz {

// Random names tried before giving up: a clash of 32 random bits is only likely when the folder
// is full of earlier temporaries.
constexpr int32_t TemporaryNameAttempts = 64;

// Creates `file` (closed before) under a new name in the folder of `finalName` (and its wide
// form, when given): ".qiz", eight random hex digits and ".tmp". The name is made only where
// nothing exists yet, so an existing file or link is never written through. The new file is
// recorded as the partial output an interrupt removes (see platform/interrupts.h); an open
// `file` destroyed before Close is removed too. False when no such file could be made (the
// folder is missing or not writable, or the name is too long).
bool CreateTemporaryBeside(DiskFile& file, const char* finalName, const WideChar* finalNameW);

// Renames the closed file `from` to `to`, replacing what `to` names (a file, or a link, which is
// replaced and not followed) in one step. Both names are in the same folder. False, with
// nothing changed, when the system refuses (`to` is a folder or read-only, ...).
bool MoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW);

}  // namespace qiz
