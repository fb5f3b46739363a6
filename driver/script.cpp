/*
 * Reads the setup script from the archive comment into the session and runs it one phase at a
 * time, each keyword doing its work only in its own phase. ReadScript must come first: it fills
 * session.scriptText and scriptLength, which every later pass and SetupProgramName read from the
 * start. RunScriptPass wraps one walk of the lines in host.passBegins and host.passEnds. Each line
 * is split at its first '=' into a keyword and an environment-expanded value, and the value is
 * split into ScriptFieldCount comma fields. Text and License also read the lines that follow them
 * as a block, and the Resolve helpers turn the script's Windows-style paths into the host's.
 */
#include "driver/script.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "archive/comments.h"
#include "crypto/crc32.h"
#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "platform/dyn_array.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/setup_services.h"
#include "platform/text.h"

namespace qiz {

// Any earlier script is freed first, so a second call does not leak. The result is Missing when
// there is no archive name, the archive is not recognised, or the comment is absent, empty or too
// long. It is OutOfMemory only when the copy cannot be allocated.
ScriptRead ReadScript(SfxSession& session, const char* archiveName) {
  if (session.scriptText != nullptr) FreeMemory(session.scriptText);
  session.scriptText = nullptr;
  session.scriptLength = 0;
  BuildCrcTable();
  session.errorState.code = int32_t(ExitCode::Ok);

  // A reader without settings: an encrypted comment is only readable when the headers were
  // encrypted too and their password was asked for while opening.
  ArchiveReader archive(session);
  if (archiveName == nullptr || !archive.OpenAndRecognize(archiveName, nullptr)) return ScriptRead::Missing;
  DynArray<uint8_t> text;
  const bool found = ReadArchiveComment(archive, text);
  archive.Close();
  // The script length is a 32-bit signed count; a longer comment is no script.
  if (!found || text.count == 0 || text.count > uint32_t(INT32_MAX) - 1) return ScriptRead::Missing;

  // The extra byte is the terminator; the length check above keeps count + 1 within int32, so at
  // most 2147483646 characters become scriptLength.
  char* script = static_cast<char*>(AllocMemory(size_t(text.count) + 1));
  if (script == nullptr) return ScriptRead::OutOfMemory;
  memcpy(script, text.data(), text.count);
  script[text.count] = 0;
  session.scriptText = script;
  session.scriptLength = int32_t(text.count);
  return ScriptRead::Found;
}

// Returns false only at the end of the text. When value is null, '=' stays in keyword as an
// ordinary character.
bool ReadScriptLine(const char*& cursor, char* keyword, char* value, size_t size, bool& hasEquals,
                    bool& cut) {
  hasEquals = false;
  cut = false;
  if (cursor == nullptr || *cursor == 0 || size == 0) return false;

  const bool wantValue = value != nullptr;
  const char* p = cursor;
  size_t kept = 0;
  size_t equalsAt = 0;
  for (;;) {
    const char c = *p;
    if (c == 0) break;
    if (c == '\n') {
      ++p;
      break;
    }
    if (c == '\r') {
      // CR ends the line and swallows the next character as its LF; a final CR ends the text.
      p += p[1] == 0 ? 1 : 2;
      break;
    }
    // On a cut the cursor stays on the first unread character, and the rest of the line becomes
    // the next line. For example, with size 8 the text "Title=Hello" keeps T,i,t,l,e,H,e: keyword
    // "Title", value "He", and the next call starts at "llo".
    if (kept + 1 >= size) {
      cut = true;
      break;
    }
    ++p;
    // Only the first '=' splits the line; any later '=' stays in the value.
    if (c == '=' && wantValue && !hasEquals) {
      hasEquals = true;
      equalsAt = kept;
      continue;
    }
    keyword[kept++] = c;
  }
  keyword[kept] = 0;
  cursor = p;

  // The value's raw text lies in keyword behind equalsAt, so it is expanded and copied out before
  // keyword is cut there.
  if (wantValue) {
    value[0] = 0;
    if (hasEquals) {
      char expanded[ScriptLineSize];
      ExpandEnvironment(keyword + equalsAt, expanded, sizeof expanded);
      const size_t room = size - 1;
      size_t n = strlen(expanded);
      // Expansion can lengthen the text; the value is cut to the same size - 1 characters as the
      // keyword.
      if (n > room) n = room;
      memcpy(value, expanded, n);
      value[n] = 0;
      keyword[equalsAt] = 0;
    }
  }
  return true;
}

bool ReadScriptLine(const char*& cursor, ScriptLine& line) {
  return ReadScriptLine(cursor, line.keyword, line.value, ScriptLineSize, line.hasEquals, line.cut);
}

// A null cursor returns null and an exhausted one returns itself, so fields past the value's end
// come back empty. A comma outside quotes ends the field, and blanks and tabs after it are
// skipped. For example, "\"a,b\", c" gives a,b and leaves the cursor at c.
const char* SplitScriptField(const char* cursor, char* field, size_t size) {
  if (size > 0) field[0] = 0;
  if (cursor == nullptr) return nullptr;
  if (*cursor == 0) return cursor;

  const char* start = cursor;
  const char* p = cursor;
  size_t kept = 0;
  bool inQuotes = false;
  auto keep = [&](char c) {
    if (kept + 1 < size) field[kept++] = c;
  };
  while (*p != 0) {
    const char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // "" at the start of a field, alone up to the comma or the end: an empty quoted field.
        if (p == start && !inQuotes && (p[2] == ',' || p[2] == 0)) {
          p += 2;
          continue;
        }
        // Elsewhere a doubled quote is a literal one: say ""hi"" becomes say "hi".
        keep('"');
        p += 2;
        continue;
      }
      // The partner may lie anywhere in the rest of the value, even beyond a comma, so a quote
      // opens a quoted part whenever any quote follows.
      if (!inQuotes && strchr(p + 1, '"') != nullptr) {
        inQuotes = true;
        ++p;
        continue;
      }
      if (inQuotes) {
        inQuotes = false;
        ++p;
        continue;
      }
      keep(c);  // a lone quote with no partner is an ordinary character
      ++p;
      continue;
    }
    if (c == ',' && !inQuotes) {
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      if (size > 0) field[kept] = 0;
      return p;
    }
    keep(c);
    ++p;
  }
  if (size > 0) field[kept] = 0;
  return p;
}

