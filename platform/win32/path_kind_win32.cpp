// Path kinds on Windows: reparse points (symbolic links, junctions) count as links; the reserved
// device names open devices whatever folder they are in.
#include <windows.h>

#include "platform/path_kind.h"

namespace qiz {

PathKind GetPathKind(const char* name, const WideChar* nameW) {
  DWORD attributes;
  if (nameW && nameW[0])
    attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(nameW));
  else
    attributes = GetFileAttributesA(name ? name : "");
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return PathKind::File;
}

bool GetPathIdentity(const char* name, const WideChar* nameW, FileIdentity* identity) {
  // No access is asked for, only the file's information; FILE_FLAG_BACKUP_SEMANTICS opens folders.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = nameW && nameW[0] ? CreateFileW(reinterpret_cast<const wchar_t*>(nameW), 0, share, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                               : CreateFileA(name ? name : "", 0, share, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool ok = GetFileInformationByHandle(h, &information) != 0;
  CloseHandle(h);
  if (!ok) return false;
  identity->device = information.dwVolumeSerialNumber;
  identity->index = uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}

bool IsDeviceName(const char* namePart) {
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  char base[16];
  size_t n = 0;
  // The part before the first dot, without trailing blanks, decides.
  while (namePart[n] && namePart[n] != '.' && n < sizeof base - 1) {
    base[n] = namePart[n];
    n++;
  }
  if (namePart[n] && namePart[n] != '.') return false;  // too long for a device name
  while (n > 0 && base[n - 1] == ' ') n--;
  base[n] = 0;
  for (const char* device : devices)
    if (CompareNoCase(base, device) == 0) return true;
  if (n == 4 && base[3] >= '1' && base[3] <= '9') {
    base[3] = 0;
    if (CompareNoCase(base, "COM") == 0 || CompareNoCase(base, "LPT") == 0) return true;
  }
  return false;
}

}  // namespace qiz
