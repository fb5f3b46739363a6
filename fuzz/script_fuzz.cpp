// The installer script: the line reader, fields, blocks and every pass in run order, once with
// the self-extractor's host pointed at a scratch folder (Delete removes files there, shortcuts
// are made there) and once through the dry run. No program is started: setup commands are only
// resolved into file and parameters. Anything changed beside the scratch folder is a finding.
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/script.h"
#include "driver/script_report.h"
#include "driver/setup_actions.h"
#include "driver/sfx_session.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qiz {
namespace {

class ScratchHost final : public SfxScriptHost {
 public:
  ScratchHost(SfxSession& session, const std::string& scratch) : SfxScriptHost(session), scratch_(scratch) {}

  void currentFolder(char* out, size_t size) override { CopyText(out, size, scratch_.c_str()); }
  bool installRoot(char* out, size_t size) override {
    CopyText(out, size, (scratch_ + "programs").c_str());
    return true;
  }
  bool tempFolder(char* out, size_t size) override {
    CopyText(out, size, (scratch_ + "temp/").c_str());
    return true;
  }
  void specialFolder(int32_t, char* out, size_t size) override {
    CopyText(out, size, (scratch_ + "menu").c_str());
  }
  void loadSavePath(char*, size_t) override {}

  void deleteFiles(const char* folder, const char* value) override {
    // The scratch folder is the current folder of this run; anything else is not ours to empty.
    if (strcmp(folder, scratch_.c_str()) == 0) DeleteScriptMatches(folder, value);
  }
  // The launch is resolved by the pass; nothing is started here.
  void runSetup(const SetupLaunch&) override {}
  void createShortcut(const ShortcutPlan& plan) override {
    // Links go below the scratch folder's "menu" folder; a subfolder that climbs out is the
    // script author's business on a real machine, not something to try here.
    const std::string menu = scratch_ + "menu";
    if (strncmp(plan.linkName, menu.c_str(), menu.size()) != 0 || strstr(plan.linkName, "..")) return;
    CreateScriptShortcut(plan);
  }

 private:
  std::string scratch_;
};

}  // namespace
}  // namespace qiz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qiz;
  fuzz::ScratchArea& area = fuzz::ScratchArea::Get();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the script ends at its first zero byte, as the comment reader makes it

  // Something for Delete to find.
  fuzz::WriteWhole(area.scratch() + "a.txt", data, size < 16 ? size : 16);
  mkdir((area.scratch() + "sub").c_str(), 0700);
  fuzz::WriteWhole(area.scratch() + "sub/b.txt", data, 0);

  ResetSession();
  static fuzz::SilentInterface ui;
  SfxSession& session = Session();
  session.userInterface = &ui;
  session.runState = RunState::Running;
  LoadLeadByteTable();
  session.scriptText = static_cast<char*>(AllocMemory(text.size() + 1));
  if (session.scriptText == nullptr) return 0;
  memcpy(session.scriptText, text.c_str(), text.size() + 1);
  {
    ScratchHost host(session, area.scratch());
    for (ScriptPhase phase : {PhaseInit, PhaseDialog, PhaseLicense, PhaseTempFolder, PhasePresetup,
                              PhaseDelete, PhaseShortcut, PhaseSetup})
      RunScriptPass(session, host, phase);
  }
  ResetSession();

  RecordingScriptHost recorder(area.scratch().c_str(), "");
  ScriptReport report = RunScriptDryRun(text.c_str(), recorder, ScriptDryRunOptions());
  FormatScriptReport(report);
  FormatScriptReportJson(report);

  area.checkCanary();
  area.clearScratch();
  return 0;
}
