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

}  // namespace qiz
