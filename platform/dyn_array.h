// Growable array of trivially copyable elements on the process heap.
#pragma once
#include <cstdint>
#include <type_traits>

#include "platform/error_state.h"
#include "platform/memory.h"

namespace qiz {

template <class T>
class DynArray {
  static_assert(std::is_trivially_copyable<T>::value, "DynArray moves elements as raw bytes");

 public:
  DynArray() = default;
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;
  ~DynArray() { FreeMemory(items); }

  // Adds n uninitialised elements. Growth: capacity + capacity/4 + 32, or the new count when that
  // is still smaller. Out of memory ends the process.
  void Add(uint32_t n) {
    uint32_t newCount = count + n;
    if (newCount < count) ReportOutOfMemory();
    if (newCount > capacity) {
      uint64_t grown = uint64_t(capacity) + capacity / 4 + 32;
      if (grown < newCount) grown = newCount;
      if (grown > UINT32_MAX / sizeof(T)) ReportOutOfMemory();
      void* block = ResizeMemory(items, size_t(grown) * sizeof(T));
      if (block == nullptr) ReportOutOfMemory();
      items = static_cast<T*>(block);
      capacity = uint32_t(grown);
    }
    count = newCount;
  }
  // Appends one element.
  void Push(const T& value) {
    Add(1);
    items[count - 1] = value;
  }
  // Frees the block; count and capacity become 0.
  void Reset() {
    FreeMemory(items);
    items = nullptr;
    count = 0;
    capacity = 0;
  }
  T& operator[](uint32_t i) { return items[i]; }
  const T& operator[](uint32_t i) const { return items[i]; }
  T* data() { return items; }
  const T* data() const { return items; }

  T* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

}  // namespace qiz
