// File identity on Windows: volume serial number and file index of the open handle.
#include <windows.h>

#include "platform/file_identity.h"

namespace qiz {

bool GetFileIdentity(FileHandle handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == InvalidFileHandle || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info))
    return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace qiz
