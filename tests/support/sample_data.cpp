/*
 * Generates reproducible byte samples, each from a std::mt19937 seeded by the caller, so the same
 * size and seed always give the same bytes. Text, x86 and runs append structured pieces until the
 * size is reached and then trim. Random and audio fill a vector of the final size directly.
 */
#include "tests/support/sample_data.h"

#include <cmath>
#include <random>
#include <string>

namespace qiz {
namespace test {

std::vector<uint8_t> SampleText(size_t size, uint32_t seed) {
  static const char* const words[] = {"the",  "archive", "window", "entry", "of",     "and",
                                      "data", "block",   "match",  "table", "length", "code",
                                      "a",    "filter",  "solid",  "to",    "volume", "header"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    const int n = 3 + int(rng() % 12);
    for (int i = 0; i < n; i++) {
      s += words[rng() % (sizeof(words) / sizeof(words[0]))];
      s += (rng() % 9 == 0) ? ", " : " ";
    }
    s += std::to_string(rng() % 1000);
    s += ".\n";
  }
  // The last sentence can overshoot, so only the first size characters are kept.
  return std::vector<uint8_t>(s.begin(), s.begin() + long(size));
}

std::vector<uint8_t> SampleX86(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> targets(300);
  // Targets lie in [0, size], inside the sample or at its end.
  for (auto& t : targets) t = rng() % uint32_t(size + 1);
  static const uint8_t ops[][3] = {{0x8B, 0x45, 0x08}, {0x89, 0x45, 0xFC}, {0x55, 0x8B, 0xEC},
                                   {0x83, 0xC4, 0x0C}, {0x33, 0xC0, 0x5D}, {0x85, 0xC0, 0x74}};
  std::vector<uint8_t> out;
  out.reserve(size + 8);
  while (out.size() < size) {
    const uint32_t r = rng() % 10;
    if (r < 3) {
      // call or jump rel32 to a shared target
      out.push_back(r == 0 ? 0xE9 : 0xE8);
      // The displacement counts from the end of the 4-byte operand: target 100 written when
      // out.size() is 10 gives 86. Unsigned wrap-around turns a backward jump into its
      // two's-complement value.
      const uint32_t rel = targets[rng() % targets.size()] - uint32_t(out.size() + 4);
      for (int k = 0; k < 4; k++) out.push_back(uint8_t(rel >> (8 * k)));
    } else {
      const auto& op = ops[rng() % 6];
      out.insert(out.end(), op, op + 3);
      // An extra random byte after some ops makes instruction lengths vary.
      if (r == 9) out.push_back(uint8_t(rng()));
    }
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> SampleRandom(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

std::vector<uint8_t> SampleRuns(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 3000, uint8_t(rng() % 4));
  out.resize(size);
  return out;
}

std::vector<uint8_t> SampleAudio(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(size);
  // Writes little-endian 16-bit samples; with an odd size the last byte stays zero.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const size_t t = i / 4;
    // Channels alternate sample by sample, cosine then sine, and t = i / 4 gives both samples of a
    // frame the same time: i 0 and 2 share t 0, and i 4 starts t 1.
    const double wave = (i / 2) % 2 ? std::sin(double(t) * 0.013) : std::cos(double(t) * 0.007);
    // The amplitude of 9000 plus up to 47 of noise stays within 16 bits, and the two low bytes of
    // v carry negative values as two's complement.
    const int v = int(9000 * wave) + int(rng() % 48);
    out[i] = uint8_t(v);
    out[i + 1] = uint8_t(v >> 8);
  }
  return out;
}

}  // namespace test
}  // namespace qiz
