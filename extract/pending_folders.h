// The attributes, modification time and security descriptor of the folders an extraction made
// or updated, held back until the run has written everything: writing into a folder moves its
// modification time, and a folder whose descriptor denies writing would refuse its contents.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dyn_array.h"
#include "platform/text.h"
#include "platform/times.h"

namespace qiz {

struct RunContext;

class PendingFolders {
 public:
  // What the names, records and descriptors may take together by default. A folder met beyond
  // the budget gets its settings at once, as if nothing were written into it afterwards.
  static constexpr size_t DefaultBudget = size_t(64) << 20;

  // Out of memory, and a descriptor the system refuses, are reported to `run`.
  explicit PendingFolders(RunContext& run, size_t budget = DefaultBudget) : run_(run), budget_(budget) {}
  PendingFolders(const PendingFolders&) = delete;
  PendingFolders& operator=(const PendingFolders&) = delete;

  // Notes a folder the run made or updated (nameW may be null). False when the budget is
  // spent: nothing is noted and the caller sets the folder's settings itself.
  bool add(const char* name, const WideChar* nameW, const TimeStamp& modified, uint32_t attributes);
  // Gives the folder noted last its security descriptor. False when the budget is spent or no
  // folder is noted: the caller sets the descriptor itself.
  bool setSecurity(const uint8_t* descriptor, size_t size);
  // Sets what was noted on every noted path that is still a folder, the deepest first (a parent
  // folder that denies access would otherwise refuse the settings of those inside it), in the
  // order attributes, time, descriptor; then forgets everything. Folders noted twice get the
  // later settings.
  // With `unfinished` (the path of an entry whose writing was cut short), the folders holding
  // it are left out: their contents are not complete.
  void applyAll(const char* unfinished = nullptr);
  // Forgets everything without setting it.
  void clear();
  uint32_t count() const { return folders_.count; }

 private:
  static constexpr uint32_t None = UINT32_MAX;
  struct Folder {
    uint32_t nameAt;      // in names_, zero-terminated
    uint32_t nameLength;  // ANSI bytes: a folder's name is longer than its parent's
    uint32_t nameWAt;     // in namesW_, zero-terminated; None: no wide name
    uint32_t securityAt;  // in security_; None: no descriptor
    uint32_t securitySize;
    uint32_t attributes;
    TimeStamp modified;
  };
  size_t memoryUsed() const;
  // Whether `adding` more bytes fit the budget, counting what the arrays may grow by.
  bool fits(size_t adding) const;

  RunContext& run_;
  size_t budget_;

  DynArray<Folder> folders_;
  DynArray<char> names_;
  DynArray<WideChar> namesW_;
  DynArray<uint8_t> security_;
};

}  // namespace qiz
