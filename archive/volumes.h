// Multi-volume sets: the names of following volumes and moving an archive walk or an entry's
// packed data into the next volume.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qiz {

class ArchiveReader;
class PackedDataIo;

// Replaces `name` (MaxPathSize bytes) by the name of the following volume. The old scheme counts
// in the extension (a.qiz, a.q00 ... a.q99, a.r00); the new one counts the number inside the
// name (a.part1.qiz, a.part2.qiz ... a.part10.qiz). A name that would not fit is left as it was.
void MakeNextVolumeName(char* name, bool oldScheme);

// Index of the last digit of the volume number in a new-scheme name: the last digit group, or
// the group before it when a text separates them within the last extension-free part
// (a.part01of10.qiz counts in 01). Only the file name part is searched; without any digit there
// the result is the index of its first character.
size_t FindVolumeNumber(const char* name);

// True when `name`'s file name part holds a digit, i.e. a number the new scheme can count in.
bool HasVolumeNumber(const char* name);

// The length of the reader's archive file plus that of every following volume found under the
// set's next names beside it (up to the first name that is missing, at most MaxVolumesInSet
// names): the size the progress of a whole set counts against.
int64_t SetLengthFrom(ArchiveReader& archive);
// The files of the whole set (this volume from its current position, then the volumes found
// beside it as SetLengthFrom finds them) for the "file i of n" display: file entries that are
// not folders and do not continue one from the volume before, read from the fixed header fields
// without a report. 0 (not known) with encrypted headers: each has its own salt, and a second
// key derivation per header would double the most expensive part of the run.
uint32_t SetFileCountFrom(ArchiveReader& archive);

// Volumes of one set the switch remembers, to notice a set that leads back to a part already
// read; each costs 32 bytes, and no writer splits an archive into as many.
constexpr uint32_t MaxVolumesInSet = 100000;
// Bytes at the start of each volume that the switch reads as a CRC, to tell a copy of a volume
// already read (its headers, the start of its data) from the volume that follows: a read of this
// much per volume costs next to nothing beside the volume itself.
constexpr int64_t VolumeStartBytes = 0x10000;

// Opens the volume that follows the reader's current one and positions it at the continuation
// of the interrupted entry (split entries) or at its first block. With `io`, the part of the
// entry just read is checked against its packed-data CRC and the channel is set up for the next
// part. False when the next volume is missing and the user gave up: the previous volume is then
// open again at its old position. Also false, without a channel, when the next volume holds no
// readable continuation (a rejected header, or no block before its end): the set ends there.
// A next name that leads back to a volume already read in this set (a name that cannot be
// counted further, a link to an earlier part) counts as missing. A split entry whose next
// volume holds another entry's continuation, or none, is reported as a wrong volume with
// BadData and false: the volume is a copy of another part or belongs to another set. A
// following file that is not an archive ends the process.
bool ContinueInNextVolume(ArchiveReader& archive, PackedDataIo* io);

}  // namespace qiz
