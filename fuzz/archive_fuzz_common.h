// The body shared by the whole-archive targets: the input is written as an archive file and the
// extraction command runs over it, in test mode or extracting below the scratch folder.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/extractor.h"
#include "fuzz/fuzz_support.h"
#include "platform/error_state.h"
#include "platform/run_context.h"
#include "platform/text.h"

namespace qiz {
namespace fuzz {

// The run of the fuzz targets: set back before every input by BeginRun.
inline RunContext& FuzzRun() {
  static RunContext run{};
  return run;
}

// One extractor for the whole process, set back before every input to what a new one holds. A
// new extractor allocates and clears its 4 MB window, and under the address sanitizer that was
// most of the time of an input (each large block is mapped, its shadow written, and unmapped
// again); the qiz tool likewise walks several archives with one extractor. The decoder keeps its
// window and PPM heap across inputs, as it does between those archives.
inline Extractor& RecycledExtractor() {
  static Extractor* extractor = new Extractor(FuzzRun());
  Extractor& e = *extractor;
  e.dataIo.reset();
  if (!e.unpacker.init()) abort();
  memset(e.password, 0, sizeof e.password);
  e.passwordGiven = false;
  e.passwordDeclined = false;
  e.extractedCount = 0;
  e.matchedCount = 0;
  e.everyMatchExact = true;
  e.lastEntryWritten = false;
  e.authenticitySeen = false;
  return e;
}

// A fresh run for one input: prompts that decline, existing files overwritten, nothing
// carried over from the previous input.
inline void BeginRun() {
  static SilentInterface ui;
  RunContext& run = FuzzRun();
  run = RunContext();
  run.userInterface = &ui;
  run.overwriteAll = true;
  LoadLeadByteTable();
}

// command 'T' tests, 'X' extracts into the scratch folder; `password` answers every password
// question (encrypted headers and entries).
inline void RunArchive(const uint8_t* data, size_t size, char command, const char* password) {
  ScratchArea& area = ScratchArea::Get();
  const std::string input = area.root() + "input.qiz";
  if (!WriteWhole(input, data, size)) return;

  BeginRun();

  ExtractOptions options;
  options.command = command;
  if (password) snprintf(options.password, sizeof options.password, "%s", password);
  options.masks.Append("*", nullptr);
  options.archiveNames.Append(input.c_str(), nullptr);
  if (command == 'X') snprintf(options.destFolder, sizeof options.destFolder, "%s", area.scratch().c_str());
  RecycledExtractor().Run(options);
  if (command == 'X') {
    area.checkCanary();
    area.clearScratch();
  }
}

}  // namespace fuzz
}  // namespace qiz
