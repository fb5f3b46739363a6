#include "platform/random.h"

#include <windows.h>
// The system's random generator, exported by ADVAPI32 as SystemFunction036.
#include <ntsecapi.h>

namespace qiz {

bool FillRandom(void* data, size_t size) {
  unsigned char* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ULONG piece = size > 0x10000 ? 0x10000 : ULONG(size);
    if (!RtlGenRandom(p, piece)) return false;
    p += piece;
    size -= piece;
  }
  return true;
}

}  // namespace qiz
