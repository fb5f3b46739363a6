// Helpers for tests that make archives with the writer and extract them: a scratch folder per
// test, a recording front end, and small file utilities.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/sfx_session.h"
#include "pack/archive_writer.h"
#include "platform/user_interface.h"

namespace qiz {
namespace testing {

// A fresh empty folder below the system's temporary folder, removed with everything in it when
// the object goes away. path() ends with '/'.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Records log lines and answers prompts from a script.
class RecordingInterface : public UserInterface {
 public:
  void logLine(const char* text, bool error) override;
  void showProgress(uint32_t) override {}
  void pumpMessage() override {}
  bool passwordPrompt(int32_t, const char*, char*, uint32_t) override { return false; }
  int32_t nextVolumePrompt(char*) override { return 0; }
  int32_t replacePrompt(const char* existingName, uint64_t, uint32_t) override;
  int32_t renamePrompt(char* name) override;
  bool retryPrompt(const char*) override { return false; }
  void messageBox(const char*, const char*) override {}
  void fatalStopWait() override {}

  // True when some error line contains `text`.
  bool hasError(const std::string& text) const;
  bool hasLine(const std::string& text) const;
  std::string allLines() const;

  std::vector<std::string> lines, errors;
  std::vector<int32_t> replaceAnswers;  // answers given in order; ReplaceCancel when used up
  std::vector<std::string> replaceAsked;
  std::vector<std::string> newNames;    // answers of the rename prompt
};

// Resets the session, installs `ui` and clears the exit code.
void StartSession(RecordingInterface& ui);
int32_t ExitCodeNow();

// A writer into memory with default options (store, new numbering).
struct MemoryArchive {
  explicit MemoryArchive(const PackOptions& options = PackOptions());
  std::vector<uint8_t> bytes;
  ArchiveWriter writer;
};

NewEntry FileEntry(const std::string& name);
TimeStamp MakeTime(int year, int month, int day, int hour, int minute, int second, int remainder = 0);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFile(const std::string& path);
bool Exists(const std::string& path);
std::vector<uint8_t> Bytes(const std::string& text);

// The PPM model heaps, in MB, that the file entries of an archive (unencrypted, one volume,
// after any module) declare in the first block of their packed data, in entry order; entries
// whose data does not open a model are left out.
std::vector<uint32_t> DeclaredPpmHeapsMb(const std::vector<uint8_t>& archive);

// Patches a header in `archive` at `offset` and recomputes its check value over `size` bytes.
void FixHeaderCrc(std::vector<uint8_t>& archive, size_t offset, size_t size);

}  // namespace testing
}  // namespace qiz
