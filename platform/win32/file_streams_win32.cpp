/*
 * Lists a file's named data streams into one array of consecutive zero-terminated ":name" strings.
 * ListNamedStreams builds a wide path (the given one, or one converted from the ANSI name) and
 * tries the stream search looked up at run time in kernel32. When that search is not offered, it
 * reads the stream headers through the backup interface instead. Both ways hand each raw
 * ":name:$DATA" to AddStreamName, which keeps only named data streams. On failure the array is cut
 * back to its count on entry, so a caller never sees a partial list; without NTFS services nothing
 * is listed and the call succeeds.
 */
#include <windows.h>

#include "platform/file_streams.h"
#include "platform/win32/win32_names.h"

namespace qiz {

namespace {

// The stream search came with NT 6; older systems are asked through the backup interface.
struct StreamFindData {
  LARGE_INTEGER size;
  // The search fills this record as a 64-bit size followed by the name. The last element is
  // overwritten with a terminator after each step, so WideLength stops inside the buffer.
  WCHAR name[MAX_PATH + 36];
};
using FindFirstStreamFn = HANDLE(WINAPI*)(LPCWSTR, int, void*, DWORD);
using FindNextStreamFn = BOOL(WINAPI*)(HANDLE, void*);

// Compares a type suffix with ":$DATA", folding only ASCII a to z to upper case; any length other
// than 6 fails.
bool SameTypeName(const WideChar* type, size_t length) {
  static const char16_t data[] = u":$DATA";
  if (length != 6) return false;
  for (size_t i = 0; i < 6; i++) {
    WideChar c = type[i];
    if (c >= u'a' && c <= u'z') c = WideChar(c - 32);
    if (c != WideChar(data[i])) return false;
  }
  return true;
}

// Adds a name in the system's ":name:$DATA" form as ":name"; the unnamed stream ("::$DATA") and
// streams of other types are left out.
void AddStreamName(const WideChar* full, size_t length, DynArray<WideChar>& names) {
  if (length < 2 || full[0] != u':') return;
  size_t end = 1;
  while (end < length && full[end] != u':') end++;
  // A colon right after the first one is the unnamed stream "::$DATA".
  if (end == 1) return;
  // A name with no second colon is kept as it is; one with a type is kept only when that type is
  // :$DATA.
  if (end < length && !SameTypeName(full + end, length - end)) return;
  const uint32_t before = names.count;
  // Example: ":foo:$DATA" (length 10) ends at 4 and takes 5 slots, ":foo" and the zero. When the
  // array cannot grow, the name is dropped silently.
  if (!names.Add(uint32_t(end + 1))) return;
  for (size_t i = 0; i < end; i++) names[before + uint32_t(i)] = full[i];
  names[before + uint32_t(end)] = 0;
}

// 1: listed, 0: failed, -1: the stream search is not available here.
int ListWithStreamSearch(const WideChar* path, DynArray<WideChar>& names) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto findFirst = kernel ? reinterpret_cast<FindFirstStreamFn>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "FindFirstStreamW")))
                          : nullptr;
  auto findNext = kernel ? reinterpret_cast<FindNextStreamFn>(
                               reinterpret_cast<void*>(GetProcAddress(kernel, "FindNextStreamW")))
                         : nullptr;
  // Returning -1 sends the caller to the backup interface.
  if (findFirst == nullptr || findNext == nullptr) return -1;
  StreamFindData found;
  HANDLE search = findFirst(AsWin(path), 0 /* FindStreamInfoStandard */, &found, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 1;  // no data stream at all (a folder, say)
    // These errors mean the search is not offered for this file or system, so the caller falls
    // back.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED)
      return -1;
    return 0;
  }
  int result = 1;
  for (;;) {
    found.name[MAX_PATH + 35] = 0;
    const WideChar* name = reinterpret_cast<const WideChar*>(found.name);
    AddStreamName(name, WideLength(name), names);
    if (!findNext(search, &found)) {
      // Only the normal end of the search counts as success. Names already added stay here; the
      // caller removes them.
      if (GetLastError() != ERROR_HANDLE_EOF) result = 0;
      break;
    }
  }
  // The error is saved before FindClose, which may change it, so callers read the search's own
  // error.
  const DWORD error = GetLastError();
  FindClose(search);
  SetLastError(error);
  return result;
}

