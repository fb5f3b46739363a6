// The archive writer's default coder for levels 1..5: each entry goes to PPM or LZ, decided on a
// sample of its first bytes (PreferPpm), so text is packed by the context model and binaries by
// LZ with its filters. In a solid run the stream switches between the two at entry boundaries
// as often as the entries ask; a switch costs one block header.
#pragma once
#include <memory>

#include "pack/archive_writer.h"

namespace qiz {

// Bytes of an entry's start that decide its method; shorter entries are judged whole.
constexpr size_t ChoiceSampleSize = 64 * 1024;
// An entry longer than this many samples counts as long for the choice (see PreferPpm).
constexpr size_t LongEntryFactor = 4;
// In a solid run an entry smaller than this stays with the method of the entry before it: a
// trial on a few KB of it alone misjudges what the run's history gives each coder, and a switch
// costs an LZ table (up to some hundred bytes) and the PPM coder's repeat history.
constexpr size_t MinJudgedEntry = 16 * 1024;

// Method 0x30 + level, unpack version 29. In a solid run the decoder keeps one window, one LZ
// state and one PPM model across the entries, and the coders follow it:
// - One LZ coder serves the whole run. The bytes of PPM entries are added to its history, so
//   its matches reach everything in the decoder's window, and its distances, tables and filter
//   numbering carry on across PPM entries as the decoder's do.
// - PPM continues its model from its last entry (a new one for the first). Its long repeats
//   only reach back into PPM-coded bytes since the last LZ entry: LZ entries leave bytes in
//   the window that their filters changed, which the PPM coder does not see.
std::unique_ptr<EntryCoder> MakeChoosingEntryCoder(int level, RunContext* run = nullptr);

}  // namespace qiz
