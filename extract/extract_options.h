// Settings of one extraction run.
#pragma once
#include <cstdint>

#include "extract/output_file.h"
#include "platform/name_list.h"
#include "platform/text.h"

namespace qiz {

struct ExtractOptions {
  ExtractOptions() = default;
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
  // Wipes the password.
  ~ExtractOptions();

  // 'X' extracts with the stored paths; 'T' decodes and checks every selected entry without
  // writing anything (the qiz tool's test command).
  char command = 'X';
  NameList masks;          // which entries are taken
  NameList archiveNames;   // the archives to walk
  char password[MaxPasswordSize] = {};
  char destFolder[MaxPathSize] = {};      // prefixed to every entry name; empty: current folder
  WideChar destFolderW[MaxPathSize] = {};
  bool restoreSecurity = true;
  // A run that fails or is cancelled removes the files and folders it created (the installer).
  bool removeOnFailure = false;
  bool keepBroken = false;
  bool setModifiedTime = true;
  bool setCreatedTime = false;
  bool setAccessedTime = false;
  uint32_t versionSelection = 0;
  // Output bound of an entry whose header leaves its size unknown (see UnknownSizeLimit).
  int64_t maxUnknownSize = UnknownSizeLimit;
};

}  // namespace qiz
