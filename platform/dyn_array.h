// Growable array of trivially copyable elements on the process heap.
#pragma once
#include <cstdint>
#include <type_traits>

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
  // is still smaller. False when out of memory (the caller reports it to its run); the array is
  // then as it was.
  [[nodiscard]] bool Add(uint32_t n) {
    uint32_t newCount = count + n;
    if (newCount < count) return false;
    if (newCount > capacity) {
      uint64_t grown = uint64_t(capacity) + capacity / 4 + 32;
      if (grown < newCount) grown = newCount;
      if (grown > UINT32_MAX / sizeof(T)) return false;
      void* block = ResizeMemory(items, size_t(grown) * sizeof(T));
      if (block == nullptr) return false;
      items = static_cast<T*>(block);
      capacity = uint32_t(grown);
    }
    count = newCount;
    return true;
  }
  // Appends one element; false when out of memory (as Add).
  [[nodiscard]] bool Push(const T& value) {
    if (!Add(1)) return false;
    items[count - 1] = value;
    return true;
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
