// The start dialog's sequence, with or without a window: its set-up (script, early passes,
// introduction, license, TempMode), Install (destination folder, the passes around the
// extraction, the summary), Cancel, Browse and the wait after a fatal error. The sequence runs
// the script passes itself; everything it needs from a window or from the rest of the program
// goes through a StartPort. The Windows start dialog, the windowless front end and the `qiz
// script` dry run each implement the port, so all three run this one sequence.
#pragma once
#include <cstddef>
#include <cstdint>

#include "driver/main_sequence.h"
#include "driver/script.h"
#include "driver/setup_actions.h"

namespace qiz {

struct SfxSession;

// The controls of the start dialog whose state the sequence changes.
enum class StartControl : int32_t {
  Install,      // the Install button (Close once errors were summarised)
  Destination,  // the destination folder box
  Browse,       // the folder browser button
  Cancel,       // the Cancel button
};

class StartPort {
 public:
  virtual ~StartPort() = default;

  // Shows the icon and the side bitmap when they are loaded.
  virtual void showIconAndBitmap() = 0;
  // Replaces the text placeholder by a rich-edit control when one can be made.
  virtual void prepareTextArea() = 0;
  virtual void setDestination(const char* folder) = 0;
  virtual void getDestination(char* out, size_t size) = 0;
  // Shows `text` (HTML or plain) in the text area.
  virtual void showText(const char* text) = 0;
  // Runs the license dialog, which runs StartSequence::runLicensePass; false when declined.
  virtual bool runLicenseDialog() = 0;
  virtual void enableControl(StartControl control, bool enable) = 0;
  virtual void setControlText(StartControl control, const char* text) = 0;
  // Clears the text area when `clear`, and gives it the focus.
  virtual void focusTextArea(bool clear) = 0;
  virtual void messageBox(const char* caption, const char* text) = 0;
  virtual void endDialog(int32_t result) = 0;
  // Install now (inside this call) or once the dialog is shown.
  virtual void sendInstall() = 0;
  virtual void postInstall() = 0;
  virtual void showWindow() = 0;
  // Waits for one window message and dispatches it.
  virtual void waitMessage() = 0;
  // The folder browser, opened at `path` (the destination as it stands); true with `path` the
  // chosen folder.
  virtual bool browseForFolder(const char* title, char* path, size_t size) = 0;
  // Whether a person can correct the destination box (an interactive dialog), and giving that
  // box the focus, its text selected, for it.
  virtual bool canEditDestination() const { return false; }
  virtual void focusDestination() {}
  // Asks `question` with Yes and No; true for Yes. Without a window nobody can say No.
  virtual bool confirm(const char* /*question*/) { return true; }
  // Whether the front end ends a clean interactive run on a finish state (a person reads it)
  // instead of closing at once.
  virtual bool showsFinish() const { return false; }
  // The finish state's check box for starting the installed program, labelled `label`, checked;
  // and whether it is checked when Finish is pressed.
  virtual void offerStartProgram(const char* /*label*/) {}
  virtual bool startProgramChosen() { return true; }
  // Gives a button the focus (Enter presses it).
  virtual void focusControl(StartControl /*control*/) {}
  // Whether a folder exists, and the removal of an empty one: the destination folders that a
  // failed or cancelled run made go again.
  virtual bool folderExists(const char* path);
  virtual bool removeEmptyFolder(const char* path);

  // The host of the passes that run on the start dialog.
  virtual ScriptHost& scriptHost() = 0;
  virtual void currentFolder(char* out, size_t size) = 0;
  virtual ScriptRead readScript() = 0;
  virtual void makeFolderPath(const char* path) = 0;
  virtual bool setCurrentFolder(const char* path) = 0;
  virtual void storeSavePath(const char* path) = 0;
  virtual void runExtraction() = 0;
  virtual void removeTempFolder() = 0;
};

// Destination folders made by Install that a failed run removes again, counted from the
// destination upwards: a path is at most MaxPathSize characters, so this many levels are all
// there can be, and the walk up is bounded.
constexpr uint32_t MaxMadeDestinationLevels = 512;

// The introduction shown before the script's own text: a blank and the text of each id 150..155.
void BuildIntroduction(char* out, size_t size);

// The destination for a folder chosen in the folder browser: the chosen folder with the last
// name of the script's Path (the product folder) below it, unless the chosen folder already ends
// in that name or the script has no Path.
void ChosenDestination(const char* chosen, const char* scriptPath, char* out, size_t size);

class StartSequence {
 public:
  StartSequence(SfxSession& session, StartPort& port) : session_(session), port_(port) {}

