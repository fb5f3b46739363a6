// Decoders of the two Unicode name forms a file header can carry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace qiz {

// Compact Unicode form: `encoded` (n bytes, what follows the zero byte of the name field) refers
// back to the narrow name `narrow` (narrowSize bytes; bytes beyond it read as 0). Writes at most
// capacity - 1 units and a terminator into `out` (capacity >= 1).
void NameDecoder(const uint8_t* encoded, size_t n, const uint8_t* narrow, size_t narrowSize,
                 WideChar* out, size_t capacity);

// UTF-8 name bytes to UTF-16 up to the terminating zero of `source`. Stops quietly at malformed input or a
// full destination; the output is always terminated (capacity >= 1).
void Utf8ToWide(const uint8_t* source, WideChar* out, size_t capacity);

}  // namespace qiz
