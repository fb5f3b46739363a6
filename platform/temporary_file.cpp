#include "platform/temporary_file.h"

#include "platform/interrupts.h"
#include "platform/os_file.h"
#include "platform/path_kind.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"

namespace qiz {

namespace {

const WideChar* NonEmpty(const WideChar* nameW) { return nameW && nameW[0] ? nameW : nullptr; }

// Fills temp / tempW with a new temporary name in the folder of name / nameW: the folder, then
// ".qiz", eight random hex digits and ".tmp". It does not grow with the final name, so a final
// name near the length limit still gets one. False when it does not fit.
bool MakeTemporaryName(const char* name, const WideChar* nameW, char* temp, WideChar* tempW) {
  uint32_t random = 0;
  if (!FillRandom(&random, sizeof random)) random = TickCount() * 2654435761u;
  char suffix[24];
  FormatText(suffix, sizeof suffix, ".qiz%08x.tmp", unsigned(random));
  const size_t folder = size_t(FileNamePart(name) - name);
  if (folder + sizeof suffix >= MaxPathSize) return false;
  CopyText(temp, folder + 1, name);
  AppendText(temp, MaxPathSize, suffix);
  tempW[0] = 0;
  if (NonEmpty(nameW)) {
    const size_t folderW = size_t(FileNamePart(nameW) - nameW);
    if (folderW + sizeof suffix >= MaxPathSize) return false;
    CopyWide(tempW, folderW + 1, nameW);
    WideChar* p = tempW + folderW;
    for (const char* s = suffix; *s; s++) *p++ = WideChar(uint8_t(*s));
    *p = 0;
  }
  return true;
}

}  // namespace

bool CreateTemporaryBeside(DiskFile& file, const char* finalName, const WideChar* finalNameW) {
  const char* name = finalName != nullptr ? finalName : "";
  char temp[MaxPathSize];
  WideChar tempW[MaxPathSize];
  for (int32_t attempt = 0; attempt < TemporaryNameAttempts; attempt++) {
    if (!MakeTemporaryName(name, finalNameW, temp, tempW)) return false;
    // Recorded once it is ours (an interrupt must never remove a file someone else made), with
    // interrupts held so that none comes between creating and recording.
    InterruptsHeld held;
    if (file.CreateNew(temp, NonEmpty(tempW))) {
      RecordPartialOutput(temp, NonEmpty(tempW));
      return true;
    }
    // Something has the name already: another random name. Anything else fails as well.
    if (GetPathKind(temp, NonEmpty(tempW)) == PathKind::Missing) return false;
  }
  return false;
}

bool MoveOver(const char* from, const WideChar* fromW, const char* to, const WideChar* toW) {
  return OsMoveOver(from, fromW, to, toW);
}

}  // namespace qiz
