#include "platform/security.h"

namespace qiz {

// POSIX file systems have no NT security descriptors.
bool EnableSecurityPrivileges() { return false; }

bool SetFileSecurityData(const char*, const WideChar*, const uint8_t*, size_t, bool) { return false; }

bool ReadFileSecurityData(const char*, const WideChar*, bool, DynArray<uint8_t>& descriptor) {
  descriptor.Reset();
  return true;
}

}  // namespace qiz
