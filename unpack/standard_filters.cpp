#include "unpack/standard_filters.h"

#include "unpack/filter_vm.h"

namespace qiz {
namespace {

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t LoadLe64(const uint8_t* p) {
  return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32;
}

inline uint32_t CountTrailingZeros64(uint64_t v) {
#if defined(__GNUC__)
  return uint32_t(__builtin_ctzll(v));
#else
  uint32_t n = 0;
  for (; !(v & 1); v >>= 1) n++;
  return n;
#endif
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void SetGlobal(uint8_t* memory, uint32_t offset, uint32_t v) {
  StoreLe32(memory + GlobalAreaStart + offset, v);
}

// Filters that write behind the block need room for two copies below the global area.
constexpr int32_t MaxDataBlock = 0x1E000;

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

void FilterE8(uint8_t* memory, const uint32_t* registers, bool alsoE9) {
  const int32_t n = int32_t(registers[4]);
  const uint32_t offset = registers[6];
  if (n >= int32_t(GlobalAreaStart)) return;
  // Opcode bytes count at positions i with i + 4 < n; the stretches between them are skipped
  // eight bytes at a time. With E9 as well the low bit is set first, so both read as E9.
  const uint64_t ones = 0x0101010101010101ull;
  const uint64_t wanted = (alsoE9 ? 0xE9 : 0xE8) * ones;
  const uint64_t lowBit = alsoE9 ? ones : 0;
  for (int32_t i = 0; i + 4 < n;) {
    // A word is scanned whole only when all eight positions are candidates (i + 7 + 4 < n) and
    // the position after it still is one (i + 8 + 4 < n).
    while (i + 12 < n) {
      const uint64_t x = (LoadLe64(memory + i) | lowBit) ^ wanted;
      // A zero byte of x is a match. The lowest flagged byte is always a true match (a false
      // flag needs a borrow from a zero byte below it), so it gives the first position.
      const uint64_t found = (x - ones) & ~x & (0x80 * ones);
      if (found) {
        i += int32_t(CountTrailingZeros64(found) >> 3);
        break;
      }
      i += 8;
    }
    uint8_t b = memory[i++];
    if (b != 0xE8 && !(alsoE9 && b == 0xE9)) continue;
    // Addresses are 24-bit: a relative call target was turned into an absolute one, with
    // negative absolutes stored modulo 2^24.
    int32_t a = int32_t(LoadLe32(memory + i));
    int32_t p = int32_t(uint32_t(i) + offset);
    if (a < 0) {
      if (int32_t(uint32_t(a) + uint32_t(p)) >= 0) StoreLe32(memory + i, uint32_t(a) + 0x1000000u);
    } else if (a < 0x1000000) {
      StoreLe32(memory + i, uint32_t(a) - uint32_t(p));
    }
    i += 4;
  }
}

void FilterItanium(uint8_t* memory, const uint32_t* registers) {
  static const uint8_t Masks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  const int32_t n = int32_t(registers[4]);
  if (n >= int32_t(GlobalAreaStart)) return;
  uint32_t f = registers[6] >> 4;
  for (int32_t i = 0; i + 21 < n; i += 16, f++) {
    uint8_t* bundle = memory + i;
    int32_t t = int32_t(bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint32_t m = Masks[t];
    for (uint32_t k = 0; k < 3; k++) {
      if (!(m & (1u << k))) continue;
      uint32_t s = 41 * k + 5;
      uint32_t q = s + 37;
      if (((LoadLe32(bundle + q / 8) >> (q % 8)) & 0xF) != 5) continue;
      q = s + 13;
      uint8_t* p = bundle + q / 8;
      uint32_t word = LoadLe32(p);
      uint32_t field = (word >> (q % 8)) & 0xFFFFF;
      field = (field - f) & 0xFFFFF;
      word = (word & ~(0xFFFFFu << (q % 8))) | (field << (q % 8));
      StoreLe32(p, word);
    }
  }
}

void FilterDelta(uint8_t* memory, const uint32_t* registers) {
  const int32_t n = int32_t(registers[4]);
  SetGlobal(memory, GlobalOutputPos, uint32_t(n));
  if (n < 0 || n >= MaxDataBlock) return;
  // Channels beyond the block length have no bytes; leaving them out changes nothing.
  const uint32_t channels = registers[0] < uint32_t(n) ? registers[0] : uint32_t(n);
  int32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (int32_t d = n + int32_t(c); d < 2 * n; d += int32_t(channels)) {
      prev = uint8_t(prev - memory[s++]);
      memory[d] = prev;
    }
  }
}

void FilterRgb(uint8_t* memory, const uint32_t* registers) {
  const int32_t n = int32_t(registers[4]);
  SetGlobal(memory, GlobalOutputPos, uint32_t(n));
  if (n < 0 || n >= MaxDataBlock) return;
  // A line narrower than one pixel or a red position outside the pixel cannot come from a
  // well-formed record; such a filter is skipped.
  const uint32_t posR = registers[1];
  if (int32_t(registers[0]) < 3 || posR > 2) return;
  const int32_t width = int32_t(registers[0]) - 3;
  uint8_t* out = memory + n;
  int32_t s = 0;
  for (int32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (int32_t i = c; i < n; i += 3) {
      uint32_t predicted = prev;
      int32_t u = i - width;
      if (u >= 3) {
        uint32_t up = out[u], upLeft = out[u - 3];
        int32_t pred = int32_t(prev + up - upLeft);
        int32_t pa = Abs(pred - int32_t(prev));
        int32_t pb = Abs(pred - int32_t(up));
        int32_t pc = Abs(pred - int32_t(upLeft));
        predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? up : upLeft);
      }
      prev = uint8_t(predicted - memory[s++]);
      out[i] = uint8_t(prev);
    }
  }
  for (int32_t i = int32_t(posR); i < n - 2; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = uint8_t(out[i] + g);
    out[i + 2] = uint8_t(out[i + 2] + g);
  }
}

void FilterAudio(uint8_t* memory, const uint32_t* registers) {
  const int32_t n = int32_t(registers[4]);
  SetGlobal(memory, GlobalOutputPos, uint32_t(n));
  if (n < 0 || n >= MaxDataBlock) return;
  const uint32_t channels = registers[0] < uint32_t(n) ? registers[0] : uint32_t(n);
  uint8_t* out = memory + n;
  int32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    int32_t prev = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t dif[7] = {};
    uint32_t j = 0;
    for (int32_t i = int32_t(c); i < n; i += int32_t(channels), j++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t pred = ((uint32_t(8 * prev + k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
      uint32_t cur = memory[s++];
      uint32_t v = (pred - cur) & 0xFF;
      out[i] = uint8_t(v);
      prevDelta = int8_t(uint8_t(v - uint32_t(prev)));
      prev = int32_t(v);

      int32_t e = int32_t(int8_t(uint8_t(cur))) * 8;
      dif[0] += uint32_t(Abs(e));
      dif[1] += uint32_t(Abs(e - d1));
      dif[2] += uint32_t(Abs(e + d1));
      dif[3] += uint32_t(Abs(e - d2));
      dif[4] += uint32_t(Abs(e + d2));
      dif[5] += uint32_t(Abs(e - d3));
      dif[6] += uint32_t(Abs(e + d3));

      if ((j & 31) == 0) {
        uint32_t best = 0, minDif = dif[0];
        dif[0] = 0;
        for (uint32_t k = 1; k < 7; k++) {
          if (dif[k] < minDif) {
            minDif = dif[k];
            best = k;
          }
          dif[k] = 0;
        }
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
    }
  }
}

void FilterUpcase(uint8_t* memory, const uint32_t* registers) {
  const int32_t n = int32_t(registers[4]);
  if (n < 0 || n >= MaxDataBlock) return;
  int32_t src = 0, dst = n;
  while (src < n) {
    uint8_t b = memory[src++];
    if (b == 2) {
      b = memory[src++];
      if (b != 2) b = uint8_t(b - 32);
    }
    memory[dst++] = b;
  }
  SetGlobal(memory, GlobalBlockLength, uint32_t(dst - n));
  SetGlobal(memory, GlobalOutputPos, uint32_t(n));
}

void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* registers) {
  switch (kind) {
    case StandardE8: FilterE8(memory, registers, false); break;
    case StandardE8E9: FilterE8(memory, registers, true); break;
    case StandardItanium: FilterItanium(memory, registers); break;
    case StandardRgb: FilterRgb(memory, registers); break;
    case StandardAudio: FilterAudio(memory, registers); break;
    case StandardDelta: FilterDelta(memory, registers); break;
    case StandardUpcase: FilterUpcase(memory, registers); break;
    default: break;
  }
}

}  // namespace qiz
