// The user interface on a text console: log lines on standard output (errors on standard
// error), prompts on the terminal when standard input is one, otherwise answered by options.
#pragma once
#include <cstdint>

#include "platform/text.h"
#include "platform/user_interface.h"
#include "ui/shown_text.h"

namespace qiz {

struct ConsoleOptions {
  const char* password = nullptr;  // answer to password prompts; null: ask or cancel
  int32_t replaceAnswer = ReplaceNo;  // answer to replace prompts when not asking
  bool interactive = true;  // ask on the terminal when standard input is one
  bool quiet = false;  // plain lines are not shown (errors still are)
};

class ConsoleInterface : public UserInterface {
 public:
  explicit ConsoleInterface(const ConsoleOptions& options);
  void logLine(const char* text, bool error) override;
  void showProgress(uint32_t percent) override;
  void pumpMessage() override;
  bool passwordPrompt(int32_t kind, const char* displayName, char* password, uint32_t passwordSize) override;
  int32_t nextVolumePrompt(char* volumeName) override;
  int32_t replacePrompt(const char* existingName, uint64_t newSize, uint32_t newDosTime) override;
  int32_t renamePrompt(char* name) override;
  bool retryPrompt(const char* message) override;
  void messageBox(const char* caption, const char* message) override;
  void fatalStopWait() override;

 protected:
  // Whether prompts are shown: interactive and standard input is a terminal.
  bool asking() const;

 private:
  ConsoleOptions options;
};

}  // namespace qiz
