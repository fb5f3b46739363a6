// A list of names, each an ANSI text with an optional UTF-16 form (masks, archive names).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dyn_array.h"
#include "platform/text.h"

namespace qiz {

class NameList {
 public:
  // Appends a name; the wide form is kept only when given and non-empty. False when out of
  // memory (reported; the list is then as it was).
  bool Append(const char* text, const WideChar* wideText);
  // Next name: its ANSI text and its wide text, or null for `wideText` when it has none.
  // False at the end. The pointers stay valid until the list changes.
  bool ReadNext(const char** text, const WideChar** wideText);
  // As ReadNext, copying at most maxLength - 1 characters of each form into the buffers (always
  // terminated); a name without a wide form gives an empty wide text. wideBuffer may be null.
  bool ReadNextCopy(char* buffer, WideChar* wideBuffer, size_t maxLength);
  void RestartReading();
  void Clear();

  DynArray<char> texts;
  DynArray<WideChar> wideTexts;
  DynArray<uint32_t> wideOwners;
  uint32_t readOffset = 0;
  uint32_t readWideOffset = 0;
  uint32_t readOwnerIndex = 0;
  uint32_t itemCount = 0;
};

}  // namespace qiz