// Reads lines whole, with no value split, so '=' stays in the text. It skips '{' lines while the
// block is still empty and stops at a line beginning with '}', at the end of the text, or before a
// line that would pass ScriptBlockLimit. Trailing blanks are dropped. The caller owns and frees
// the result, which is null only when the allocation fails.
char* ReadScriptBlock(const char* cursor) {
  // 65531 characters of lines, the last line's CR LF and the terminator fit in 65536 bytes.
  char* block = static_cast<char*>(AllocMemory(ScriptBlockLimit + 5));
  if (block == nullptr) return nullptr;
  size_t length = 0;
  block[0] = 0;
  char line[ScriptLineSize];
  bool hasEquals = false;
  bool cut = false;
  while (ReadScriptLine(cursor, line, nullptr, sizeof line, hasEquals, cut)) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    const size_t lineLength = strlen(line);
    if (length + lineLength > ScriptBlockLimit) break;
    memcpy(block + length, line, lineLength);
    length += lineLength;
    while (length > 0 && block[length - 1] == ' ') --length;
    // A cut line gets no CR LF, so its continuation, read as the next line, joins it directly.
    if (!cut) {
      block[length++] = '\r';
      block[length++] = '\n';
    }
    block[length] = 0;
  }
  return block;
}

// Rewrites in place, since the output is never longer than the input. "\n" becomes a line break
// and "\\" becomes one backslash; any other backslash stays.
void UnescapeQuestion(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

namespace {

// The order must match CommandKeywords: FindCommand returns the table index, and the switch reads
// it as this enum.
enum ScriptCommand : int32_t {
  CommandDelete,
  CommandText,
  CommandTitle,
  CommandPath,
  CommandSilent,
  CommandOverwrite,
  CommandSetup,
  CommandTempMode,
  CommandLicense,
  CommandPresetup,
  CommandExtSign,
  CommandShortcut,
  CommandSavePath,
  CommandCount,
};

// In table order; the first match wins.
const char* const CommandKeywords[CommandCount] = {
    "Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};

// Compares whole keywords, ignoring case; -1 for an unknown keyword, which the pass ignores.
int32_t FindCommand(const char* keyword) {
  for (int32_t i = 0; i < CommandCount; ++i) {
    if (CompareNoCase(keyword, CommandKeywords[i]) == 0) return i;
  }
  return -1;
}

// False when there was no memory for the longer text (the text so far stays).
bool AppendDialogText(SfxSession& session, const char* text) {
  const size_t oldLength = session.dialogText != nullptr ? strlen(session.dialogText) : 0;
  const size_t length = strlen(text);
  // The four characters of "<br>" and the terminator account for the 5. For example, "Hi" followed
  // by "Go" needs 9 bytes and gives "Hi<br>Go".
  char* grown = static_cast<char*>(ResizeMemory(session.dialogText, oldLength + length + 5));
  if (grown == nullptr) return false;
  if (oldLength > 0) {
    memcpy(grown + oldLength, "<br>", 4);
    memcpy(grown + oldLength + 4, text, length + 1);
  } else {
    memcpy(grown, text, length + 1);
  }
  session.dialogText = grown;
  return true;
}

// The Text command: the value, or the block that follows the line.
bool RunText(SfxSession& session, const ScriptLine& line, const char* cursor) {
  // With "Text=..." the value is appended; a bare "Text" reads the block after it, since cursor
  // already points past this line.
  if (line.hasEquals) return AppendDialogText(session, line.value);
  char* block = ReadScriptBlock(cursor);
  if (block == nullptr) return false;
  const bool appended = AppendDialogText(session, block);
  FreeMemory(block);
  return appended;
}

// The License command: the title, and the block that follows becomes the license text.
bool RunLicense(SfxSession& session, ScriptHost& host, const char* value, const char* cursor) {
  // An empty value keeps the current title. The previous license text is freed, so the last
  // License line in the script wins.
  if (value[0] != 0) host.setLicenseTitle(value);
  FreeMemory(session.licenseText);
  session.licenseText = ReadScriptBlock(cursor);
  return session.licenseText != nullptr;
}

// The Shortcut command, resolved and handed to the host.
bool RunShortcut(char fields[ScriptFieldCount][ScriptLineSize], ScriptHost& host) {
  // Allocation uses nothrow; null reports out of memory, and the pass then returns OutOfMemory.
  std::unique_ptr<ShortcutPlan> plan(new (std::nothrow) ShortcutPlan);
  if (plan == nullptr) return false;
  ResolveShortcut(fields, host, *plan);
  host.createShortcut(*plan);
  return true;
}

// A Setup or Presetup command, resolved; the host gets it only when the run would start it.
bool RunSetup(const SfxSession& session, ScriptHost& host, const char* value, bool presetup) {
  std::unique_ptr<SetupLaunch> launch(new (std::nothrow) SetupLaunch);
  if (launch == nullptr) return false;
  // A command that resolves to nothing to start still returns true: only a memory failure is
  // false.
  if (ResolveSetupCommand(value, presetup, session, host, *launch)) host.runSetup(*launch);
  return true;
}

void RunPath(SfxSession& session, ScriptHost& host, const char* value) {
  char folder[ScriptPathSize];
  // A path too long to resolve leaves scriptPath and the destination as they were.
  if (!ResolvePathValue(value, host, folder, sizeof folder)) return;
  CopyText(session.scriptPath, sizeof session.scriptPath, folder);
  // With SavePath, the host gets folder to change before it becomes the destination; scriptPath
  // keeps what the script wrote.
  if (session.savePath) host.loadSavePath(folder, sizeof folder);
  host.setDestination(folder, session.scriptPath);
}

void RunSilent(SfxSession& session, const char* value) {
  if (session.silentMode == 1) return;  // nothing lowers a silent run
  // A digit sets that mode ("Silent=0" gives 0, "Silent=9" gives 9); an empty or non-digit value
  // gives 2.
  session.silentMode = isdigit(static_cast<unsigned char>(value[0])) ? value[0] - '0' : 2;
}

void RunOverwrite(SfxSession& session, const char* value) {
  // An empty value or '1' overwrites everything, '0' clears both flags, '2' skips existing files,
  // and any other value keeps the current setting.
  switch (value[0]) {
    case 0:
    case '1':
      session.skipExisting = false;
      session.overwriteAll = true;
      break;
    case '0':
      session.skipExisting = false;
      session.overwriteAll = false;
      break;
    case '2':
      session.skipExisting = true;
      session.overwriteAll = false;
      break;
    default:
      break;
  }
}

void RunTempFolder(SfxSession& session, ScriptHost& host, const char* value,
                   char fields[ScriptFieldCount][ScriptLineSize]) {
  char base[ScriptPathSize];
  if (!host.tempFolder(base, sizeof base)) base[0] = 0;
  if (base[0] != 0) AppendSeparator(base, sizeof base, host.separator());
  char folder[ScriptPathSize] = "";
  // The first name not on disk is taken: with base "C:\Temp\" and QizSFX0 present, the folder is
  // C:\Temp\QizSFX1. If all 100000 names exist, the last one formatted is used anyway. An empty
  // base gives a bare relative name.
  for (uint32_t n = 0; n < 100000; ++n) {
    FormatText(folder, sizeof folder, "%s%s%u", base, "QizSFX", n);
    if (!host.pathExists(folder)) break;
  }
  CopyText(session.tempFolder, sizeof session.tempFolder, folder);
  host.setTempDestination(folder);

  // The question is asked only when the line gives one and the run is not silent from the command
  // line. Declining marks a user break and ends the dialog with 1.
  if (value[0] == 0 || session.silentFromCommandLine) return;
  TempQuestion question;
  ResolveTempQuestion(value, fields, question);
  if (!host.askQuestion(question.question, question.title)) {
    session.tempDeclined = true;
    session.runState = RunState::UserBreak;
    host.endDialog(1);
  }
}

// Every line of the script with the command's action for `phase`.
ExitCode RunScriptLines(SfxSession& session, ScriptHost& host, ScriptPhase phase) {
  // Without a script a pass is Ok and does nothing.
  if (session.scriptText == nullptr) return ExitCode::Ok;
  // The line and its fields are large; keep them off the stack of deep callers.
  struct PassBuffers {
    ScriptLine line;
    char fields[ScriptFieldCount][ScriptLineSize];
  };
  std::unique_ptr<PassBuffers> buffers(new (std::nothrow) PassBuffers);
  if (buffers == nullptr) return ExitCode::OutOfMemory;
  ScriptLine& line = buffers->line;
  auto& fields = buffers->fields;

  const char* cursor = session.scriptText;
  while (ReadScriptLine(cursor, line)) {
    const char* field = line.value;
    // Every line's value is split, even for commands that use no fields.
    for (int i = 0; i < ScriptFieldCount; ++i) field = SplitScriptField(field, fields[i], ScriptLineSize);

    const char* value = line.value;
    bool done = true;  // false: out of memory
    switch (FindCommand(line.keyword)) {
      case CommandDelete:
        if (phase == PhaseDelete) {
          char folder[ScriptPathSize];
          host.currentFolder(folder, sizeof folder);
          host.deleteFiles(folder, value);
        }
        break;
      case CommandText:
        if (phase == PhaseDialog) done = RunText(session, line, cursor);
        break;
      case CommandTitle:
        if (phase == PhaseDialog) host.setTitle(value);
        break;
      case CommandPath:
        if (phase == PhaseDialog) RunPath(session, host, value);
        break;
      // Silent and Overwrite are not bound to a phase: every pass applies them again.
      case CommandSilent:
        RunSilent(session, value);
        break;
      case CommandOverwrite:
        RunOverwrite(session, value);
        break;
      case CommandSetup:
        if (phase == PhaseSetup) done = RunSetup(session, host, value, false);
        break;
      case CommandTempMode:
        if (phase == PhaseInit) {
          // TempMode raises only a non-silent run to mode 2; a higher mode stays.
          if (session.silentMode == 0) session.silentMode = 2;
          session.tempMode = true;
        } else if (phase == PhaseTempFolder) {
          RunTempFolder(session, host, value, fields);
        }
        break;
      case CommandLicense:
        if (phase == PhaseLicense) done = RunLicense(session, host, value, cursor);
        break;
      case CommandPresetup:
        if (phase == PhasePresetup) done = RunSetup(session, host, value, true);
        break;
      case CommandShortcut:
        if (phase == PhaseShortcut) done = RunShortcut(fields, host);
        break;
      case CommandSavePath:
        if (phase == PhaseInit) session.savePath = true;
        break;
      case CommandExtSign:
      default:
        break;
    }
    // A memory failure ends the pass at this line; later lines do not run.
    if (!done) return ExitCode::OutOfMemory;
  }
  return ExitCode::Ok;
}

}  // namespace

// Finds the first Setup line and returns only the file-name part of its program. The program is
// the quoted part, or the value up to its first blank after leading blanks. For example,
// Setup="C:\My App\setup.exe" /q gives setup.exe. False when there is no script, no Setup line, no
// memory, or an empty name.
bool SetupProgramName(const SfxSession& session, char* out, size_t size) {
  if (size == 0) return false;
  out[0] = 0;
  if (session.scriptText == nullptr) return false;
  std::unique_ptr<ScriptLine> line(new (std::nothrow) ScriptLine);
  if (line == nullptr) return false;
  const char* cursor = session.scriptText;
  while (ReadScriptLine(cursor, *line)) {
    if (FindCommand(line->keyword) != CommandSetup) continue;
    // The file is the quoted part, or the value up to its first blank.
    const char* start = line->value;
    while (*start == ' ' || *start == '\t') ++start;
    const char end = *start == '"' ? '"' : ' ';
    if (*start == '"') ++start;
    size_t length = 0;
    while (start[length] != 0 && start[length] != end) ++length;
    char file[ScriptLineSize];
    // The size length + 1 limits the copy to the program's own characters, or to the buffer when
    // it is shorter.
    CopyText(file, length + 1 < sizeof file ? length + 1 : sizeof file, start);
    BackslashesTo(file, SystemSeparator());
    CopyText(out, size, FileNamePart(file));
    return out[0] != 0;
  }
  return false;
}

char ScriptHost::separator() { return SystemSeparator(); }

// A leading quote is skipped and a trailing one removed; a value of ScriptPathSize characters or
// more is refused. ".\" makes the rest relative, and a rooted or drive-letter path is kept.
// Anything else goes under the install root: root "C:\Apps" and "Tool" give C:\Apps\Tool, and a
// combination too long gives the root alone.
bool ResolvePathValue(const char* value, ScriptHost& host, char* folder, size_t size) {
  const char* written = value;
  if (*written == '"') ++written;
  if (strlen(written) >= ScriptPathSize) return false;
  // The script writes Windows paths; a machine with another separator gets its own in them.
  const char separator = host.separator();
  char p[ScriptPathSize];
  CopyText(p, sizeof p, written);
  BackslashesTo(p, separator);

  char resolved[ScriptPathSize];
  if (p[0] == '.' && IsSeparator(static_cast<uint8_t>(p[1]))) {
    CopyText(resolved, sizeof resolved, p + 2);
  } else if (IsSeparator(static_cast<uint8_t>(p[0])) || (p[0] != 0 && p[1] == ':')) {
    CopyText(resolved, sizeof resolved, p);
  } else {
    char root[ScriptPathSize];
    if (host.installRoot(root, sizeof root)) {
      if (root[0] != 0) AppendSeparator(root, sizeof root, separator);
      if (strlen(root) + strlen(p) < ScriptPathSize - 1) AppendText(root, sizeof root, p);
      CopyText(resolved, sizeof resolved, root);
    } else {
      CopyText(resolved, sizeof resolved, p);
    }
  }
  const char* lastQuote = FindLastCharDbcs(resolved, '"');
  // Only a quote that is the very last character is removed, found with double-byte characters
  // respected.
  if (lastQuote != nullptr && lastQuote[1] == 0) resolved[lastQuote - resolved] = 0;
  CopyText(folder, size, resolved);
  return true;
}

void ResolveShortcut(char fields[ScriptFieldCount][ScriptLineSize], ScriptHost& host,
                     ShortcutPlan& plan) {
  // Zeroing first leaves arguments and any unset text empty unless a step below fills them.
  memset(&plan, 0, sizeof plan);
  // The first letter of field 1 picks the folder: S the Start menu, P its programs, T startup, and
  // anything else the desktop.
  switch (toupper(static_cast<unsigned char>(fields[0][0]))) {
    case 'S':
      plan.folder = FolderStartMenu;
      break;
    case 'P':
      plan.folder = FolderStartPrograms;
      break;
    case 'T':
      plan.folder = FolderStartup;
      break;
    default:
      plan.folder = FolderDesktop;
      break;
  }

  // Target and arguments from field 2.
  const char* written = fields[1];
  char target[ScriptLineSize];
  if (written[0] == '"') {
    CopyText(target, sizeof target, written + 1);
    // The search starts after the first character, and the arguments are all that follows the
    // closing quote, leading blank included.
    const char* close = target[0] != 0 ? FindCharDbcs(NextChar(target), '"') : nullptr;
    if (close != nullptr) {
      CopyText(plan.arguments, sizeof plan.arguments, close + 1);
      target[close - target] = 0;
    }
  } else {
    CopyText(target, sizeof target, written);
    // Each blank or slash before which an existing path ends moves the split, so the last one
    // wins. For example, "C:\Program Files\app.exe -x" gives the target C:\Program Files\app.exe
    // and the arguments "-x". A slash stays at the front of the arguments.
    if (!host.pathExists(written)) {
      // The last blank or slash before which an existing name ends splits target and arguments.
      size_t split = 0;
      char prefix[ScriptLineSize];
      for (const char* p = written; *p != 0; p = NextChar(p)) {
        if (*p != ' ' && *p != '/') continue;
        const size_t at = static_cast<size_t>(p - written);
        memcpy(prefix, written, at);
        prefix[at] = 0;
        if (at == 0 || !host.pathExists(prefix)) continue;
        split = at;
        const char* arguments = p;
        if (*p == ' ') {
          while (*arguments == ' ') ++arguments;
        }
        CopyText(plan.arguments, sizeof plan.arguments, arguments);
      }
      if (split > 0) target[split] = 0;
    }
  }
  // The script's paths are written for Windows: on a machine with another separator the
  // target, the subfolder and the icon file get its separator.
  const char separator = host.separator();
  BackslashesTo(target, separator);
  host.fullPath(target, plan.target, sizeof plan.target);

  host.specialFolder(plan.folder, plan.linkFolder, sizeof plan.linkFolder);
  AppendSeparator(plan.linkFolder, sizeof plan.linkFolder, separator);
  if (fields[2][0] != 0) {
    char subfolder[ScriptLineSize];
    CopyText(subfolder, sizeof subfolder, fields[2]);
    BackslashesTo(subfolder, separator);
    AppendText(plan.linkFolder, sizeof plan.linkFolder, subfolder);
    // Behind the subfolder as written, even one that ends with a separator itself.
    const char separatorText[2] = {separator, 0};
    AppendText(plan.linkFolder, sizeof plan.linkFolder, separatorText);
  }

  CopyText(plan.linkName, sizeof plan.linkName, plan.linkFolder);
  // The link is named after field 5, or after field 2 when it is empty; ".lnk" is added unless the
  // name already ends with it in any case, so "My App" becomes My App.lnk.
  AppendText(plan.linkName, sizeof plan.linkName, FileNamePart(fields[4][0] != 0 ? fields[4] : fields[1]));
  const char* extension = ExtensionOf(plan.linkName);
  if (extension == nullptr || CompareNoCase(extension, ".lnk") != 0) {
    AppendText(plan.linkName, sizeof plan.linkName, ".lnk");
  }
  CopyText(plan.description, sizeof plan.description, fields[3]);
  CopyText(plan.iconFile, sizeof plan.iconFile, fields[5]);
  BackslashesTo(plan.iconFile, separator);
}

bool ResolveSetupCommand(const char* command, bool presetup, const SfxSession& session,
                         ScriptHost& host, SetupLaunch& launch) {
  // A false result means the host is not asked to start anything.
  if (!PrepareSetupCommand(command, session.commandTail, launch)) return false;
  // The file is named as on Windows and gets the machine's separator; the command, handed to
  // the system whole when the file cannot be started, stays as written.
  BackslashesTo(launch.file, host.separator());
  launch.presetup = presetup;
  launch.tempMode = session.tempMode;
  // A pre-setup program is always waited for, and so is any program in temp mode.
  launch.wait = presetup || session.tempMode;
  if (host.pathExists(launch.file)) {
    char full[MaxPathSize];
    host.fullPath(launch.file, full, sizeof full);
    CopyText(launch.file, sizeof launch.file, full);
    return true;
  }
  // A missing pre-setup program is started only if the name with ".exe" exists; launch.file keeps
  // the name as written.
  if (!presetup) return true;  // the shell may still find it (and show its own error)
  // A pre-setup program that is not there is skipped, with or without its ".exe".
  char withExe[MaxPathSize + 8];
  FormatText(withExe, sizeof withExe, "%s.exe", launch.file);
  return host.pathExists(withExe);
}

void ResolveTempQuestion(const char* value, char fields[ScriptFieldCount][ScriptLineSize],
                         TempQuestion& result) {
  result.question[0] = 0;
  result.title[0] = 0;
  // The form "question@title" applies only when the value has no comma; "Extract now?@Setup" asks
  // "Extract now?" with the title Setup. Otherwise, or when the title after '@' is empty, fields 1
  // and 2 give question and title.
  const char* at = FindCharDbcs(value, '@');
  if (FindCharDbcs(value, ',') == nullptr && at != nullptr) {
    const size_t length = static_cast<size_t>(at - value);
    char question[ScriptLineSize];
    memcpy(question, value, length);
    question[length] = 0;
    UnescapeQuestion(question);
    CopyText(result.question, sizeof result.question, question);
    CopyText(result.title, sizeof result.title, at + 1);
  }
  if (result.title[0] == 0) {
    char question[ScriptLineSize];
    CopyText(question, sizeof question, fields[0]);
    UnescapeQuestion(question);
    CopyText(result.question, sizeof result.question, question);
    CopyText(result.title, sizeof result.title, fields[1]);
  }
}

ExitCode RunScriptPass(SfxSession& session, ScriptHost& host, ScriptPhase phase) {
  // passEnds runs even when the lines stopped on an out-of-memory failure.
  host.passBegins(phase);
  const ExitCode result = RunScriptLines(session, host, phase);
  host.passEnds(phase, session);
  return result;
}

}  // namespace qiz
