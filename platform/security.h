// Security descriptors of files (NTFS). The POSIX backend has none: its calls do nothing and
// report failure, and callers pass security data over there (HasNtfsServices is false).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dyn_array.h"
#include "platform/text.h"

namespace qiz {

// Enables the privileges that setting owners and audit data needs, once per process. True when
// the right to set the system ACL (audit information) was granted.
bool EnableSecurityPrivileges();
// Applies a self-relative security descriptor to the file: owner, group and discretionary ACL,
// and the system ACL when `withSystemAcl`. The wide name is used when given (NT), else the
// ANSI name. False when the system refuses.
bool SetFileSecurityData(const char* name, const WideChar* nameW, const uint8_t* descriptor, size_t size,
                         bool withSystemAcl);
// Reads the security descriptor of a file or folder in self-relative form into `descriptor`
// (emptied first): owner, group and discretionary ACL, and the system ACL when `withSystemAcl`
// (which needs the privilege EnableSecurityPrivileges reports). True with an empty descriptor
// where the system or the file system keeps no security data; false when it could not be read
// (GetLastOsError tells why).
bool ReadFileSecurityData(const char* name, const WideChar* nameW, bool withSystemAcl,
                          DynArray<uint8_t>& descriptor);

}  // namespace qiz
