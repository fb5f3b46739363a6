#include "unpack/unpacker.h"

#include <cstring>
#include <new>

namespace qiz {
namespace {

constexpr uint8_t LengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                    2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t ShortDistBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t ShortDistBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: for each number of extra bits, how many slots use it.
constexpr uint8_t DistSlotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};

struct DistSlots {
  uint32_t base[DistTableSize];
  uint8_t bits[DistTableSize];
};

constexpr DistSlots MakeDistSlots() {
  DistSlots t{};
  uint32_t slot = 0, sum = 0;
  for (uint32_t w = 0; w < 19; w++) {
    for (uint32_t k = 0; k < DistSlotCounts[w]; k++, slot++) {
      t.base[slot] = sum;
      t.bits[slot] = uint8_t(w);
      sum += 1u << w;
    }
  }
  return t;
}

constexpr DistSlots Slots = MakeDistSlots();
static_assert(Slots.base[59] + (1u << Slots.bits[59]) == WindowSize, "slots cover the window");

// Matches from LZ codes reach 260 bytes and from PPM 287; below this bound a copy never wraps.
constexpr uint32_t CopyFastLimit = WindowSize - 288;

}  // namespace

Unpacker::Unpacker(UnpackIo& packedIo) : io(packedIo), recordBytes(0x10000) {}

Unpacker::~Unpacker() {
  clearFilters();
  delete[] window;
}

bool Unpacker::init() {
  if (!window) {
    window = new (std::nothrow) uint8_t[WindowSize]();
    if (!window) return false;
  }
  resetState(false);
  return true;
}

void Unpacker::resetState(bool solid) {
  if (!solid) {
    tablesLoaded = false;
    memset(distHistory, 0, sizeof(distHistory));
    prevDistance = 0;
    prevLength = 0;
    memset(oldLengths, 0, sizeof(oldLengths));
    windowPos = 0;
    writtenPos = 0;
    ppmEscape = 2;
    clearFilters();
  }
  readPos = 0;
  bitPos = 0;
  writtenSize = 0;
  readTop = 0;
  readBorder = 0;
}

void Unpacker::unpack(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (!window) return;
  resetState(solid);
  if (!refillInput()) return;
  if ((!solid || !tablesLoaded) && !readHuffTables()) return;
  decodeLoop();
}

bool Unpacker::refillInput() {
  int32_t n = readTop - readPos;
  if (n < 0) return false;
  if (readPos > BitReaderSize / 2) {
    if (n > 0) memmove(buffer, buffer + readPos, size_t(n));
    readPos = 0;
    readTop = n;
  } else {
    n = readTop;
  }
  int32_t want = (BitReaderSize - n) & ~15;
  int32_t got = io.read(buffer + n, want);
  if (got > want) got = want;  // never trust a source to stay inside the buffer
  if (got > 0) readTop += got;
  readBorder = readTop - 30;
  return got >= 0;
}

uint8_t Unpacker::getChar() {
  if (readPos > 0x7FE2) refillInput();
  if (readPos < readTop) return buffer[readPos++];
  // Past the valid data: the cursor stops one byte beyond it, so the main loop's next input
  // check fails and ends the entry.
  if (readPos == readTop) readPos++;
  return 0;
}

