/*
 * Builds deterministic test inputs from a small linear congruential generator. MakeTextLike first
 * draws a random word list, then writes capitalised sentences of those words with commas, full
 * stops and line breaks, favouring the first words. MakeNoise fills bytes straight from the
 * generator.
 */
#include "tests/support/ppm_test_data.h"

#include <string>

namespace qiz {

namespace {
struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // Drops the low 8 bits, which cycle with a short period in a power-of-two-modulus generator.
    return state >> 8;
  }
};
}  // namespace

std::vector<uint8_t> MakeTextLike(uint32_t size, uint32_t seed, uint32_t vocabulary) {
  Lcg rng{seed * 2654435761u + 1};
  std::vector<std::string> words;
  for (uint32_t i = 0; i < vocabulary; ++i) {
    std::string w;
    uint32_t len = 2 + rng.next() % 9;
    for (uint32_t k = 0; k < len; ++k) w += static_cast<char>('a' + rng.next() % 26);
    words.push_back(w);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  bool capital = true;
  while (out.size() < size) {
    // Zipf-like choice: small indices are much more frequent.
    uint32_t r = rng.next() % vocabulary;
    // Squaring skews the pick toward small indices: with vocabulary 400, r below 200 gives idx
    // below 100, so half the draws land in the first quarter of the words.
    uint32_t idx = (r * r) / vocabulary;
    std::string w = words[idx];
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    capital = false;
    out.insert(out.end(), w.begin(), w.end());
    uint32_t p = rng.next() % 20;
    if (p == 0) {
      out.push_back('.');
      capital = true;
      out.push_back(rng.next() % 4 == 0 ? '\n' : ' ');
    } else if (p == 1) {
      out.push_back(',');
      out.push_back(' ');
    } else {
      out.push_back(' ');
    }
  }
  // The last word can run past size and is cut here.
  out.resize(size);
  return out;
}

std::vector<uint8_t> MakeNoise(uint32_t size, uint32_t seed) {
  Lcg rng{seed ^ 0x9E3779B9u};
  std::vector<uint8_t> out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng.next());
  return out;
}

}  // namespace qiz