  void onInit();
  void onInstall();
  void onCancel();
  void onBrowse();
  // The license dialog's set-up: PhaseLicense with the license dialog's host. True when there is
  // a license text to show (session.licenseText, which the caller shows and frees); false when
  // the script has no License, which accepts silently.
  bool runLicensePass(ScriptHost& licenseHost);
  // After a fatal error: keeps the dialog open until the user closes it.
  void fatalStopWait();

 private:
  // Runs one pass; false when it ran out of memory, which ends the run as a fatal error.
  bool runPass(ScriptPhase phase, ScriptHost& host);
  void stopOnFatal(ExitCode code);
  // A destination that cannot be made current, in an interactive dialog: says so and hands the
  // box back to the user. False when nobody can correct it (the run ends instead).
  bool askDestinationAgain(const char* destination);
  void summarise();
  // After a clean interactive run: "Installed N files to FOLDER", Finish, and the check box for
  // the script's Setup program. True when the dialog now waits for Finish.
  bool offerFinish(const char* destination);
  // Finish: the Setup program runs after the dialog unless its check box was cleared.
  void finish();
  // The command line's /D= folder replaces the one the script chose (not in TempMode).
  void applyDestinationOverride();
  // The dialog would wait for a person after the run: an unattended run or a user's cancel
  // ends at once instead.
  bool endsWithoutWaiting() const;
  // How many of the last components of `path` name folders that do not exist yet (at most
  // MaxMadeDestinationLevels).
  uint32_t missingFolderLevels(const char* path);
  // After a failed or cancelled run: leaves the destination for `before` (a current folder cannot
  // be removed everywhere) and removes the `levels` folders Install made, deepest first, while
  // they are empty.
  void removeMadeFolders(const char* destination, uint32_t levels, const char* before);

  SfxSession& session_;
  StartPort& port_;
  bool startOffered_ = false;
};

// A start dialog without a window: the destination lives in the session, message boxes go to
// the session's user interface, a question is answered Yes, and Install (then Close) is pressed
// as soon as the dialog would wait for the user. Derived classes say what the program side does.
class WindowlessPort : public StartPort {
 public:
  explicit WindowlessPort(SfxSession& session);

  // Runs the dialog from its set-up to its end.
  void run();
  // Nobody can read a license without a window: it counts as declined unless overridden.
  virtual bool acceptLicense(const char* licenseText);

  void showIconAndBitmap() override {}
  void prepareTextArea() override {}
  void setDestination(const char* folder) override;
  void getDestination(char* out, size_t size) override;
  void showText(const char* /*text*/) override {}
  bool runLicenseDialog() override;
  void enableControl(StartControl /*control*/, bool /*enable*/) override {}
  void setControlText(StartControl /*control*/, const char* /*text*/) override {}
  void focusTextArea(bool /*clear*/) override {}
  void messageBox(const char* caption, const char* text) override;
  void endDialog(int32_t result) override;
  void sendInstall() override;
  void postInstall() override {}
  void showWindow() override {}
  // Nobody is there to close the dialog: it closes.
  void waitMessage() override;
  bool browseForFolder(const char* /*title*/, char* /*path*/, size_t /*size*/) override { return false; }

  ScriptHost& scriptHost() override { return host_; }
  void currentFolder(char* out, size_t size) override;
  void makeFolderPath(const char* path) override;
  bool setCurrentFolder(const char* path) override;
  void storeSavePath(const char* path) override;
  void removeTempFolder() override;

  bool ended() const { return ended_; }

 protected:
  // The self-extractor's host, whose dialog operations act on this port.
  class Host : public SfxScriptHost {
   public:
    Host(SfxSession& session, WindowlessPort& port) : SfxScriptHost(session), port_(port) {}
    void endDialog(int32_t result) override;

   private:
    WindowlessPort& port_;
  };

  SfxSession& session_;
  StartSequence sequence_;
  Host host_;
  bool ended_ = false;
};

// The main sequence's front end without a window, over a WindowlessPort.
class WindowlessStart : public StartFrontEnd {
 public:
  // Reads the script into the session.
  using ScriptReader = ScriptRead (*)(SfxSession& session);
  // Runs the extraction command on the session's module.
  using Extraction = void (*)(SfxSession& session);

  WindowlessStart(ScriptReader readScript, Extraction runExtraction)
      : readScript_(readScript), runExtraction_(runExtraction) {}
  // The self-extractor's own steps: the script is the comment of the archive in the module
  // file, and the extraction takes every entry of that archive below the destination folder.
  WindowlessStart();

  void prepare(SfxSession& session) override;
  bool runStartDialog(SfxSession& session) override;
  void destroyViews(SfxSession& session) override;
  void releaseResources(SfxSession& session) override;

  // Nobody can read a license without a window: it counts as declined unless overridden.
  virtual bool acceptLicense(const char* licenseText);

 private:
  ScriptReader readScript_;
  Extraction runExtraction_;
};

}  // namespace qiz
