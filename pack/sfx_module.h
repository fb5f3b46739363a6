// The front part of a self-extracting file: the stub image, then an optional messages block
// with the translations of the stub's texts, then (written by the archive writer) the archive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qiz {

// Marker line that starts a messages block.
extern const char MessagesMarker[];
// The stub reads at most this many bytes of the block.
constexpr size_t MessagesBlockLimit = 65536;
// The stub looks for the block only within this many bytes from the start of its file.
constexpr size_t MessagesSearchLimit = 64 * (8192 - 16);

// Appends a messages block to `module` (the stub image). `block` is the translation file: lines
// of "xxxxxxxx="text"" entries; the marker line is added when the file does not start with it.
// The block ends with a zero byte so that the stub never reads archive bytes as entries.
// Returns false with `error` set when the block is too long, contains a zero byte, or would
// start too far into the file for the stub to find it.
bool AppendMessagesBlock(std::vector<uint8_t>& module, const std::vector<uint8_t>& block,
                         std::string* error);

// The stub used by `qiz create --sfx` without a file name: "qizsfx.exe" beside the running tool.
// Empty when the tool's own path cannot be found.
std::string DefaultSfxStub();

}  // namespace qiz
