// The start dialog's run without a window: its set-up (script, early passes, license, TempMode)
// and its Install step (destination folder, the passes around the extraction, the summary). The
// Windows start dialog runs the same steps from its window procedure; this front end lets the
// self-extractor run, and be tested, where there is no window.
#pragma once
#include <cstdint>

#include "driver/main_sequence.h"
#include "driver/setup_actions.h"

namespace qiz {

struct SfxSession;

class WindowlessStart : public StartFrontEnd {
 public:
  // Reads the script into the session (false when there is none).
  using ScriptReader = bool (*)(SfxSession& session);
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
  void install(SfxSession& session, SfxScriptHost& host);

  ScriptReader readScript_;
  Extraction runExtraction_;
};

}  // namespace qiz
