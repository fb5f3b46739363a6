// Shared test helpers: a clean session per test and a user interface that records what it is
// asked and answers from a script.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_session.h"
#include "platform/user_interface.h"

namespace qiz {

// Records log lines and prompts; answers prompts from its fields.
class RecordingInterface : public UserInterface {
 public:
  void logLine(const char* text, bool error) override { lines.push_back((error ? "E:" : "I:") + std::string(text)); }
  void showProgress(uint32_t percent) override { progress.push_back(percent); }
  void pumpMessage() override { pumps++; }
  bool passwordPrompt(int32_t kind, const char* name, char* password, uint32_t size) override;
  int32_t nextVolumePrompt(char* volumeName) override;
  int32_t replacePrompt(const char* existingName, uint64_t newSize, uint32_t newDosTime) override;
  int32_t renamePrompt(char* name) override;
  bool retryPrompt(const char* message) override;
  void messageBox(const char* caption, const char* message) override;
  void fatalStopWait() override { fatalWaits++; }

  std::vector<std::string> lines;
  std::vector<uint32_t> progress;
  std::vector<std::string> prompts;  // one entry per prompt shown
  int pumps = 0;
  int fatalWaits = 0;
  // Scripted answers, taken from the front; when empty: cancel.
  std::vector<std::string> passwords;
  std::vector<int32_t> replaceAnswers;
  std::vector<std::string> newNames;  // "" cancels the rename prompt
  std::vector<bool> retries;
};

// Resets the session before and after each test and installs a RecordingInterface.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  RecordingInterface ui;
};

// A fresh, empty folder below the build folder for one test; removed with its content at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  std::string path(const std::string& name = "") const { return name.empty() ? root : root + "/" + name; }

 private:
  std::string root;
};

// Writes bytes to a file (test set-up, outside the code under test).
void WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace qiz
