// Exercises the finishing actions on the real Win32 runtime (run under Wine by
// tests/win/setup_actions.sh): setup programs through the shell with their arguments, command
// tail, environment and waits; remembered folders in the registry; special folders and shell
// links; Delete and the removal of the temporary folder.
//
//   setup_actions_probe WORKFOLDER           runs every check in WORKFOLDER; exit code = failures
//   setup_actions_probe --child GO DONE MS   (used as a setup program) waits up to 20 s for the
//                                            file GO when it is not "-", sleeps MS ms, writes DONE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/setup_services.h"
#include "platform/text.h"

namespace qiz {
namespace {

// Counts failed checks; Check adds to it and main returns it as the exit code, so 0 means every
// check passed.
int failures = 0;

// Prints one "ok" or "FAILED" line per check; a failed check does not stop the run, so the later
// checks still report.
void Check(const char* what, bool ok) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

bool Exists(const std::string& name) { return PathExists(name.c_str(), nullptr); }

// Binary mode keeps the "\r\n" of the batch file as written; an open failure is silent and left
// for the following Exists or ReadFile check to catch.
void WriteFile(const std::string& name, const std::string& text) {
  FILE* file = fopen(name.c_str(), "wb");
  if (file == nullptr) return;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

// A missing file gives an empty string, which then fails the comparison made with it.
std::string ReadFile(const std::string& name) {
  std::string text;
  FILE* file = fopen(name.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  fclose(file);
  return text;
}

// Polls every 50 ms for at most 400 rounds, about 20 seconds.
bool WaitFor(const std::string& name) {
  for (int i = 0; i < 400; ++i) {
    if (Exists(name)) return true;
    PauseMilliseconds(50);
  }
  return false;
}

// The batch file's echo lines leave the space before ">" and a line end in the file, so both are
// stripped before comparing.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Holds until GO exists so the caller can first check that DONE is still absent; after about 20 s
// it goes on anyway, so a caller that wrongly waits is not stuck forever.
int Child(const char* go, const char* done, const char* milliseconds) {
  if (strcmp(go, "-") != 0) {
    for (int i = 0; i < 400 && !Exists(go); ++i) PauseMilliseconds(50);
  }
  PauseMilliseconds(static_cast<uint32_t>(atoi(milliseconds)));
  WriteFile(done, "done");
  return 0;
}

void CheckPrograms(const std::string& work, const std::string& self) {
  SfxSession& session = Session();
  SfxScriptHost host(session);

  // A pre-setup batch file: waited for, with the script's arguments and the command tail, and
  // with "sfxname" inherited.
  WriteFile(work + "\\pre.bat", "@echo %* > \"" + work + "\\args.txt\"\r\n@echo %sfxname% > \"" + work +
                                    "\\sfxname.txt\"\r\n");
  SetEnvironmentValue("sfxname", "C:\\downloads\\tool.exe");
  CopyText(session.commandTail, sizeof session.commandTail, " /S");
  RunSetupCommand(session, host, "pre.bat one \"two words\"", true);
  Check("pre-setup batch file was waited for", Exists(work + "\\args.txt"));
  // The script's own arguments must come first, quotes kept, followed by the command tail " /S".
  Check("pre-setup arguments and command tail", Trimmed(ReadFile(work + "\\args.txt")) == "one \"two words\" /S");
  Check("sfxname reaches the program", Trimmed(ReadFile(work + "\\sfxname.txt")) == "C:\\downloads\\tool.exe");
  // Clears the tail so the setup programs started below get no extra arguments.
  session.commandTail[0] = 0;

  // A setup program of a normal run is not waited for.
  const std::string go = work + "\\go";
  const std::string done = work + "\\done";
  std::string command = "\"" + self + "\" --child \"" + go + "\" \"" + done + "\" 0";
  RunSetupCommand(session, host, command.c_str(), false);
  // DONE cannot exist yet because the child waits for GO, written only after this check; had the
  // call waited, the child would have written DONE after its 20 s wait and this check would fail.
  Check("setup program of a normal run returns at once", !Exists(done));
  WriteFile(go, "");
  Check("setup program of a normal run ran", WaitFor(done));

  // In a TempMode run it is waited for.
  const std::string waited = work + "\\waited";
  session.tempMode = true;
  // "-" skips the GO wait; with the 300 ms sleep, WAITED exists on return only if the call waited
  // for the child.
  command = "\"" + self + "\" --child - \"" + waited + "\" 300";
  RunSetupCommand(session, host, command.c_str(), false);
  Check("setup program of a TempMode run was waited for", Exists(waited));
  session.tempMode = false;
}

void CheckRememberedPaths() {
  SfxSession& session = Session();
  session.savePath = true;
  CopyText(session.scriptPath, sizeof session.scriptPath, "C:\\Program Files\\Probe Tool");
  StoreSavePath(session, "D:\\Chosen");
  char folder[MaxPathSize] = "C:\\Program Files\\Probe Tool";
  LoadSavePath(session, folder, sizeof folder);
  Check("remembered folder read back from the registry", strcmp(folder, "D:\\Chosen") == 0);
  // Loading for a folder that was never stored must leave the buffer as it was.
  char other[MaxPathSize] = "C:\\Never Stored";
  LoadSavePath(session, other, sizeof other);
  Check("unknown Path keeps its folder", strcmp(other, "C:\\Never Stored") == 0);
  session.savePath = false;
}

void CheckShortcuts(const std::string& work) {
  char desktop[MaxPathSize];
  GetSpecialFolderPath(desktop, sizeof desktop, FolderDesktop);
  Check("desktop folder resolves", desktop[0] != 0);

  ShortcutPlan plan = {};
  CopyText(plan.target, sizeof plan.target, (work + "\\tool.exe").c_str());
  CopyText(plan.arguments, sizeof plan.arguments, "-v");
  CopyText(plan.linkFolder, sizeof plan.linkFolder, (work + "\\links\\Group\\").c_str());
  CopyText(plan.linkName, sizeof plan.linkName, (work + "\\links\\Group\\Tool.lnk").c_str());
  CopyText(plan.description, sizeof plan.description, "Probe tool");
  Check("shell link saved", CreateScriptShortcut(plan));
  Check("shell link file exists", Exists(work + "\\links\\Group\\Tool.lnk"));
}

void CheckRemoval(const std::string& work) {
  SfxSession& session = Session();
  const std::string dest = work + "\\dest";
  MakeFolderPath((dest + "\\sub.tmp\\").c_str(), nullptr, false);
  WriteFile(dest + "\\a.tmp", "x");
  WriteFile(dest + "\\keep.txt", "x");
  WriteFile(dest + "\\sub.tmp\\inner.txt", "x");
  WriteFile(work + "\\outside.tmp", "x");
  // A pattern that climbs out of the destination with ".." must leave outside.tmp in the parent
  // folder alone.
  DeleteScriptMatches(dest.c_str(), "..\\outside.tmp");
  Check("Delete does not leave the destination", Exists(work + "\\outside.tmp"));
  // "*.tmp" matches both the file a.tmp and the folder sub.tmp with its content, while keep.txt
  // must survive.
  DeleteScriptMatches(dest.c_str(), "*.tmp");
  Check("Delete removes matching files and folders",
        !Exists(dest + "\\a.tmp") && !Exists(dest + "\\sub.tmp") && Exists(dest + "\\keep.txt"));

  const std::string temp = work + "\\qizSFX0";
  MakeFolderPath((temp + "\\").c_str(), nullptr, false);
  WriteFile(temp + "\\file.txt", "x");
  CopyText(session.tempFolder, sizeof session.tempFolder, temp.c_str());
  session.tempMode = true;
  // The current folder is put inside the temporary folder first, and the check still expects the
  // folder to be gone after removal.
  SetCurrentFolder(temp.c_str(), nullptr);
  RemoveTempFolder(session);
  Check("temporary folder removed", !Exists(temp));

  // This folder is not session.tempFolder, so it must stay even while it is the current folder.
  const std::string other = work + "\\QizSFX1";
  MakeFolderPath((other + "\\").c_str(), nullptr, false);
  SetCurrentFolder(other.c_str(), nullptr);
  RemoveTempFolder(session);
  Check("another QizSFX folder is left alone", Exists(other));
  // Leaves the removed or kept folders so WORKFOLDER is current again.
  SetCurrentFolder(work.c_str(), nullptr);
  session.tempMode = false;
}

}  // namespace
}  // namespace qiz

int main(int argc, char** argv) {
  using namespace qiz;
  // CheckPrograms starts this same program in this five-argument form as its setup program.
  if (argc == 5 && strcmp(argv[1], "--child") == 0) return Child(argv[2], argv[3], argv[4]);
  if (argc != 2) {
    fprintf(stderr, "usage: setup_actions_probe WORKFOLDER\n");
    // 100 tells a usage or setup error apart from a failure count, which the fifteen checks here
    // cannot reach.
    return 100;
  }
  const std::string work = argv[1];
  char self[MaxPathSize];
  // This program's own path, used by CheckPrograms to start it as the child.
  GetModulePath(self, sizeof self);
  if (!SetCurrentFolder(work.c_str(), nullptr)) {
    fprintf(stderr, "cannot enter %s\n", work.c_str());
    return 100;
  }
  // Each check turns the session fields it set back off before returning, so the later checks see
  // tempMode and savePath false.
  CheckPrograms(work, self);
  CheckRememberedPaths();
  CheckShortcuts(work);
  CheckRemoval(work);
  printf("%d failure(s)\n", failures);
  return failures;
}
