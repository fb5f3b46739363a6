// The one process-wide record of a run. Every layer reaches it through Session(); it also holds
// the error state, the message table, the lead-byte table and the installed user interface.
#pragma once
#include <cstdint>

#include "platform/error_state.h"
#include "platform/text.h"
#include "ui/message_table.h"

namespace qiz {

class UserInterface;
class HtmlView;

enum class RunState : int32_t {
  Running = 0,
  UserBreak = 1,
  Closing = 2,
};

// Window, icon and bitmap handles are opaque here; the Windows user interface casts them.
using WindowHandle = void*;

struct SfxSession {
  char modulePath[MaxPathSize];
  char commandTail[MaxPathSize];
  int32_t silentMode;  // 0 interactive, 1 silent, 2 unattended with visible dialog
  bool silentFromCommandLine;
  RunState runState;
  int32_t errorCount;
  bool extracting;
  bool closeMode;
  bool fatalStop;
  bool tempMode;
  bool tempDeclined;
  bool savePath;
  bool skipExisting;
  bool overwriteAll;
  char password[MaxPasswordSize];
  char* scriptText;  // owned, zero-terminated
  int32_t scriptLength;
  char* dialogText;  // owned or null
  char* licenseText;  // owned or null
  char scriptPath[MaxPathSize];
  char destination[MaxPathSize];  // the destination folder while no start dialog holds it
  char tempFolder[MaxPathSize];  // the TempMode folder this run chose; only it may be removed
  WindowHandle startDialog;
  WindowHandle messageOwner;
  bool logStarted;
  void* icon;
  void* bitmap;
  HtmlView* startView;  // the two HTML views while the start dialog runs, else null
  HtmlView* licenseView;
  ErrorState errorState;
  MessageTable messages;
  LeadByteTable leadBytes;
  UserInterface* userInterface;  // not owned; null: lines are lost, prompts cancel
};

extern SfxSession theSession;
inline SfxSession& Session() { return theSession; }

// Frees the owned texts and the message table and zeroes the record (for tests and tools that
// run several times in one process). The user interface is not destroyed.
void ResetSession();

}  // namespace qiz
