// Filter records: a filter number with its program, and the pending instances that wait for
// their block of the window to be decoded. The Unpacker's operations on them (reading records,
// the filtered flush) live in filters.cpp.
#pragma once
#include <cstdint>

#include "unpack/filter_vm.h"

namespace qiz {

// A program seen in the stream (in Unpacker::filters) or one instance of it waiting for its
// block (in Unpacker::pendingFilters).
struct FilterEntry {
  uint32_t blockStart = 0;   // window position
  uint32_t blockLength = 0;
  uint32_t execCount = 0;
  bool nextWindow = false;   // the block starts past the unwritten part: skip one flush
  FilterCode code;
};

// Flags of the first byte of a filter record.
enum FilterRecordFlag : uint32_t {
  RecordSizeMask = 0x07,
  RecordHasData = 0x08,
  RecordHasRegisters = 0x10,
  RecordHasLength = 0x20,
  RecordStartPlus258 = 0x40,
  RecordHasNumber = 0x80,
};

constexpr uint32_t MaxFilterRecordSize = 0x8000;

// What a stream may make the filters spend. Programs, pending records and parsed code are held
// in memory, and records, block copies and program runs take time that need not produce any
// output; each limit lies far beyond what a writer needs, and passing one stops the entry as
// damaged data (Unpacker::stoppedAtLimit). Enforced in filters.cpp.

// Programs known at once: a writer defines one per transform it uses (ours three, the standard
// set seven).
constexpr uint32_t MaxFilterPrograms = 1024;
// Parsed programs held at once (commands and static data): the largest program the format
// allows parses to about 3.5 MB, the standard ones to under 4 KB.
constexpr uint64_t MaxFilterProgramBytes = 32u << 20;
// Records waiting for their block. A writer sends a record just before its block and a flush
// runs them once the window has been filled: 8192 blocks of 512 bytes fill the whole window.
// Each waiting record holds at most GlobalAreaSize bytes, so this also bounds their memory.
constexpr uint32_t MaxPendingFilters = 8192;
// A filter sees its block in the VM memory: a longer block cannot be filtered whole, and its
// output would be held back until the window wrapped over it.
constexpr uint32_t MaxFilterBlockLength = FilterMemorySize;

// Work of the filters, in units of about one VM command (a nanosecond or two): program runs
// count their commands, block copies and native filters a unit per byte, records their bytes.
// A run of the decoder may spend the reserve before any output and then the credit of each
// byte written. The programs writers send are the standard ones, which run as built-in code: a
// copy of the block and one command, about 1 unit per output byte (1.00 to 1.01 measured on our
// writer's x86 and delta streams, qiz_bench_hostile); the most any of them can cost is 2 (a
// text filter whose output is half its input), or a unit more for each further filter chained on
// a block. The allowance leaves that a margin and lets a crafted stream spend no more than a few
// times the decoding time per byte. Through the interpreter (QIZ_FORCE_VM_FILTERS, which tests
// the interpreter with the standard programs) our programs take 5 to 7 commands per byte.
constexpr int64_t FilterWorkReserve = FilterBudget;  // one full program run
#ifdef QIZ_FORCE_VM_FILTERS
constexpr int64_t FilterWorkPerOutputByte = 16;
#else
constexpr int64_t FilterWorkPerOutputByte = 4;
#endif
// A record costs its allocation and parse whether or not its block ever comes out.
constexpr int64_t FilterWorkPerRecord = 256;
constexpr int64_t FilterWorkPerRecordByte = 16;

// What the filters of one decoder have cost so far (for tests and benchmarks).
struct FilterWork {
  uint64_t programsParsed = 0;   // new filter numbers
  uint64_t programBytes = 0;     // parsed size of the programs held now
  uint64_t records = 0;
  uint64_t vmCommands = 0;       // commands the interpreter executed
  uint64_t pendingMoves = 0;     // entries moved or visited to close holes in the pending list
  int64_t spent = 0;             // work units
  uint64_t outputBytes = 0;      // bytes handed to the output, which earn the credit
};

}  // namespace qiz
