/*
 * Supports the archive tests: ScratchFolder gives each test its own temporary folder and deletes
 * it afterwards, and RecordingInterface stands in for the front end by collecting log lines and
 * answering replace and rename prompts from queues the test fills. StartSession installs such an
 * interface in the shared session before a run, and ExitCodeNow reads the code that run left
 * there. The remaining helpers read and write whole files as bytes, list the PPM heaps an archive
 * declares, and rewrite a header's check value.
 */
#include "tests/support/archive_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/archive_format.h"
#include "driver/sfx_session.h"
#include "platform/error_state.h"

namespace qiz {
namespace testing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
  // zero-terminated buffer.
  std::string pattern = (fs::temp_directory_path() / "qiz-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  char* made = mkdtemp(buffer.data());
  path_ = std::string(made ? made : buffer.data()) + "/";
}

ScratchFolder::~ScratchFolder() {
  // Errors land in ec and are not reported; the permission walk stops at the first one.
  std::error_code ec;
  // Read-only files and folders made by the tests must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  // remove_all then deletes the folder and everything below it, with any error again swallowed by
  // ec.
  fs::remove_all(path_, ec);
}

void RecordingInterface::logLine(const char* text, bool error) {
  lines.push_back(text);
  if (error) errors.push_back(text);
}

int32_t RecordingInterface::replacePrompt(const char* existingName, uint64_t, uint32_t) {
  // The name is recorded before answering, so a test can check which files were asked about even
  // after its answers run out.
  replaceAsked.push_back(existingName);
  if (replaceAnswers.empty()) return ReplaceCancel;
  int32_t answer = replaceAnswers.front();
  replaceAnswers.erase(replaceAnswers.begin());
  return answer;
}

int32_t RecordingInterface::renamePrompt(char* name) {
  // Returns 0 once the scripted names are used up; otherwise copies the oldest name into the
  // caller's buffer and returns 1.
  if (newNames.empty()) return 0;
  snprintf(name, 1024, "%s", newNames.front().c_str());
  newNames.erase(newNames.begin());
  return 1;
}

bool RecordingInterface::hasError(const std::string& text) const {
  // Matching is by substring, so a test can look for a fragment without the full text.
  for (const std::string& e : errors)
    if (e.find(text) != std::string::npos) return true;
  return false;
}

bool RecordingInterface::hasLine(const std::string& text) const {
  // Searches every line, error lines included, since logLine puts each error into both lists.
  for (const std::string& e : lines)
    if (e.find(text) != std::string::npos) return true;
  return false;
}

std::string RecordingInterface::allLines() const {
  std::string all;
  // Each line is followed by a newline, so the result reads well in a failure message.
  for (const std::string& e : lines) all += e + "\n";
  return all;
}

void StartSession(RecordingInterface& ui) {
  // The session is reset first, then the interface and running state are set, the lead-byte table
  // is loaded, and the exit code is cleared last.
  ResetSession();
  Session().userInterface = &ui;
  Session().runState = RunState::Running;
  LoadLeadByteTable();
  ClearCode(Session());
}

int32_t ExitCodeNow() { return int32_t(CurrentExitCode(Session())); }

// bytes is declared before writer, so it is already constructed when the writer's output is opened
// on it.
MemoryArchive::MemoryArchive(const PackOptions& options) : writer(options, OpenMemoryOutput(bytes)) {}

NewEntry FileEntry(const std::string& name) {
  NewEntry entry;
  entry.name = name;
  // Every entry gets the same fixed modification time.
  entry.modified = MakeTime(2020, 5, 17, 13, 45, 30);
  return entry;
}

TimeStamp MakeTime(int year, int month, int day, int hour, int minute, int second, int remainder) {
  TimeStamp t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.remainder = remainder;
  return t;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text)); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symbolic link still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint32_t> DeclaredPpmHeapsMb(const std::vector<uint8_t>& archive) {
  std::vector<uint32_t> heaps;
  // The walk begins just past the 7-byte marker, which skips anything stored before it.
  const auto marker = std::search(archive.begin(), archive.end(), ArchiveMarker, ArchiveMarker + 7);
  if (marker == archive.end()) return heaps;
  auto get16 = [&](uint64_t i) { return uint32_t(archive[i] | archive[i + 1] << 8); };
  // Each header holds the check value at bytes 0..1, the type at 2, the flags at 3..4 and the
  // header size at 5..6, plus the low 32 bits of the packed size at 7..10 when HasDataSize is set;
  // the loop runs only while those 11 bytes fit.
  for (uint64_t at = uint64_t(marker - archive.begin()) + 7; at + 11 <= archive.size();) {
    const uint8_t type = archive[at + 2];
    const uint32_t flags = get16(at + 3), headSize = get16(at + 5);
    // A header size under 7 could not move the walk forward, so it ends there, as it does at the
    // end block.
    if (headSize < 7 || type == EndBlock) break;
    uint64_t packed = (flags & HasDataSize) ? get16(at + 7) | uint64_t(get16(at + 9)) << 16 : 0;
    // With LargeSizes, bytes 32..35 of a file header hold the high 32 bits of the packed size.
    if (type == FileBlock && (flags & LargeSizes) && at + 36 <= archive.size())
      packed |= uint64_t(get16(at + 32) | get16(at + 34) << 16) << 32;
    const uint64_t data = at + headSize;
    // A PPM block that opens a model: flag bits 0x80 and 0x20, then the heap in MB less one.
    if (type == FileBlock && packed >= 2 && data + 2 <= archive.size() && (archive[data] & 0xA0) == 0xA0)
      heaps.push_back(archive[data + 1] + 1u);
    // The next header starts right after this block's packed data.
    at = data + packed;
  }
  return heaps;
}

void FixHeaderCrc(std::vector<uint8_t>& archive, size_t offset, size_t size) {
  // The check value is stored low byte first in the header's first two bytes.
  uint16_t check = HeaderCheckValue(archive.data() + offset, size);
  archive[offset] = uint8_t(check);
  archive[offset + 1] = uint8_t(check >> 8);
}

}  // namespace testing
}  // namespace qiz
