#include "extract/output_file.h"

#include "extract/extract_options.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/paths.h"
#include "platform/user_interface.h"

namespace qiz {

namespace {

const WideChar* NonEmpty(const WideChar* nameW) { return nameW && nameW[0] ? nameW : nullptr; }

}  // namespace

bool ResolveShortNameClash(const char* name, const WideChar* nameW) {
  FoundFile found;
  if (!FindOne(name, NonEmpty(nameW), found)) return false;
  // Only a name that reached a file through its short alias is a clash; without short names
  // (POSIX file systems) there is nothing to resolve.
  if (found.shortName[0] == 0 || CompareNoCase(FileNamePart(found.name), found.shortName) == 0) return false;
  if (CompareNoCase(FileNamePart(name), found.shortName) != 0) return false;
  // The other file's own path: the requested folder with the found long name.
  char existing[MaxPathSize];
  CopyText(existing, sizeof existing, name);
  char* namePart = FileNamePart(existing);
  CopyText(namePart, sizeof existing - size_t(namePart - existing), FileNamePart(found.name));
  return ReleaseShortName(name, existing);
}

bool CreateOutputFile(const ExtractOptions&, DiskFile* out, char* name, WideChar* nameW, uint32_t dosTime,
                      int64_t unpackedSize, bool* declined) {
  *declined = false;
  bool shortNameTried = false;
  while (PathExists(name, NonEmpty(nameW))) {
    if (!shortNameTried) {
      shortNameTried = true;
      if (ResolveShortNameClash(name, nameW)) continue;
    }
    char buffer[MaxPathSize];
    CopyText(buffer, sizeof buffer, name);
    // When no prompt can be shown the existing file is kept: nothing is lost that way.
    char answer = 'N';
    AskReplace(&answer, buffer, uint64_t(unpackedSize), dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *declined = true;
      return false;
    }
    if (answer == 'R') {
      // A bare new name replaces only the name part; one with a folder part the whole path.
      if (FileNamePart(buffer) == buffer) {
        char* namePart = FileNamePart(name);
        size_t room = MaxPathSize - size_t(namePart - name);
        CopyText(namePart, room, buffer);
      } else {
        CopyText(name, MaxPathSize, buffer);
      }
      if (nameW) nameW[0] = 0;
      continue;
    }
    // 'C': the prompt has set runState to UserBreak; the run stops.
    StopRun(ExitCode::Cancelled);
    *declined = true;
    return false;
  }
  if (out && out->Create(name, NonEmpty(nameW))) return true;
  ClearPathAttributes(name, NonEmpty(nameW));
  MakeFolderPath(name, NonEmpty(nameW), true);
  if (out) return out->Create(name, NonEmpty(nameW));
  return RemoveFile(name, NonEmpty(nameW));
}

}  // namespace qiz
