// Filter records and the filtered flush of the Unpacker.
#include <cstring>

#include "unpack/unpacker.h"

namespace qiz {
namespace {

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// True when the reader consumed bits beyond the first `size` bytes.
inline bool Overrun(const BitReader& in, uint32_t size) {
  return in.readPos > int32_t(size) || (in.readPos == int32_t(size) && in.bitPos > 0);
}

}  // namespace

bool Unpacker::readFilterLz() {
  uint32_t first = peekBits16() >> 8;
  skipBits(8);
  uint32_t size = (first & RecordSizeMask) + 1;
  if (size == 7) {
    size = (peekBits16() >> 8) + 7;
    skipBits(8);
  } else if (size == 8) {
    size = peekBits16();
    skipBits(16);
  }
  for (uint32_t i = 0; i < size; i++) {
    if (readPos >= readTop - 1 && !refillInput() && i + 1 < size) return false;
    recordBytes[i] = uint8_t(peekBits16() >> 8);
    skipBits(8);
  }
  return addFilter(first, recordBytes.data(), size);
}

bool Unpacker::readFilterPpm() {
  int32_t first = decodePpmSymbol();
  if (first == -1) return false;
  uint32_t size = (uint32_t(first) & RecordSizeMask) + 1;
  if (size == 7) {
    int32_t b = decodePpmSymbol();
    if (b == -1) return false;
    size = uint32_t(b) + 7;
  } else if (size == 8) {
    int32_t high = decodePpmSymbol();
    if (high == -1) return false;
    int32_t low = decodePpmSymbol();
    if (low == -1) return false;
    size = uint32_t(high) * 256 + uint32_t(low);
  }
  for (uint32_t i = 0; i < size; i++) {
    int32_t b = decodePpmSymbol();
    if (b == -1) return false;
    recordBytes[i] = uint8_t(b);
  }
  return addFilter(uint32_t(first), recordBytes.data(), size);
}

void Unpacker::clearFilters() {
  filters.clear();
  pendingFilters.clear();
  pendingHoles = 0;
  oldFilterLengths.clear();
  lastFilter = 0;
  work.programBytes = 0;
}

// Ends the entry as damaged data: decoding stops here; what was decoded before may still be
// flushed, within the work that is left.
bool Unpacker::stopAtLimit() {
  limitPassed = true;
  return false;
}

int64_t Unpacker::filterWorkLeft() const {
  return workReserve + FilterWorkPerOutputByte * int64_t(work.outputBytes) - work.spent;
}

bool Unpacker::spendFilterWork(int64_t units) {
  work.spent += units;
  return filterWorkLeft() >= 0 || stopAtLimit();
}

// Appends a complete instance behind the live entries of the pending list. The list is kept as
// if it were compacted at every record (live entries at the front in their order, the instance
// behind them), since the flush chains filters by adjacency; but it is compacted only when
// flushes left holes since the last record, so a record costs O(1) amortised instead of a walk
// over the whole list.
void Unpacker::addPending(std::unique_ptr<FilterEntry> instance) {
  if (pendingHoles > 0) {
    size_t live = 0;
    for (size_t i = 0; i < pendingFilters.size(); i++) {
      work.pendingMoves++;
      if (!pendingFilters[i]) continue;
      if (i != live) pendingFilters[live] = std::move(pendingFilters[i]);
      live++;
    }
    pendingFilters.resize(live);
    pendingHoles = 0;
  }
  pendingFilters.push_back(std::move(instance));
}

bool Unpacker::addFilter(uint32_t first, const uint8_t* record, uint32_t size) {
  // The record is parsed from its own reader; every field must lie inside the record.
  if (size > MaxFilterRecordSize) size = MaxFilterRecordSize;
  work.records++;
  if (!spendFilterWork(FilterWorkPerRecord + FilterWorkPerRecordByte * int64_t(size))) return false;
  BitReader& in = recordInput;
  memcpy(in.buffer, record, size);
  memset(in.buffer + size, 0, BitReaderMargin);
  in.readPos = 0;
  in.bitPos = 0;
  if (!vm.allocate()) return false;

  uint32_t n = lastFilter;
  if (first & RecordHasNumber) {
    n = FilterVm::ReadNumber(in);
    if (n == 0)
      clearFilters();
    else
      n--;
  }
  if (n > filters.size() || n > oldFilterLengths.size()) return false;
  lastFilter = n;
  const bool isNew = n == filters.size();
  FilterEntry* parent;
  if (isNew) {
    if (filters.size() >= MaxFilterPrograms) return stopAtLimit();
    filters.push_back(std::make_unique<FilterEntry>());
    oldFilterLengths.push_back(0);
    parent = filters.back().get();
  } else {
    parent = filters[n].get();
    parent->execCount++;
  }

  auto instance = std::make_unique<FilterEntry>();
  instance->execCount = parent->execCount;

  uint32_t start = FilterVm::ReadNumber(in);
  if (first & RecordStartPlus258) start += 258;
  instance->blockStart = (windowPos + start) & WindowMask;
  if (first & RecordHasLength)
    instance->blockLength = FilterVm::ReadNumber(in);
  else
    instance->blockLength = n < oldFilterLengths.size() ? oldFilterLengths[n] : 0;
  if (instance->blockLength > MaxFilterBlockLength) return stopAtLimit();
  instance->nextWindow =
      writtenPos != windowPos && ((writtenPos - windowPos) & WindowMask) <= start;
  oldFilterLengths[n] = instance->blockLength;

  uint32_t* regs = instance->code.initRegs;
  regs[3] = GlobalAreaStart;
  regs[4] = instance->blockLength;
  regs[5] = instance->execCount;
  if (first & RecordHasRegisters) {
    uint32_t mask = in.peekBits16() >> 9;
    in.skipBits(7);
    for (uint32_t i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = FilterVm::ReadNumber(in);
  }
  if (Overrun(in, size)) return false;

  if (isNew) {
    uint32_t codeSize = FilterVm::ReadNumber(in);
    if (codeSize == 0 || codeSize >= 0x10000) return false;
    std::vector<uint8_t> program(codeSize);
    for (uint32_t i = 0; i < codeSize; i++) {
      if (Overrun(in, size)) return false;
      program[i] = uint8_t(in.peekBits16() >> 8);
      in.skipBits(8);
    }
    if (Overrun(in, size)) return false;
    vm.prepare(parent->code, program.data(), codeSize);
    work.programsParsed++;
    work.programBytes += parent->code.commands.size() * sizeof(FilterCommand) + parent->code.staticData.size();
    if (work.programBytes > MaxFilterProgramBytes) return stopAtLimit();
  }
  instance->code.altCommands = &parent->code.commands;
  instance->code.commandCount = parent->code.commandCount;

  // Programs live until clearFilters, which drops the pending instances as well, so an instance
  // may refer to its program's static data instead of holding a copy.
  size_t staticSize = parent->code.staticData.size();
  if (staticSize > 0 && staticSize < GlobalAreaSize) instance->code.altStaticData = &parent->code.staticData;

  std::vector<uint8_t>& global = instance->code.globalData;
  global.assign(FixedGlobalSize, 0);
  for (uint32_t i = 0; i < 7; i++) StoreLe32(&global[i * 4], regs[i]);
  StoreLe32(&global[GlobalBlockLength], instance->blockLength);
  StoreLe32(&global[GlobalExecCount], instance->execCount);

  if (first & RecordHasData) {
    uint32_t dataSize = FilterVm::ReadNumber(in);
    if (dataSize >= 0x10000 || Overrun(in, size)) return false;
    // Only the global area's worth reaches the VM; the rest is read past and not kept.
    const uint32_t kept = dataSize < GlobalAreaSize - FixedGlobalSize ? dataSize : GlobalAreaSize - FixedGlobalSize;
    global.resize(FixedGlobalSize + kept);
    for (uint32_t i = 0; i < dataSize; i++) {
      if (Overrun(in, size)) return false;
      if (i < kept) global[FixedGlobalSize + i] = uint8_t(in.peekBits16() >> 8);
      in.skipBits(8);
    }
    if (Overrun(in, size)) return false;
  }

  // The instance joins the pending list only once it is complete.
  if (pendingCount() >= MaxPendingFilters) return stopAtLimit();
  addPending(std::move(instance));
  return true;
}

// Runs one instance over the block in VM memory within the work the run has left. False when
// that work ran out (the entry stops at the limit); a program that spends its own full budget
// is only disabled, as the format has it.
bool Unpacker::runFilter(FilterEntry& entry) {
  FilterCode& code = entry.code;
  if (code.globalData.size() < FixedGlobalSize) return true;
  uint64_t written = uint64_t(writtenSize);
  code.initRegs[6] = uint32_t(written);
  StoreLe32(&code.globalData[GlobalWrittenLow], uint32_t(written));
  StoreLe32(&code.globalData[GlobalWrittenHigh], uint32_t(written >> 32));
  const int64_t left = filterWorkLeft();
  if (left <= 0) return stopAtLimit();
  const int32_t budget = left < FilterBudget ? int32_t(left) : FilterBudget;
  const bool finished = vm.execute(code, budget);
  work.vmCommands += vm.executed;
  if (!spendFilterWork(vm.executed)) return false;
  return finished || budget == FilterBudget || stopAtLimit();
}

void Unpacker::flushWindow() {
  uint32_t border = writtenPos;
  uint32_t room = (windowPos - border) & WindowMask;
  for (size_t i = 0; i < pendingFilters.size(); i++) {
    FilterEntry* entry = pendingFilters[i].get();
    if (!entry) continue;
    if (entry->nextWindow) {
      entry->nextWindow = false;
      continue;
    }
    const uint32_t start = entry->blockStart;
    const uint32_t length = entry->blockLength;
    if (((start - border) & WindowMask) >= room) continue;  // not decoded yet

    if (border != start) {
      writeRange(border, start);
      border = start;
      room = (windowPos - border) & WindowMask;
    }
    if (length > room) {
      // The block is not complete: keep it and everything behind it for a later flush.
      for (size_t j = i; j < pendingFilters.size(); j++)
        if (pendingFilters[j]) pendingFilters[j]->nextWindow = false;
      writtenPos = border;
      return;
    }

    // The copy into VM memory and a native filter cost a unit per byte.
    if (!spendFilterWork(length)) {
      writtenPos = border;
      return;
    }
    const uint32_t end = (start + length) & WindowMask;
    if (start < end || end == 0) {
      vm.setMemory(0, window + start, length);
    } else {
      uint32_t head = WindowSize - start;
      vm.setMemory(0, window + start, head);
      vm.setMemory(head, window, end);
    }
    if (!runFilter(*entry)) {
      writtenPos = border;
      return;
    }
    uint8_t* output = entry->code.output;
    uint32_t outputSize = entry->code.outputSize;
    pendingFilters[i].reset();
    pendingHoles++;

    // Further filters on the same block take the previous output as their input.
    while (i + 1 < pendingFilters.size()) {
      FilterEntry* next = pendingFilters[i + 1].get();
      if (!next || next->blockStart != start || next->blockLength != outputSize || next->nextWindow)
        break;
      if (!spendFilterWork(outputSize)) {
        writtenPos = border;
        return;
      }
      vm.setMemory(0, output, outputSize);
      if (!runFilter(*next)) {
        writtenPos = border;
        return;
      }
      output = next->code.output;
      outputSize = next->code.outputSize;
      pendingFilters[++i].reset();
      pendingHoles++;
    }

    // Filter output counts toward the entry like any other output, so it is cut at destSize
    // as well: a stream that runs past the entry never writes past its size.
    if (output) writeData(output, outputSize);
    border = end;
    room = (windowPos - border) & WindowMask;
  }
  writeRange(border, windowPos);
  writtenPos = windowPos;
}

}  // namespace qiz
