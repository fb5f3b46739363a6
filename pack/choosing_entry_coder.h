// The archive writer's default coder for levels 1..5: each entry goes to PPM or LZ, decided on a
// sample of its first bytes (PreferPpm), so text is packed by the context model and binaries by
// LZ with its filters. In a solid run an entry leaves PPM for LZ only when LZ wins clearly, since
// LZ then starts without history.
#pragma once
#include <memory>

#include "pack/archive_writer.h"

namespace qiz {

// Bytes of an entry's start that decide its method; shorter entries are judged whole.
constexpr size_t ChoiceSampleSize = 64 * 1024;
// An entry longer than this many samples counts as long for the choice (see PreferPpm).
constexpr size_t LongEntryFactor = 4;

// Method 0x30 + level, unpack version 29. In a solid run the coders hand over so that the
// decoder, which keeps its state across entries, stays in step:
// - LZ after LZ continues the LZ state; PPM after PPM continues the model and its repeats.
// - PPM after LZ continues the model when there is one (a new one otherwise); its long repeats
//   only reach back into PPM-coded bytes of the current stretch, since the LZ bytes are not in
//   the PPM coder's history.
// - LZ after PPM starts a new LZ state: its tables are sent whole and its matches only reach
//   bytes it has seen itself. Filters are used only while no LZ entry of the run has sent a
//   filter record, because a new state would number its filters differently from the decoder.
std::unique_ptr<EntryCoder> MakeChoosingEntryCoder(int level);

}  // namespace qiz
