// The actions the script and the end of the run hand to the system: starting setup programs and
// waiting for them, deleting files named by the script, removing the temporary folder,
// remembering the chosen destination folder and creating shortcuts. SfxScriptHost connects the
// script passes to these actions and to the platform.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/script.h"

namespace qiz {

struct SfxSession;

// Commands this long or longer are not run.
constexpr size_t SetupCommandLimit = 1014;

// Appends the command tail and splits file and parameters: a quoted file runs up to its closing
// quote, otherwise up to the first blank; a "/" directly behind a character starts the
// parameters without cutting the file. False when the command is too long to run. Only the
// split is filled in; ResolveSetupCommand (script.h) does the rest.
bool PrepareSetupCommand(const char* command, const char* commandTail, SetupLaunch& launch);

// The pause after starting `file`: none for ".exe" files; otherwise 7000 ms for the setup
// program of a TempMode run, 200 ms for a pre-setup program and 1000 ms for a setup program, so
// that a document viewer has opened the file before the folder goes away or extraction begins.
uint32_t SetupPauseMilliseconds(const char* file, bool presetup, bool tempMode);

// The value name under which the folder for `scriptPath` is remembered (":", "\\" and "/"
// become "%").
void SavePathValueName(const char* scriptPath, char* out, size_t outSize);

// Whether `value` may be used as a Delete mask below the destination folder: a relative name
// that does not climb out with "..", names no drive, root or server, and passes through no link.
bool IsSafeDeleteValue(const char* folder, const char* value);

// The self-extractor's script host. Dialog operations without a window keep the destination in
// the session; the Windows start dialog derives from it to show them.
class SfxScriptHost : public ScriptHost {
 public:
  explicit SfxScriptHost(SfxSession& session) : session_(session) {}

  void currentFolder(char* out, size_t size) override;
  bool pathExists(const char* path) override;
  void fullPath(const char* name, char* out, size_t size) override;
  bool installRoot(char* out, size_t size) override;
  bool tempFolder(char* out, size_t size) override;
  void specialFolder(int32_t folder, char* out, size_t size) override;
  void loadSavePath(char* folder, size_t size) override;

  void setTitle(const char* title) override;
  void setDestination(const char* folder, const char* scriptPath) override;
  void setTempDestination(const char* folder) override;
  void setLicenseTitle(const char* title) override;
  // Without a window there is nobody to ask: the question counts as answered Yes.
  bool askQuestion(const char* question, const char* title) override;
  void endDialog(int32_t result) override;

  void deleteFiles(const char* folder, const char* value) override;
  void runSetup(const SetupLaunch& launch) override;
  void createShortcut(const ShortcutPlan& plan) override;

  // The setup program could not be started: logged, exit code SetupFailed, a box when someone
  // is there (a pre-setup program is not reported).
  virtual void setupNotStarted(const SetupLaunch& launch);
  // The waited-for setup program ended with `exitCode`, which becomes the run's when it has no
  // error of its own.
  virtual void setupEnded(const SetupLaunch& launch, uint32_t exitCode);

  // The start dialog is hidden while a waited-for program runs. Without a window: nothing.
  virtual bool hideDialogForWait() { return false; }
  virtual void showDialogAfterWait() {}

  bool dialogEnded() const { return dialogEnded_; }

 protected:
  SfxSession& session_;
  bool dialogEnded_ = false;
};

// Starts a resolved launch, waits for it when launch.wait says so (the dialog hidden meanwhile)
// and pauses after documents. A program that cannot be started, and the exit code of one waited
// for, are handed to the host.
void StartSetupLaunch(SfxScriptHost& host, const SetupLaunch& launch);

// Resolves a Setup (presetup false) or Presetup command with the session's command tail and
// starts it as StartSetupLaunch does. OutOfMemory when there was no memory for the launch.
ExitCode RunSetupCommand(SfxSession& session, SfxScriptHost& host, const char* command, bool presetup);

// Deletes what `value` matches below `folder` (the destination). Folders go with their contents
// unless the destination is a drive root and the value has wildcards, which stops the command.
// A file that cannot be deleted is renamed to "name.N.tmp" and left for deletion at restart.
void DeleteScriptMatches(const char* folder, const char* value);

// Removes the current folder when it is the temporary folder this run made (session.tempFolder,
// named "QizSFX"...), unless the TempMode question was declined.
void RemoveTempFolder(SfxSession& session);

// Remembers `folder` for the script's Path when SavePath is in force.
void StoreSavePath(SfxSession& session, const char* folder);
// Replaces `folder` by the one remembered for it when SavePath is in force.
void LoadSavePath(SfxSession& session, char* folder, size_t size);

// Creates the folders on the way to the link and the link itself. True when it was saved.
bool CreateScriptShortcut(const ShortcutPlan& plan);

}  // namespace qiz
