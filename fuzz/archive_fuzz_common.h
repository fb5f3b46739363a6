// The body shared by the whole-archive targets: the input is written as an archive file and the
// extraction command runs over it, in test mode or extracting below the scratch folder.
#pragma once
#include <cstdio>
#include <string>

#include "driver/sfx_session.h"
#include "extract/extractor.h"
#include "fuzz/fuzz_support.h"
#include "platform/error_state.h"
#include "platform/text.h"

namespace qiz {
namespace fuzz {

// command 'T' tests, 'X' extracts into the scratch folder; `password` answers every password
// question (encrypted headers and entries).
inline void RunArchive(const uint8_t* data, size_t size, char command, const char* password) {
  ScratchArea& area = ScratchArea::Get();
  const std::string input = area.root() + "input.qiz";
  if (!WriteWhole(input, data, size)) return;

  static SilentInterface ui;
  ResetSession();
  Session().userInterface = &ui;
  Session().runState = RunState::Running;
  Session().overwriteAll = true;
  BuildLeadByteTable(Session().leadBytes);
  ClearCode();

  ExtractOptions options;
  options.command = command;
  if (password) snprintf(options.password, sizeof options.password, "%s", password);
  options.masks.Append("*", nullptr);
  options.archiveNames.Append(input.c_str(), nullptr);
  if (command == 'X') snprintf(options.destFolder, sizeof options.destFolder, "%s", area.scratch().c_str());
  {
    Extractor extractor;
    extractor.Run(options);
  }
  if (command == 'X') {
    area.checkCanary();
    area.clearScratch();
  }
}

}  // namespace fuzz
}  // namespace qiz
