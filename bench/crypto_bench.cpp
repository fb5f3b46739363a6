// Key derivation and AES-128-CBC decryption against the openssl tool on this machine.
//
// Derivation: the lower bound is the time openssl needs to hash the same number of bytes with
// SHA-1 (`openssl speed sha1`, largest block size); a derivation cannot beat it by much since
// it is one long SHA-1 stream. AES: decryption throughput of 16 KB buffers in place against
// `openssl speed -decrypt -evp aes-128-cbc` at the same size. Both sides count processor time.
#include <ctime>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/cpu_features.h"
#include "crypto/password_cipher.h"
#include "crypto/sha1.h"

namespace {

// Processor time of this thread, in seconds: openssl speed also counts processor time, so the
// comparison holds on a busy machine.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bytes per second from "openssl speed -mr" (the last field of its "+F:" line), 0 if unknown.
double OpensslRate(const char* arguments) {
  const std::string command = std::string("openssl speed -mr -seconds 2 -bytes 16384 ") + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[512];
  double rate = 0;
  while (fgets(line, sizeof line, pipe) != nullptr) {
    if (strncmp(line, "+F:", 3) != 0) continue;
    const char* last = strrchr(line, ':');
    if (last != nullptr) rate = atof(last + 1);
  }
  pclose(pipe);
  return rate;
}

// Milliseconds per derivation, best of `runs`.
double DerivationMs(size_t characters, bool salted, bool preserveInput, int runs) {
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < characters; i++) {
      raw.push_back(uint8_t('a' + i % 26));
      raw.push_back(0);
    }
    if (salted) raw.insert(raw.end(), 8, 0x5A);
    uint8_t key[16], iv[16];
    const double start = CpuSeconds();
    qiz::DeriveKeyFromRaw(raw.data(), raw.size(), preserveInput, key, iv);
    best = std::min(best, (CpuSeconds() - start) * 1e3);
  }
  return best;
}

// Bytes per second of in-place CBC decryption of a 16 KB buffer.
double AesDecryptRate() {
  std::vector<uint8_t> buffer(16384, 0x3C);
  const uint8_t key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  qiz::AesDecryptor aes;
  aes.AesInit(qiz::AesDecrypt, key, iv);
  double best = 0;
  for (int r = 0; r < 5; r++) {
    const int rounds = 20000;
    const double start = CpuSeconds();
    for (int i = 0; i < rounds; i++) aes.AesDecryptCbc(buffer.data(), int32_t(buffer.size()), buffer.data());
    const double seconds = CpuSeconds() - start;
    best = std::max(best, rounds * double(buffer.size()) / seconds);
  }
  return best;
}

}  // namespace

int main() {
  const double shaRate = OpensslRate("sha1");
  const double aesRate = OpensslRate("-decrypt -evp aes-128-cbc");
  const bool shaExt = qiz::Sha1UsesCpuExtensions();
  const bool aesNi = qiz::AesUsesCpuExtensions();

  printf("Key derivation (262144 rounds), SHA extensions %s; openssl sha1: %.0f MB/s\n",
         shaExt ? "in use" : "not available", shaRate / 1e6);
  printf("%-34s %10s %14s %7s\n", "password", "ours ms", "bound ms", "ratio");
  const struct {
    size_t characters;
    bool salted;
    bool preserveInput;
    const char* label;
  } cases[] = {
      {8, true, false, "8 chars + salt, version 29"},
      {29, true, false, "29 chars + salt, version 29"},
      {29, true, true, "29 chars + salt, version 36"},
      {126, true, false, "126 chars + salt, version 29"},
      {126, true, true, "126 chars + salt, version 36"},
  };
  for (const auto& c : cases) {
    const double ours = DerivationMs(c.characters, c.salted, c.preserveInput, 9);
    const double bytes = 262144.0 * (2 * c.characters + (c.salted ? 8 : 0) + 3);
    const double bound = shaRate > 0 ? (bytes / shaRate) * 1e3 : 0;
    printf("%-34s %10.2f %14.2f %7.2f\n", c.label, ours, bound, bound > 0 ? ours / bound : 0.0);
  }
  qiz::ForcePortableCrypto(true);
  printf("%-34s %10.2f %14s %7s\n", "8 chars + salt, portable code", DerivationMs(8, true, false, 3), "-", "-");
  qiz::ForcePortableCrypto(false);

  printf("\nAES-128-CBC decryption, 16 KB buffers, AES-NI %s\n", aesNi ? "in use" : "not available");
  printf("%-34s %10s %14s %7s\n", "", "ours MB/s", "openssl MB/s", "ratio");
  const double ours = AesDecryptRate();
  printf("%-34s %10.0f %14.0f %7.2f\n", "in place", ours / 1e6, aesRate / 1e6, aesRate > 0 ? ours / aesRate : 0.0);
  qiz::ForcePortableCrypto(true);
  printf("%-34s %10.0f %14s %7s\n", "in place, portable code", AesDecryptRate() / 1e6, "-", "-");
  qiz::ForcePortableCrypto(false);
  return 0;
}