bool Unpacker::readHuffTables() {
  if (readPos > readTop - 25 && !refillInput()) return false;
  alignToByte();
  uint32_t bits = peekBits16();
  if (bits & 0x8000) {
    blockKind = BlockPpm;
    return startPpmBlock();
  }
  blockKind = BlockLz;
  lastLowDist = 0;
  lowDistRepeat = 0;
  if (!(bits & 0x4000)) memset(oldLengths, 0, sizeof(oldLengths));
  skipBits(2);

  uint8_t bitLengths[BitLengthTableSize];
  for (uint32_t i = 0; i < BitLengthTableSize; i++) {
    uint32_t l = peekBits16() >> 12;
    skipBits(4);
    if (l != 15) {
      bitLengths[i] = uint8_t(l);
      continue;
    }
    uint32_t zeros = peekBits16() >> 12;
    skipBits(4);
    if (zeros == 0) {
      bitLengths[i] = 15;
      continue;
    }
    // A run of zeros+2 zero lengths; i is left on the last one written.
    for (zeros += 2; zeros > 0 && i < BitLengthTableSize; zeros--) bitLengths[i++] = 0;
    i--;
  }
  bitLengthTable.build(bitLengths, BitLengthTableSize);

  uint8_t lengths[TableLengthsSize];
  for (uint32_t i = 0; i < TableLengthsSize;) {
    if (readPos > readTop - 5 && !refillInput()) return false;
    uint32_t s = bitLengthTable.decode(*this);
    if (s < 16) {
      lengths[i] = uint8_t((s + oldLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t n;
    if (s == 16 || s == 18) {
      n = (peekBits16() >> 13) + 3;
      skipBits(3);
    } else {
      n = (peekBits16() >> 9) + 11;
      skipBits(7);
    }
    if (s < 18) {
      // Repeat the previous length. At the first position there is none: the table is bad.
      if (i == 0) return false;
      for (; n > 0 && i < TableLengthsSize; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      for (; n > 0 && i < TableLengthsSize; n--, i++) lengths[i] = 0;
    }
  }
  tablesLoaded = true;
  if (readPos > readTop) return false;

  mainTable.build(lengths, MainTableSize);
  distTable.build(lengths + MainTableSize, DistTableSize);
  lowDistTable.build(lengths + MainTableSize + DistTableSize, LowDistTableSize);
  repLengthTable.build(lengths + MainTableSize + DistTableSize + LowDistTableSize,
                       RepLengthTableSize);
  memcpy(oldLengths, lengths, sizeof(oldLengths));
  return true;
}

bool Unpacker::readBlockEnd() {
  uint32_t bits = peekBits16();
  if (bits & 0x8000) {
    skipBits(1);
    tablesLoaded = false;
    return readHuffTables();
  }
  // End of the entry; the second bit says whether the next entry starts with new tables.
  skipBits(2);
  tablesLoaded = (bits & 0x4000) == 0;
  return false;
}

void Unpacker::decodeLoop() {
  for (;;) {
    windowPos &= WindowMask;
    if (readPos > readBorder && !refillInput()) break;
    if (((writtenPos - windowPos) & WindowMask) < 260 && writtenPos != windowPos) {
      flushWindow();
      if (writtenSize > destSize) return;
    }
    if (blockKind == BlockPpm) {
      if (!decodePpmStep()) break;
      continue;
    }

    uint32_t s = mainTable.decode(*this);
    if (s < 256) {
      window[windowPos++] = uint8_t(s);
      continue;
    }
    if (s >= 271) {
      decodeMatch(s);
      continue;
    }
    if (s == 256) {
      if (!readBlockEnd()) break;
      continue;
    }
    if (s == 257) {
      if (!readFilterLz()) break;
      continue;
    }
    if (s == 258) {
      if (prevLength != 0) copyMatch(prevLength, prevDistance);
      continue;
    }
    if (s < 263) {
      uint32_t k = s - 259;
      uint32_t distance = distHistory[k];
      for (uint32_t i = k; i > 0; i--) distHistory[i] = distHistory[i - 1];
      distHistory[0] = distance;
      uint32_t r = repLengthTable.decode(*this);
      uint32_t length = LengthBase[r] + 2u;
      if (uint32_t bits = LengthBits[r]) {
        length += peekBits16() >> (16 - bits);
        skipBits(int32_t(bits));
      }
      prevDistance = distance;
      prevLength = length;
      copyMatch(length, distance);
      continue;
    }
    uint32_t k = s - 263;
    uint32_t distance = ShortDistBase[k] + 1u;
    uint32_t bits = ShortDistBits[k];
    distance += peekBits16() >> (16 - bits);
    skipBits(int32_t(bits));
    distHistory[3] = distHistory[2];
    distHistory[2] = distHistory[1];
    distHistory[1] = distHistory[0];
    distHistory[0] = distance;
    prevDistance = distance;
    prevLength = 2;
    copyMatch(2, distance);
  }
  flushWindow();
}

void Unpacker::decodeMatch(uint32_t symbol) {
  uint32_t k = symbol - 271;
  uint32_t length = LengthBase[k] + 3u;
  if (uint32_t bits = LengthBits[k]) {
    length += peekBits16() >> (16 - bits);
    skipBits(int32_t(bits));
  }
  uint32_t d = distTable.decode(*this);
  uint32_t distance = Slots.base[d] + 1;
  uint32_t bits = Slots.bits[d];
  if (bits > 0) {
    if (d > 9) {
      if (bits > 4) {
        distance += (peekBits16() >> (20 - bits)) << 4;
        skipBits(int32_t(bits - 4));
      }
      if (lowDistRepeat > 0) {
        lowDistRepeat--;
        distance += uint32_t(lastLowDist);
      } else {
        uint32_t low = lowDistTable.decode(*this);
        if (low == 16) {
          lowDistRepeat = 15;
          distance += uint32_t(lastLowDist);
        } else {
          distance += low;
          lastLowDist = int32_t(low);
        }
      }
    } else {
      distance += peekBits16() >> (16 - bits);
      skipBits(int32_t(bits));
    }
  }
  if (distance >= 0x2000) {
    length++;
    if (distance >= 0x40000) length++;
  }
  distHistory[3] = distHistory[2];
  distHistory[2] = distHistory[1];
  distHistory[1] = distHistory[0];
  distHistory[0] = distance;
  prevDistance = distance;
  prevLength = length;
  copyMatch(length, distance);
}

void Unpacker::copyMatch(uint32_t length, uint32_t distance) {
  uint32_t dst = windowPos;
  uint32_t src = (dst - distance) & WindowMask;
  windowPos = dst + length;
  if (src < CopyFastLimit && dst < CopyFastLimit && length <= 288) {
    // Neither range reaches the window end, so no index needs masking. PPM distances reach
    // past the window size; only their remainder tells how far back the source really is.
    uint32_t reach = distance & WindowMask;
    uint8_t* out = window + dst;
    const uint8_t* in = window + src;
    if (src > dst) {
      // The source lies ahead of the destination (a distance near the window size): a
      // forward byte copy reads only bytes this copy has not written yet, as memmove does.
      memmove(out, in, length);
    } else if (reach >= 16) {
      // Each chunk reads only bytes written before it or not touched by this copy, so chunked
      // copying repeats a short pattern exactly like a byte loop, and never writes past the end.
      uint32_t i = 0;
      for (; i + 16 <= length; i += 16) memcpy(out + i, in + i, 16);
      for (; i < length; i++) out[i] = in[i];
    } else if (reach >= 8) {
      uint32_t i = 0;
      for (; i + 8 <= length; i += 8) memcpy(out + i, in + i, 8);
      for (; i < length; i++) out[i] = in[i];
    } else {
      for (uint32_t i = 0; i < length; i++) out[i] = in[i];
    }
    return;
  }
  for (uint32_t i = 0; i < length; i++) window[(dst + i) & WindowMask] = window[(src + i) & WindowMask];
}

void Unpacker::writeRange(uint32_t start, uint32_t end) {
  if (end < start) {
    writeData(window + start, WindowSize - start);
    start = 0;
  }
  writeData(window + start, end - start);
}

void Unpacker::writeData(const uint8_t* data, uint32_t size) {
  if (writtenSize < destSize) {
    int64_t room = destSize - writtenSize;
    io.write(data, room < int64_t(size) ? uint32_t(room) : size);
  }
  writtenSize += size;
}

// PPM blocks: startPpmBlock reads the block parameters from the byte-aligned input (it may change
// ppmEscape), decodePpmSymbol returns the next symbol or -1 for a damaged stream.
bool Unpacker::startPpmBlock() { return ppm.startBlock(*this, ppmEscape); }

int32_t Unpacker::decodePpmSymbol() { return ppm.decodeSymbol(); }

// One step of a PPM block: a byte, or the escape symbol followed by a command.
bool Unpacker::decodePpmStep() {
  int32_t c = decodePpmSymbol();
  if (c == -1) return false;
  if (c != ppmEscape) {
    window[windowPos++] = uint8_t(c);
    return true;
  }
  int32_t n = decodePpmSymbol();
  switch (n) {
    case 0:
      return readHuffTables();
    case 2:
    case -1:
      return false;
    case 3:
      return readFilterPpm();
    case 4: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; i++) {
        int32_t b = decodePpmSymbol();
        if (b == -1) return false;
        distance = (distance << 8) | uint32_t(b);
      }
      int32_t length = decodePpmSymbol();
      if (length == -1) return false;
      copyMatch(uint32_t(length) + 32, distance + 2);
      return true;
    }
    case 5: {
      int32_t length = decodePpmSymbol();
      if (length == -1) return false;
      copyMatch(uint32_t(length) + 4, 1);
      return true;
    }
    default:
      window[windowPos++] = uint8_t(c);
      return true;
  }
}

}  // namespace qiz
