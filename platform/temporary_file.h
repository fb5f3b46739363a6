// Files written under a temporary name beside their final one and moved into place once they are
// complete, so that a run that fails half-way leaves whatever the final name held before.
#pragma once

#include "platform/disk_file.h"
#include "platform/text.h"

namespace qiz {

// Creates `file` (closed before) under a new name in the folder of `finalName`: the final name
// followed by a random "." part and ".tmp". The name is made only where nothing exists yet, so an
// existing file or link is never written through. `file` holds both names of the temporary and
// is created here (an open `file` destroyed before Close is removed). False when no such file
// could be made (the folder is missing or not writable, or the name is too long).
bool CreateTemporaryBeside(DiskFile& file, const char* finalName, const WideChar* finalNameW);

// Renames the closed file `from` to `to`, replacing what `to` names (a file, or a link, which is
// replaced and not followed) in one step. Both names are in the same folder. False, with
// nothing changed, when the system refuses (`to` is a folder or read-only, ...).
bool MoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW);

}  // namespace qiz
