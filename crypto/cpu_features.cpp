/*
 * Detects the crypto extensions once, during static initialisation, from CPUID leaves 1 and 7, and
 * stores them in cpuCrypto. ForcePortableCrypto either clears the flags or runs detection again.
 */
#include "crypto/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qiz {

namespace {

CpuCrypto DetectCpuCrypto() {
  CpuCrypto f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // If leaf 1 is unavailable, every flag stays false and the portable code runs.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  const bool ssse3 = ecx & (1u << 9);
  const bool sse41 = ecx & (1u << 19);
  f.aes = ssse3 && sse41 && (ecx & (1u << 25));
  f.clmul = sse41 && (ecx & (1u << 1));
  // Leaf 7 is queried only when the highest supported leaf reaches it.
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.sha = ssse3 && sse41 && (ebx & (1u << 29));
  }
#endif
  return f;
}

}  // namespace

CpuCrypto cpuCrypto = DetectCpuCrypto();

void ForcePortableCrypto(bool portable) { cpuCrypto = portable ? CpuCrypto{} : DetectCpuCrypto(); }

}  // namespace qiz
