#include "extract/output_file.h"

#include "archive/header_reader.h"
#include "extract/extract_options.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/interrupts.h"
#include "platform/temporary_file.h"
#include "platform/path_kind.h"
#include "platform/paths.h"
#include "platform/user_interface.h"
#include "platform/message_text.h"

namespace qiz {

namespace {

const WideChar* NonEmpty(const WideChar* nameW) { return nameW && nameW[0] ? nameW : nullptr; }

// The name the prompt shows: the one that is written (the wide name when there is one).
void ShownName(const char* name, const WideChar* nameW, char* out, size_t outSize) {
  if (NonEmpty(nameW) && WideToAnsi(nameW, out, outSize)) return;
  if (NonEmpty(nameW) && WideToUtf8(nameW, out, outSize)) return;
  CopyText(out, outSize, name);
}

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

bool CreateOutputFile(RunContext& run, const ExtractOptions&, DiskFile* out, char* name, WideChar* nameW, uint32_t dosTime,
                      int64_t unpackedSize, bool* declined) {
  *declined = false;
  bool shortNameTried = false;
  // What stands at the name is looked at without following a link: a link is replaced as a
  // directory entry like a file, and a device or pipe is never opened.
  for (PathKind kind; (kind = GetPathKind(name, NonEmpty(nameW))) != PathKind::Missing;) {
    if (kind == PathKind::Other) {
      ShowError(run, nullptr, LoadMessage(MsgOutputIsDevice), name);
      RaiseExitCode(run, ExitCode::WriteFailed);
      *declined = true;
      return false;
    }
    if (kind == PathKind::Folder && out) return false;  // a file never replaces a folder
    if (!shortNameTried) {
      shortNameTried = true;
      if (ResolveShortNameClash(name, nameW)) continue;
    }
    char buffer[MaxPathSize];
    ShownName(name, nameW, buffer, sizeof buffer);
    // When no prompt can be shown the existing file is kept: nothing is lost that way.
    char answer = 'N';
    AskReplace(run, &answer, buffer, uint64_t(unpackedSize), dosTime);
    if (answer == 'Y') break;
    if (answer == 'N') {
      *declined = true;
      return false;
    }
    if (answer == 'R') {
      // The new name stays in the entry's folder: a folder part (climbing, absolute or not) is
      // dropped, and the user is told.
      const char* newName = FileNamePart(buffer);
      if (newName != buffer) ShowError(run, nullptr, LoadMessage(MsgRenameInFolder), newName);
      if (newName[0] == 0 || (newName[0] == '.' && (newName[1] == 0 || (newName[1] == '.' && newName[2] == 0))))
        continue;  // no usable name: ask again about the same file
      char* namePart = FileNamePart(name);
      CopyText(namePart, MaxPathSize - size_t(namePart - name), newName);
      if (nameW) nameW[0] = 0;
      continue;
    }
    // 'C': the prompt has set runState to UserBreak; the run stops.
    StopRun(run, ExitCode::Cancelled);
    *declined = true;
    return false;
  }
  if (!out) {
    // A read-only file goes after its attribute; a link is removed itself, never its target.
    if (GetPathKind(name, NonEmpty(nameW)) == PathKind::File) ClearPathAttributes(name, NonEmpty(nameW));
    return RemoveFile(name, NonEmpty(nameW));
  }
  if (CreateTemporaryBeside(*out, name, NonEmpty(nameW))) return true;
  MakeFolderPath(name, NonEmpty(nameW), true);
  return CreateTemporaryBeside(*out, name, NonEmpty(nameW));
}

int64_t DecodeBound(const EntryHead& entry, int64_t maxUnknownSize) {
  if (entry.SizeKnown()) return entry.unpackedSize64;
  return maxUnknownSize < entry.unpackedSize64 ? maxUnknownSize + 1 : entry.unpackedSize64;
}

bool PassedUnknownSizeLimit(RunContext& run, const EntryHead& entry, int64_t maxUnknownSize, int64_t written,
                            const char* name) {
  if (entry.SizeKnown() || written <= maxUnknownSize) return false;
  ShowError(run, nullptr, LoadMessage(MsgUnknownSizeLimit), name);
  RaiseExitCode(run, ExitCode::BadData);
  return true;
}

bool CommitOutputFile(DiskFile& out, const char* name, const WideChar* nameW) {
  if (out.IsOpen() && !out.Close()) return false;
  if (!ReplaceWithFile(out.narrowName, NonEmpty(out.wideName), name, NonEmpty(nameW))) {
    out.deletable = true;
    out.Delete();
    ClearPartialOutput();
    return false;
  }
  ClearPartialOutput();
  CopyText(out.narrowName, MaxPathSize, name);
  if (NonEmpty(nameW))
    CopyWide(out.wideName, MaxPathSize, nameW);
  else
    out.wideName[0] = 0;
  return true;
}

}  // namespace qiz
