// Run-time detection of the x86 instruction-set extensions the hash and cipher can use.
// On other processors both answers are false and the portable code runs.
#pragma once

namespace qiz {

struct CpuCrypto {
  bool aes = false;  // AES-NI with SSSE3/SSE4.1: the block cipher's fast path
  bool sha = false;  // SHA extensions with SSSE3/SSE4.1: the hash's fast path
};

// The extensions in use; detected once at start-up.
extern CpuCrypto cpuCrypto;

// For tests and the benchmark: true runs the portable code even where the processor has the
// extensions, false returns to what the processor offers. Results are identical either way.
void ForcePortableCrypto(bool portable);

}  // namespace qiz
