// Run-time detection of the x86 instruction-set extensions the hash, cipher and CRC can use.
// On other processors both answers are false and the portable code runs.
#pragma once

// 32-bit Windows only guarantees 4-byte stack alignment when the system calls back into us (a
// dialog procedure runs the extraction); functions that keep SSE values on the stack realign it.
#if defined(__i386__)
#define QIZ_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define QIZ_REALIGN_STACK
#endif

namespace qiz {

struct CpuCrypto {
  bool aes = false;  // AES-NI with SSSE3/SSE4.1: the block cipher's fast path
  bool sha = false;  // SHA extensions with SSSE3/SSE4.1: the hash's fast path
  bool clmul = false;  // carry-less multiply with SSE4.1: the CRC-32's fast path
};

// The extensions in use; detected once at start-up.
extern CpuCrypto cpuCrypto;

// For tests and the benchmark: true runs the portable code even where the processor has the
// extensions, false returns to what the processor offers. Results are identical either way.
void ForcePortableCrypto(bool portable);

}  // namespace qiz
