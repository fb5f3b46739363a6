#include "unpack/unpacker.h"

#include <cassert>
#include <cstring>

#include "platform/memory.h"
#include "unpack/lz_tables.h"

namespace qiz {
namespace {

constexpr const DistSlots& Slots = DistSlotTable;
static_assert(DistSlotCount == DistTableSize, "one distance slot per symbol");

// The main loop flushes the window before a symbol once fewer than this many bytes separate
// the output position from the first byte not yet written out. One symbol adds at most 287
// bytes (a PPM match; LZ matches reach 260), so with at least 288 bytes of room the output
// position never reaches unwritten data. With a smaller bound it could: a match ending exactly
// on that byte makes the pending 4 MB look like an empty window, and a longer one overwrites
// them.
constexpr uint32_t FlushDistance = 288;

// Matches from LZ codes reach 260 bytes and from PPM 287; below this bound a copy never wraps.
constexpr uint32_t CopyFastLimit = WindowSize - 288;

inline uint64_t LoadBe64(const uint8_t* p) {
  return uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
         uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
}

// Copies `length` bytes in chunks of Chunk bytes, the last chunk ending at the last byte (it
// rewrites some bytes with the values they already have). Needs length >= Chunk and a source
// at least Chunk bytes behind the destination, or wholly ahead of it: every chunk then reads
// only bytes that were written before it or that this copy does not touch, exactly as a byte
// loop would.
template <uint32_t Chunk>
inline void CopyChunks(uint8_t* out, const uint8_t* from, uint32_t length) {
  assert(length >= Chunk && (from + Chunk <= out || out + length <= from));
  uint32_t i = 0;
  for (; i + Chunk <= length; i += Chunk) memcpy(out + i, from + i, Chunk);
  if (i < length) memcpy(out + length - Chunk, from + length - Chunk, Chunk);
}

// The match copy: `length` bytes, one at a time in increasing order, from `distance` bytes
// behind `dst` to `dst`, both wrapping at the window end. Faster equivalents where the copy
// does not wrap.
inline void CopyInWindow(uint8_t* window, uint32_t dst, uint32_t length, uint32_t distance) {
  const uint32_t src = (dst - distance) & WindowMask;
  if (src < CopyFastLimit && dst < CopyFastLimit && length <= 288) {
    // Neither range reaches the window end, so no index needs masking. PPM distances reach
    // past the window size; only their remainder tells how far back the source really is.
    uint32_t reach = distance & WindowMask;
    uint8_t* out = window + dst;
    const uint8_t* from = window + src;
    if (src > dst) {
      // The source lies ahead of the destination: either the match reaches back across the
      // window start, or its distance is near the window size. Separate ranges copy like a far
      // match; overlapping ones only in the second case, where a forward byte copy reads only
      // bytes this copy has not written yet, as memmove does.
      if (src - dst < length) {
        memmove(out, from, length);
        return;
      }
      reach = 288;
    }
    if (length <= 3) {
      // The short-distance codes copy 2 bytes: written out, as a library call costs more.
      if (length > 0) out[0] = from[0];
      if (length > 1) out[1] = from[1];
      if (length > 2) out[2] = from[2];
    } else if (length <= 32 && reach >= length) {
      // Source and destination apart, so the order of the bytes does not matter: two chunks,
      // the second ending at the last byte, and no loop whose count the processor must guess.
      if (length > 16) {
        memcpy(out, from, 16);
        memcpy(out + length - 16, from + length - 16, 16);
      } else if (length >= 8) {
        memcpy(out, from, 8);
        memcpy(out + length - 8, from + length - 8, 8);
      } else {
        memcpy(out, from, 4);
        memcpy(out + length - 4, from + length - 4, 4);
      }
    } else if (reach >= 16 && length >= 16) {
      CopyChunks<16>(out, from, length);
    } else if (reach >= 8 && length >= 8) {
      CopyChunks<8>(out, from, length);
    } else if (reach >= 4 && length >= 4) {
      CopyChunks<4>(out, from, length);
    } else if (reach == 1) {
      memset(out, from[0], length);
    } else if (reach != 0) {
      for (uint32_t i = 0; i < length; i++) out[i] = from[i];
    }
    // reach 0: the bytes are copied onto themselves and stay as they are.
    return;
  }
  for (uint32_t i = 0; i < length; i++) window[(dst + i) & WindowMask] = window[(src + i) & WindowMask];
}

}  // namespace

Unpacker::Unpacker(UnpackIo& packedIo) : io(packedIo), recordBytes(0x10000) {}

Unpacker::~Unpacker() {
  clearFilters();
  FreeLargeMemory(window, WindowSize);
}

bool Unpacker::init() {
  if (!window) {
    // Large pages where the system has them: the decoder touches the whole window, and 2 MB
    // pages save a thousand page faults per run. Zeroed, so that a damaged stream reaching
    // behind the data it produced reads the same bytes every time.
    window = static_cast<uint8_t*>(AllocLargeMemory(WindowSize));
    if (!window) return false;
    memset(window, 0, WindowSize);
  }
  work = FilterWork();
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
  limitPassed = false;
  readTop = 0;
  readBorder = 0;
  streamEnded = false;
  outputFailed = false;
}

DecodeResult Unpacker::unpack(int version, bool solid) {
  DecodeResult result;
  if (version != 29 && version != 36) return result;
  if (!window) return result;
  resetState(solid);
  ppm.heapUnavailable = false;
  if (refillInput() && ((solid && tablesLoaded) || readHuffTables())) decodeLoop();
  result.written = writtenSize < destSize ? writtenSize : destSize;
  result.endedCleanly = streamEnded && !outputFailed && !limitPassed;
  result.stoppedAtLimit = limitPassed;
  result.outOfMemory = ppm.heapUnavailable;
  return result;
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
  assert(n >= 0 && n <= BitReaderSize && want >= 0);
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
  streamEnded = true;
  return false;
}

void Unpacker::decodeLoop() {
  for (;;) {
    windowPos &= WindowMask;
    if (readPos > readBorder && !refillInput()) break;
    if (((writtenPos - windowPos) & WindowMask) < FlushDistance && writtenPos != windowPos) {
      flushWindow();
      if (writtenSize > destSize || outputFailed || limitPassed) return;
    }
    if (blockKind == BlockPpm) {
      if (!decodePpmStep()) break;
      continue;
    }
    if (!decodeLzRun()) break;
  }
  // Also after a limit: what was decoded before it goes out, and the work meter stops any
  // filter that would pass it again.
  flushWindow();
}

// The LZ symbols between two of the main loop's refill or flush points. The loop below makes
// the same per-symbol checks as decodeLoop and returns to it as soon as one of them calls for
// a refill or a flush, so the result is the same as decoding one symbol per round; meanwhile
// the input cursor, the window position and the match history live in locals, which the
// compiler keeps in registers (stores into the window could otherwise alias the members).
// Returns false when the entry ends.
bool Unpacker::decodeLzRun() {
  uint8_t* const win = window;
  const uint8_t* const in = buffer;
  const int32_t border = readBorder;
  const uint32_t flushed = writtenPos;
  uint32_t pos = windowPos;
  uint32_t dist0 = distHistory[0], dist1 = distHistory[1], dist2 = distHistory[2], dist3 = distHistory[3];
  uint32_t lastDistance = prevDistance, lastLength = prevLength;
  uint32_t lowDist = uint32_t(lastLowDist);
  int32_t lowRepeat = lowDistRepeat;

  // Input: `at` counts bits from the buffer start; `bits` holds the input from there on, first
  // bit in bit 63, of which the first `avail` are loaded (at least 57 after each load). A symbol
  // reads at most 35 bits before its second load (main code, length bits, distance code), so it
  // starts with a load only when fewer are left: runs of literals then decode from the bits
  // at hand, each lookup waiting for a shift instead of a load. The second load comes before
  // the distance's extra bits and low code (at most 29 bits). Loads read 8 bytes from a cursor
  // that is at most a few bytes past the end of valid input; the buffer's zeroed margin covers
  // that.
  uint32_t at = uint32_t(readPos) * 8 + uint32_t(bitPos);
  uint64_t bits = 0;
  uint32_t avail = 0;
  auto load = [&]() {
    bits = LoadBe64(in + (at >> 3)) << (at & 7);
    avail = 64 - (at & 7);
  };
  // n = 1..16 bits as a number.
  auto take = [&](uint32_t n) -> uint32_t {
    const uint32_t v = uint32_t(bits >> (64 - n));
    bits <<= n;
    at += n;
    avail -= n;
    return v;
  };
  auto code = [&](const HuffTable& table) -> uint32_t {
    uint32_t length;
    const uint32_t s = table.decodeTop(bits, length);
    bits <<= length;
    at += length;
    avail -= length;
    return s;
  };
  // Before the next symbol, the checks of decodeLoop (which has just made them for the first).
  auto next = [&]() {
    pos &= WindowMask;
    if (int32_t(at >> 3) > border) return false;
    const uint32_t gap = (flushed - pos) & WindowMask;
    return gap >= FlushDistance || gap == 0;
  };
  auto save = [&]() {
    readPos = int32_t(at >> 3);
    bitPos = int32_t(at & 7);
    windowPos = pos;
    distHistory[0] = dist0;
    distHistory[1] = dist1;
    distHistory[2] = dist2;
    distHistory[3] = dist3;
    prevDistance = lastDistance;
    prevLength = lastLength;
    lastLowDist = int32_t(lowDist);
    lowDistRepeat = lowRepeat;
  };

  do {
    if (avail < 35) load();
    const uint32_t s = code(mainTable);
    if (s < 256) {
      win[pos++] = uint8_t(s);
      continue;
    }
    uint32_t length, distance;
    if (s >= 271) {
      const uint32_t k = s - 271;
      length = LengthBase[k] + 3u;
      if (const uint32_t n = LengthBits[k]) length += take(n);
      const uint32_t d = code(distTable);
      load();
      distance = Slots.base[d] + 1;
      const uint32_t n = Slots.bits[d];
      if (d > 9) {
        // Slots above 9 have at least 4 extra bits; the low 4 come from their own table.
        if (n > 4) distance += take(n - 4) << 4;
        if (lowRepeat > 0) {
          lowRepeat--;
          distance += lowDist;
        } else {
          const uint32_t low = code(lowDistTable);
          if (low == 16) {
            lowRepeat = 15;
            distance += lowDist;
          } else {
            distance += low;
            lowDist = low;
          }
        }
      } else if (n > 0) {
        distance += take(n);
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      dist3 = dist2;
      dist2 = dist1;
      dist1 = dist0;
      dist0 = distance;
    } else if (s >= 263) {
      const uint32_t k = s - 263;
      distance = ShortDistBase[k] + 1u + take(ShortDistBits[k]);
      length = 2;
      dist3 = dist2;
      dist2 = dist1;
      dist1 = dist0;
      dist0 = distance;
    } else if (s >= 259) {
      // An old distance moves to the front of the history.
      const uint32_t k = s - 259;
      distance = k == 0 ? dist0 : k == 1 ? dist1 : k == 2 ? dist2 : dist3;
      if (k >= 3) dist3 = dist2;
      if (k >= 2) dist2 = dist1;
      if (k >= 1) dist1 = dist0;
      dist0 = distance;
      const uint32_t r = code(repLengthTable);
      length = LengthBase[r] + 2u;
      if (const uint32_t n = LengthBits[r]) length += take(n);
    } else if (s == 258) {
      if (lastLength != 0) {
        CopyInWindow(win, pos, lastLength, lastDistance);
        pos += lastLength;
      }
      continue;
    } else {
      // 256 (end of block) and 257 (filter record) work on the members: hand the state back
      // first (new tables also reset the low-distance state).
      save();
      return s == 256 ? readBlockEnd() : readFilterLz();
    }
    lastDistance = distance;
    lastLength = length;
    CopyInWindow(win, pos, length, distance);
    pos += length;
  } while (next());
  save();
  return true;
}

void Unpacker::copyMatch(uint32_t length, uint32_t distance) {
  CopyInWindow(window, windowPos, length, distance);
  windowPos += length;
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
    const uint32_t n = room < int64_t(size) ? uint32_t(room) : size;
    if (!io.write(data, n)) outputFailed = true;
    work.outputBytes += n;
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
      streamEnded = true;  // the end of the entry
      return false;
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
