#include "extract/pending_folders.h"

#include <cstdlib>
#include <cstring>

#include "extract/service_data.h"
#include "platform/error_state.h"
#include "platform/paths.h"

namespace qiz {

size_t PendingFolders::memoryUsed() const {
  return size_t(folders_.capacity) * sizeof(Folder) + names_.capacity + size_t(namesW_.capacity) * sizeof(WideChar) +
         security_.capacity;
}

bool PendingFolders::fits(size_t adding) const {
  // A full array grows by a quarter of its capacity and 32 items.
  const size_t used = memoryUsed();
  return adding <= budget_ && used + used / 4 + 32 * sizeof(Folder) <= budget_ - adding;
}

bool PendingFolders::add(const char* name, const WideChar* nameW, const TimeStamp& modified, uint32_t attributes) {
  const size_t length = strlen(name);
  const size_t lengthW = nameW != nullptr ? WideLength(nameW) : 0;
  if (!fits(sizeof(Folder) + length + 1 + (lengthW + 1) * sizeof(WideChar))) return false;

  Folder folder;
  folder.nameAt = names_.count;
  folder.nameLength = uint32_t(length);
  if (!names_.Add(uint32_t(length + 1))) return ReportOutOfMemory(run_), false;
  memcpy(names_.data() + folder.nameAt, name, length + 1);
  folder.nameWAt = None;
  if (lengthW != 0) {
    folder.nameWAt = namesW_.count;
    if (!namesW_.Add(uint32_t(lengthW + 1))) return ReportOutOfMemory(run_), false;
    memcpy(namesW_.data() + folder.nameWAt, nameW, (lengthW + 1) * sizeof(WideChar));
  }
  folder.securityAt = None;
  folder.securitySize = 0;
  folder.attributes = attributes;
  folder.modified = modified;
  if (!folders_.Push(folder)) return ReportOutOfMemory(run_), false;
  return true;
}

bool PendingFolders::setSecurity(const uint8_t* descriptor, size_t size) {
  if (folders_.count == 0 || !fits(size)) return false;
  Folder& folder = folders_[folders_.count - 1];
  folder.securityAt = security_.count;
  folder.securitySize = uint32_t(size);
  if (!security_.Add(uint32_t(size))) return ReportOutOfMemory(run_), false;
  if (size != 0) memcpy(security_.data() + folder.securityAt, descriptor, size);
  return true;
}

// The folder `name` (of `length` bytes) lies above `path`.
static bool HoldsPath(const char* name, size_t length, const char* path) {
  return strncmp(name, path, length) == 0 && IsSeparator(uint8_t(path[length]));
}

// Orders two sort keys of applyAll.
static int CompareKeys(const void* a, const void* b) {
  const uint64_t x = *static_cast<const uint64_t*>(a), y = *static_cast<const uint64_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void PendingFolders::applyAll(const char* unfinished) {
  // Deepest first: a folder's name is longer than that of the folder holding it. Each key holds
  // the inverted length above the position noted, so the order is total and a folder noted twice
  // still gets its later settings last. The C library's sort keeps the stub small.
  DynArray<uint64_t> order;
  if (!order.Add(folders_.count)) {
    ReportOutOfMemory(run_);
    return;
  }
  for (uint32_t i = 0; i < folders_.count; i++) order[i] = uint64_t(UINT32_MAX - folders_[i].nameLength) << 32 | i;
  // With nothing noted the array has no storage, which the sort must not be handed.
  if (order.count > 1) qsort(order.data(), order.count, sizeof(uint64_t), CompareKeys);

  for (uint32_t i = 0; i < order.count; i++) {
    const Folder& folder = folders_[uint32_t(order[i])];
    const char* name = names_.data() + folder.nameAt;
    const WideChar* nameW = folder.nameWAt != None ? namesW_.data() + folder.nameWAt : nullptr;
    if (unfinished != nullptr && HoldsPath(name, folder.nameLength, unfinished)) continue;
    // A later entry of the run may have put something else in its place.
    if (!IsFolderAttr(GetPathAttributes(name, nameW))) continue;
    SetPathAttributes(name, nameW, folder.attributes);
    SetFolderTimes(name, nameW, &folder.modified, nullptr, nullptr);
    if (folder.securityAt != None)
      SetSecurityData(run_, name, nameW, folder.securitySize != 0 ? security_.data() + folder.securityAt : nullptr,
                      folder.securitySize);
  }
  clear();
}

void PendingFolders::clear() {
  folders_.Reset();
  names_.Reset();
  namesW_.Reset();
  security_.Reset();
}

}  // namespace qiz
