#include "archive/volumes.h"

namespace qiz {

// Multi-volume sets are not read by this build: an entry or archive that continues in another
// volume ends with the next volume reported as unavailable.
bool ContinueInNextVolume(ArchiveReader&, PackedDataIo*) { return false; }

}  // namespace qiz
