#include "platform/temporary_file.h"

#include <cstring>

#include "platform/os_file.h"
#include "platform/random.h"

namespace qiz {

namespace {

// Random names tried before giving up: a clash is only likely when the folder is not writable at
// all, which every attempt then shows the same way.
constexpr int TemporaryNameAttempts = 8;

}  // namespace

bool CreateTemporaryBeside(DiskFile& file, const char* finalName, const WideChar* finalNameW) {
  for (int attempt = 0; attempt < TemporaryNameAttempts; attempt++) {
    uint8_t random[4];
    if (!FillRandom(random, sizeof random)) return false;
    char suffix[16];
    FormatText(suffix, sizeof suffix, ".%02x%02x%02x%02x.tmp", random[0], random[1], random[2], random[3]);
    WideChar suffixW[16];
    AnsiToWide(suffix, suffixW, 16);
    char name[MaxPathSize];
    WideChar nameW[MaxPathSize];
    const char* narrow = finalName != nullptr ? finalName : "";
    const WideChar* wide = WideOrEmpty(finalNameW);
    if (strlen(narrow) + strlen(suffix) >= MaxPathSize || WideLength(wide) + 15 >= MaxPathSize) return false;
    CopyText(name, sizeof name, narrow);
    AppendText(name, sizeof name, suffix);
    CopyWide(nameW, MaxPathSize, wide);
    if (wide[0] != 0) AppendWide(nameW, MaxPathSize, suffixW);
    FileHandle handle = OsCreateNewFile(narrow[0] != 0 ? name : nullptr, nameW);
    if (handle == InvalidFileHandle) continue;
    OsCloseFile(handle);
    // The name is ours now; Create opens it again under DiskFile's bookkeeping.
    if (file.Create(narrow[0] != 0 ? name : nullptr, wide[0] != 0 ? nameW : nullptr)) return true;
    OsDeleteFile(name, nameW);
    return false;
  }
  return false;
}

bool MoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  return OsMoveOver(from, fromW, to, toW);
}

}  // namespace qiz