// Opens by the wide path when there is one, else by the ANSI name. FILE_FLAG_BACKUP_SEMANTICS lets
// folders open too.
bool ListWithBackupRead(const char* name, const WideChar* path, DynArray<WideChar>& names) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = path[0] != 0 ? CreateFileW(AsWin(path), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                             : CreateFileA(NarrowOrEmpty(name), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  void* context = nullptr;
  bool ok = true;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    // Each stream starts with its WIN32_STREAM_ID: id, attributes, 64-bit size, name size,
    // then the name; the content is skipped.
    uint8_t head[20];
    DWORD got = 0;
    if (!BackupRead(file, head, sizeof head, &got, FALSE, FALSE, &context)) {
      ok = false;
      error = GetLastError();
      break;
    }
    // Zero bytes read means there are no more streams.
    if (got == 0) break;
    // Header fields are little-endian: the id at 0, the size at 8 to 15 and the name size at 16 to
    // 19. The attributes at 4 are not needed.
    const uint32_t id = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    uint64_t size = 0;
    for (int i = 7; i >= 0; i--) size = size << 8 | head[8 + i];
    const uint32_t nameBytes =
        uint32_t(head[16]) | uint32_t(head[17]) << 8 | uint32_t(head[18]) << 16 | uint32_t(head[19]) << 24;
    WideChar streamName[MAX_PATH + 36];
    // A short header, a name too big for the buffer with its terminator, or an odd byte count
    // (names are UTF-16) stops the listing as invalid data.
    if (got != sizeof head || nameBytes > sizeof streamName - 2 || nameBytes % 2 != 0) {
      ok = false;
      error = ERROR_INVALID_DATA;
      break;
    }
    if (nameBytes > 0 && (!BackupRead(file, reinterpret_cast<BYTE*>(streamName), nameBytes, &got, FALSE, FALSE, &context) ||
                          got != nameBytes)) {
      ok = false;
      error = got != nameBytes ? ERROR_INVALID_DATA : GetLastError();
      break;
    }
    streamName[nameBytes / 2] = 0;
    if (id == BACKUP_ALTERNATE_DATA) AddStreamName(streamName, nameBytes / 2, names);
    // Skips the content. If BackupSeek reports fewer bytes than asked, the stream ended early and
    // the listing fails.
    if (size > 0) {
      DWORD low = 0, high = 0;
      if (!BackupSeek(file, DWORD(size), DWORD(size >> 32), &low, &high, &context) ||
          (uint64_t(high) << 32 | low) != size) {
        ok = false;
        error = ERROR_INVALID_DATA;
        break;
      }
    }
  }
  DWORD ignored = 0;
  BackupRead(file, nullptr, 0, &ignored, TRUE, FALSE, &context);  // frees the context
  CloseHandle(file);
  // The saved error is set after CloseHandle, so it is the one callers see.
  if (!ok) SetLastError(error);
  return ok;
}

}  // namespace

bool ListNamedStreams(const char* name, const WideChar* nameW, DynArray<WideChar>& names) {
  if (!HasNtfsServices()) return true;
  WideChar path[MaxPathSize];
  if (nameW != nullptr && nameW[0] != 0)
    CopyWide(path, MaxPathSize, nameW);
  else if (!AnsiToWide(NarrowOrEmpty(name), path, MaxPathSize))
    path[0] = 0;
  const uint32_t before = names.count;
  if (path[0] != 0) {
    const int listed = ListWithStreamSearch(path, names);
    // The search ran, so its outcome is final; a partial list is dropped on failure.
    if (listed >= 0) {
      if (listed == 0) names.count = before;
      return listed == 1;
    }
    // When the search is not offered, anything it added is dropped and the headers are read
    // instead; an empty path goes straight there.
    names.count = before;
  }
  if (ListWithBackupRead(name, path, names)) return true;
  names.count = before;
  return false;
}

}  // namespace qiz
