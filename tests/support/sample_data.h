// Test helper: reproducible inputs with the traits compressors care about.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiz {
namespace test {

// Lines of English-like text with repeated words and numbers.
std::vector<uint8_t> SampleText(size_t size, uint32_t seed = 1);
// Machine-code-like bytes: short instructions and many E8/E9 calls and jumps to a few hundred
// targets, so the relative displacements differ while the absolute targets repeat.
std::vector<uint8_t> SampleX86(size_t size, uint32_t seed = 2);
// Uniformly random bytes.
std::vector<uint8_t> SampleRandom(size_t size, uint32_t seed = 3);
// Long runs of one byte, of varying lengths.
std::vector<uint8_t> SampleRuns(size_t size, uint32_t seed = 4);
// 16-bit stereo samples of two slow waves with a little noise (delta-friendly records).
std::vector<uint8_t> SampleAudio(size_t size, uint32_t seed = 5);

}  // namespace test
}  // namespace qiz
