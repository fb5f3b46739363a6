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

}  // namespace qiz
