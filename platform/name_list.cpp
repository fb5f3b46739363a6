/*
 * Keeps names back to back in one char array, each with its terminator. Wide forms go into a
 * second array, but only for the names that have one. For each wide text, wideOwners holds the
 * offset of its ANSI text. Reading moves three cursors in step through these arrays, and Append
 * does not move them. RestartReading and Clear rewind the cursors.
 */
#include "platform/name_list.h"

#include <cstring>

namespace qiz {

bool NameList::Append(const char* text, const WideChar* wideText) {
  uint32_t offset = texts.count;
  uint32_t length = uint32_t(strlen(text)) + 1;
  if (!texts.Add(length)) return false;
  memcpy(texts.items + offset, text, length);
  if (wideText != nullptr && wideText[0] != 0) {
    uint32_t wideOffset = wideTexts.count;
    uint32_t wideLength = uint32_t(WideLength(wideText)) + 1;
    // If an allocation fails, the counts are set back to what they were, which undoes the earlier
    // Add and Push; the list is then as it was before the call.
    if (!wideOwners.Push(offset)) {
      texts.count = offset;
      return false;
    }
    if (!wideTexts.Add(wideLength)) {
      texts.count = offset;
      wideOwners.count--;
      return false;
    }
    memcpy(wideTexts.items + wideOffset, wideText, wideLength * sizeof(WideChar));
  }
  // Counts names, whether or not they have a wide form.
  itemCount++;
  return true;
}

bool NameList::ReadNext(const char** text, const WideChar** wideText) {
  if (readOffset >= texts.count) return false;
  *text = texts.items + readOffset;
  *wideText = nullptr;
  // Owners are stored in increasing offset order, because that is the order of appending, so only
  // the next owner has to be compared with the current offset.
  if (readOwnerIndex < wideOwners.count && wideOwners[readOwnerIndex] == readOffset) {
    *wideText = wideTexts.items + readWideOffset;
    readWideOffset += uint32_t(WideLength(*wideText)) + 1;
    readOwnerIndex++;
  }
  // Moves past this name's terminator to the start of the next name.
  readOffset += uint32_t(strlen(*text)) + 1;
  return true;
}

bool NameList::ReadNextCopy(char* buffer, WideChar* wideBuffer, size_t maxLength) {
  const char* text;
  const WideChar* wideText;
  if (!ReadNext(&text, &wideText)) return false;
  CopyText(buffer, maxLength, text);
  if (wideBuffer != nullptr) CopyWide(wideBuffer, maxLength, WideOrEmpty(wideText));
  return true;
}

void NameList::RestartReading() {
  readOffset = 0;
  readWideOffset = 0;
  readOwnerIndex = 0;
}

void NameList::Clear() {
  RestartReading();
  texts.Reset();
  wideTexts.Reset();
  wideOwners.Reset();
  itemCount = 0;
}

}  // namespace qiz
