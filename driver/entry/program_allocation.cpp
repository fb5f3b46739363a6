// The allocation functions of the two programs (the stub and the qiz tool), replacing the C++
// runtime's. The engine's own large blocks report a failure as a value; what is left, the
// blocks of std:: containers and make_unique, comes here. Built without exceptions, a failure
// could otherwise only end in std::terminate with a half-written file; here it ends the run the
// documented way: "Not enough memory", the outputs deleted, exit code 8. The nothrow forms hand
// back null as the standard says, and are used where the caller checks.
#include <cstdlib>
#include <new>

#include "driver/run_end.h"

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) qiz::EndRunOutOfMemory();
  return block;
}

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }

void operator delete(void* block) noexcept { std::free(block); }

void operator delete[](void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }

void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }

void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
