/*
 * Implements the shared test fixtures. RecordingInterface logs each prompt as a line in prompts
 * and answers from scripted queues, taking the front entry and falling back to cancel or refusal
 * when a queue is empty. SessionTest resets the session around each test and points its user
 * interface at the recorder. TempFolder makes and removes a unique folder under the build tree.
 */
#include "tests/support/session_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace qiz {

bool RecordingInterface::passwordPrompt(int32_t kind, const char* name, char* password, uint32_t size) {
  prompts.push_back("password " + std::to_string(kind) + " " + name);
  // With no scripted password the prompt answers false and leaves the buffer untouched.
  if (passwords.empty()) return false;
  CopyText(password, size, passwords.front().c_str());
  passwords.erase(passwords.begin());
  return true;
}

int32_t RecordingInterface::nextVolumePrompt(char* volumeName) {
  prompts.push_back(std::string("volume ") + volumeName);
  // Never supplies a next volume: volumeName is left unchanged.
  return 0;
}

int32_t RecordingInterface::replacePrompt(const char* existingName, uint64_t, uint32_t) {
  prompts.push_back(std::string("replace ") + existingName);
  if (replaceAnswers.empty()) return ReplaceCancel;
  int32_t answer = replaceAnswers.front();
  replaceAnswers.erase(replaceAnswers.begin());
  return answer;
}

int32_t RecordingInterface::renamePrompt(char* name) {
  prompts.push_back(std::string("rename ") + name);
  // An empty string is consumed and cancels like an empty queue, so a script can cancel one rename
  // and answer later ones.
  if (newNames.empty() || newNames.front().empty()) {
    if (!newNames.empty()) newNames.erase(newNames.begin());
    return 0;
  }
  // The new name goes back into the caller's buffer, bounded by MaxPathSize.
  CopyText(name, MaxPathSize, newNames.front().c_str());
  newNames.erase(newNames.begin());
  return 1;
}

bool RecordingInterface::retryPrompt(const char* message) {
  prompts.push_back(std::string("retry ") + message);
  if (retries.empty()) return false;
  bool retry = retries.front();
  retries.erase(retries.begin());
  return retry;
}

void RecordingInterface::messageBox(const char* caption, const char* message) {
  prompts.push_back(std::string("box ") + caption + ": " + message);
}

void SessionTest::SetUp() {
  // Resetting first keeps state left by an earlier test out of this one.
  ResetSession();
  LoadLeadByteTable();
  Session().userInterface = &ui;
}

void SessionTest::TearDown() { ResetSession(); }

TempFolder::TempFolder() {
  std::string base = std::string(QIZ_BINARY_DIR) + "/test-tmp";
  std::filesystem::create_directories(base);
  std::string pattern = base + "/t-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  root = buffer.data();
}

TempFolder::~TempFolder() {
  // The error_code overloads keep a failing entry from throwing inside the destructor.
  std::error_code ignored;
  // Read-only files and folders made by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    chmod(it->path().c_str(), it->is_directory(ignored) ? 0755 : 0644);
  }
  std::filesystem::remove_all(root, ignored);
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace qiz
