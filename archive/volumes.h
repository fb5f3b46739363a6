// Moving an archive walk or an entry's packed data into the next volume of a multi-volume set.
#pragma once

namespace qiz {

class ArchiveReader;
class PackedDataIo;

// Opens the volume that follows the reader's current one and positions it at the continuation
// of the current entry (at its first block when io is null). False when the next volume is not
// available.
bool ContinueInNextVolume(ArchiveReader& archive, PackedDataIo* io);

}  // namespace qiz
