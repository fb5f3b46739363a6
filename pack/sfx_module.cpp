/*
 * Prepares what follows the stub image in a self-extracting file: it appends a translation block,
 * checked against the limits the stub reads by, and finds the default stub beside the running
 * tool.
 */
#include "pack/sfx_module.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"
#include "platform/text.h"

namespace qiz {

const char MessagesMarker[] = "***messages***";

namespace {

// The stub recognises a block by the first 13 bytes of the marker.
constexpr size_t MarkerTestLength = 13;

}  // namespace

bool AppendMessagesBlock(std::vector<uint8_t>& module, const std::vector<uint8_t>& block,
                         std::string* error) {
  std::vector<uint8_t> text;
  // A file that already starts with the marker is taken as it is; otherwise the 16-byte marker
  // line is put in front.
  const bool hasMarker = block.size() >= MarkerTestLength &&
                         memcmp(block.data(), MessagesMarker, MarkerTestLength) == 0;
  if (!hasMarker) {
    const char* line = "***messages***\r\n";
    text.insert(text.end(), line, line + strlen(line));
  }
  text.insert(text.end(), block.begin(), block.end());
  if (std::find(text.begin(), text.end(), 0) != text.end()) {
    *error = "the messages file contains a zero byte";
    return false;
  }
  // The limit counts any added marker line but not the closing zero: a 65530-byte file without the
  // marker grows to 65546 bytes and is refused.
  if (text.size() > MessagesBlockLimit) {
    *error = "the messages block is longer than " + std::to_string(MessagesBlockLimit) + " bytes";
    return false;
  }
  // The block starts where the module ends, so that offset must lie below the 523264 bytes the
  // stub searches.
  if (module.size() >= MessagesSearchLimit) {
    *error = "the self-extractor module is too large for a messages block behind it";
    return false;
  }
  module.insert(module.end(), text.begin(), text.end());
  module.push_back(0);
  return true;
}

std::string DefaultSfxStub() {
  char path[MaxPathSize];
  if (!GetModulePath(path, sizeof path)) return std::string();
  std::string stub = path;
  size_t slash = stub.find_last_of("/\\");
  // A path without any separator gives the bare file name.
  stub = slash == std::string::npos ? std::string() : stub.substr(0, slash + 1);
  return stub + "qizsfx.exe";
}

}  // namespace qiz
