/*
 * Decodes the two Unicode forms an entry name may carry into terminated UTF-16: the compact form,
 * whose opcodes mostly copy or adjust bytes of the narrow name at the same position, and plain
 * UTF-8. Both stop at a full destination and, with nonzero capacity, always terminate.
 */
#include "archive/entry_names.h"

namespace qiz {

void NameDecoder(const uint8_t* encoded, size_t n, const uint8_t* narrow, size_t narrowSize,
                 WideChar* out, size_t capacity) {
  // Every read of `encoded` is checked against n: a damaged name never reads past its field.
  auto at = [&](size_t i) -> uint8_t { return i < n ? encoded[i] : 0; };
  auto narrowAt = [&](size_t i) -> uint8_t { return i < narrowSize ? narrow[i] : 0; };
  size_t d = 0;
  if (capacity == 0) return;
  if (n > 0) {
    // The first byte is the high byte shared by opcode 1 and corrected runs; after it each flag
    // byte supplies four 2-bit opcodes, taken from the top bits down.
    const uint32_t highByte = encoded[0];
    size_t p = 1;
    uint32_t flags = 0;
    int flagBits = 0;
    while (p < n && d < capacity) {
      if (flagBits == 0) {
        flags = encoded[p++];
        flagBits = 8;
      }
      switch (flags >> 6) {
        case 0:
          out[d++] = WideChar(at(p++));
          break;
        case 1:
          out[d++] = WideChar(at(p++) + (highByte << 8));
          break;
        case 2:
          out[d++] = WideChar(at(p) + (at(p + 1) << 8));
          p += 2;
          break;
        // A run of len + 2 units copied from the narrow name at the output position, e.g. 0x03
        // copies five; with the top bit set a correction byte is added to each narrow byte and the
        // shared high byte applied.
        case 3: {
          uint32_t len = at(p++);
          if (len & 0x80) {
            uint32_t correction = at(p++);
            for (len = (len & 0x7F) + 2; len > 0 && d < capacity; len--, d++)
              out[d] = WideChar(((narrowAt(d) + correction) & 0xFF) + (highByte << 8));
          } else {
            for (len += 2; len > 0 && d < capacity; len--, d++) out[d] = WideChar(narrowAt(d));
          }
          break;
        }
      }
      flags = (flags << 2) & 0xFF;
      flagBits -= 2;
    }
  }
  // The loops stop at capacity, so a full output loses its last unit to the terminator.
  if (d >= capacity) d = capacity - 1;
  out[d] = 0;
}

void Utf8ToWide(const uint8_t* source, WideChar* out, size_t capacity) {
  if (capacity == 0) return;
  const uint8_t* s = source;
  size_t d = 0;
  while (*s) {
    uint32_t c = *s++;
    int more;
    if (c < 0x80) {
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      c &= 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      c &= 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      c &= 0x07;
      more = 3;
    } else {
      break;
    }
    bool bad = false;
    for (; more > 0; more--) {
      if ((*s & 0xC0) != 0x80) {  // also stops at the terminator
        bad = true;
        break;
      }
      c = (c << 6) | (*s++ & 0x3F);
    }
    if (bad || c > 0x10FFFF) break;
    // Above 0xFFFF a surrogate pair is written: 0x1F600 gives 0xD83D 0xDE00; each check leaves
    // room for the terminator.
    if (c > 0xFFFF) {
      if (d + 2 > capacity - 1) break;
      out[d++] = WideChar(0xD800 + ((c - 0x10000) >> 10));
      out[d++] = WideChar(0xDC00 + (c & 0x3FF));
    } else {
      if (d + 1 > capacity - 1) break;
      out[d++] = WideChar(c);
    }
  }
  out[d] = 0;
}

}  // namespace qiz
