#include <windows.h>

#include "platform/security.h"
#include "platform/win32/win32_names.h"

namespace qiz {

namespace {

// Asked once per process: the privileges stay enabled for the rest of the run.
bool privilegesTried = false;
bool securityPrivilege = false;

bool EnablePrivilege(HANDLE token, const char* name) {
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return false;
  // AdjustTokenPrivileges succeeds also when the privilege is not held; then it says so here.
  return GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool EnableSecurityPrivileges() {
  if (privilegesTried) return securityPrivilege;
  privilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  securityPrivilege = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
  return securityPrivilege;
}

bool SetFileSecurityData(const char* name, const WideChar* nameW, const uint8_t* descriptor, size_t size,
                         bool withSystemAcl) {
  // The caller has checked that every part of the descriptor lies within `size` bytes.
  if (descriptor == nullptr || size < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return false;
  PSECURITY_DESCRIPTOR sd = const_cast<uint8_t*>(descriptor);
  if (!IsValidSecurityDescriptor(sd) || GetSecurityDescriptorLength(sd) > size) return false;
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (withSystemAcl) what |= SACL_SECURITY_INFORMATION;
  BOOL ok = UseWide(nameW) ? SetFileSecurityW(AsWin(nameW), what, sd) : SetFileSecurityA(NarrowOrEmpty(name), what, sd);
  return ok != FALSE;
}

bool ReadFileSecurityData(const char* name, const WideChar* nameW, bool withSystemAcl,
                          DynArray<uint8_t>& descriptor) {
  descriptor.Reset();
  if (!HasNtfsServices()) return true;
  SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (withSystemAcl) what |= SACL_SECURITY_INFORMATION;
  const bool wide = UseWide(nameW);
  // Asked first with no room for the size; asked again if the descriptor grew meanwhile.
  DWORD needed = 0;
  for (int attempt = 0; attempt < 4; attempt++) {
    const DWORD room = descriptor.count;
    BOOL ok = wide ? GetFileSecurityW(AsWin(nameW), what, descriptor.data(), room, &needed)
                   : GetFileSecurityA(NarrowOrEmpty(name), what, descriptor.data(), room, &needed);
    if (ok) {
      if (room == 0) break;  // a call without room cannot succeed with a descriptor
      const DWORD length = GetSecurityDescriptorLength(descriptor.data());
      if (length == 0 || length > room) break;
      descriptor.count = length;
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
      // The file system keeps no security data (FAT, network shares of other systems).
      descriptor.Reset();
      return true;
    }
    if (error != ERROR_INSUFFICIENT_BUFFER || needed <= room) break;
    descriptor.Reset();
    if (!descriptor.Add(needed)) return false;
  }
  const DWORD error = GetLastError();
  descriptor.Reset();
  SetLastError(error != ERROR_SUCCESS ? error : ERROR_INVALID_DATA);
  return false;
}

}  // namespace qiz
