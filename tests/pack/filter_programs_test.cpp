// The compressor's filter programs must undo its transforms both ways the decoder may run
// them: as the built-in code it picks by length and CRC32, and through the interpreter.
#include "pack/filter_programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "unpack/filter_vm.h"

namespace qiz {
namespace {

struct FilterRun {
  bool ok = false;
  bool native = false;
  std::vector<uint8_t> output;
};

// Runs a program over a block the way a filter record with these registers would.
FilterRun RunProgram(const std::vector<uint8_t>& program, const std::vector<uint8_t>& block, uint32_t r0,
               uint32_t fileOffset) {
  FilterVm vm;
  EXPECT_TRUE(vm.allocate());
  FilterCode code;
  vm.prepare(code, program.data(), uint32_t(program.size()));
  const uint32_t n = uint32_t(block.size());
  const uint32_t regs[7] = {r0, 0, 0, GlobalAreaStart, n, 0, fileOffset};
  std::memcpy(code.initRegs, regs, sizeof regs);
  code.globalData.assign(FixedGlobalSize, 0);
  std::memcpy(code.globalData.data(), regs, sizeof regs);
  std::memcpy(code.globalData.data() + GlobalBlockLength, &n, 4);
  std::memcpy(code.globalData.data() + GlobalWrittenLow, &fileOffset, 4);
  vm.setMemory(0, block.data(), n);
  FilterRun run;
  run.native = code.commandCount == 1 && code.commands[0].opcode == OpStandardFilter;
  run.ok = vm.execute(code);
  run.output.assign(code.output, code.output + code.outputSize);
  return run;
}

// The same program with one bit after its final command flipped and the check byte mended:
// it does the same, but no longer has the standard CRC32, so the decoder interprets it.
std::vector<uint8_t> InterpretedCopy(std::vector<uint8_t> program) {
  program.back() ^= 1;
  program[0] ^= 1;
  return program;
}

TEST(FilterPrograms, HaveTheStandardLengthsChecksAndCrcs) {
  const struct {
    FilterKind kind;
    size_t size;
    uint32_t crc;
  } cases[] = {{FilterKind::E8, 53, 0xAD576887u}, {FilterKind::E8E9, 57, 0x3CD7E57Eu},
               {FilterKind::Delta, 29, 0x0E06077Du}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    const std::vector<uint8_t>& p = FilterProgram(c.kind);
    ASSERT_EQ(p.size(), c.size);
    uint8_t x = 0;
    for (size_t i = 1; i < p.size(); i++) x ^= p[i];
    EXPECT_EQ(p[0], x);
#ifndef QIZ_FORCE_VM_FILTERS
    // The decoder takes them for its built-in filters of the same kind.
    FilterVm vm;
    ASSERT_TRUE(vm.allocate());
    FilterCode code;
    vm.prepare(code, p.data(), uint32_t(p.size()));
    ASSERT_EQ(code.commandCount, 1u);
    EXPECT_EQ(code.commands[0].opcode, uint32_t(OpStandardFilter));
    EXPECT_EQ(code.commands[0].op1.data, uint32_t(c.kind));
#endif
  }
  EXPECT_TRUE(FilterProgram(FilterKind::None).empty());
}

// Data where E8 and E9 are frequent and displacements sit on the transform's boundaries.
std::vector<uint8_t> CallHeavy(uint32_t size, uint32_t fileOffset, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(size);
  for (uint32_t i = 0; i < size;) {
    const uint32_t r = rng() % 4;
    if (r < 2 && i + 5 <= size) {
      d[i] = r ? 0xE8 : 0xE9;
      const uint32_t p = i + 1 + fileOffset;
      const uint32_t edges[] = {0u - p - 1, 0u - p, 0xFFFFFFFFu, 0, 0x1000000u - p - 1, 0x1000000u - p,
                                0xFFFFFFu, 0x1000000u, 0x7FFFFFFFu, 0x80000000u, uint32_t(rng())};
      const uint32_t x = edges[rng() % 11];
      std::memcpy(&d[i + 1], &x, 4);
      i += 5;
    } else {
      d[i++] = uint8_t(rng());
    }
  }
  return d;
}

TEST(FilterPrograms, E8ProgramsUndoTheTransformNativelyAndInterpreted) {
  const uint32_t sizes[] = {0, 4, 5, 6, 21, 1000, 65536, MaxE8Block};
  const uint32_t offsets[] = {0, 5, 1000000, 0x1000000 - 3000};
  for (bool withE9 : {false, true}) {
    const std::vector<uint8_t>& program = FilterProgram(withE9 ? FilterKind::E8E9 : FilterKind::E8);
    const std::vector<uint8_t> interpreted = InterpretedCopy(program);
    for (uint32_t size : sizes)
      for (uint32_t offset : offsets) {
        SCOPED_TRACE(std::to_string(withE9) + " size " + std::to_string(size) + " offset " + std::to_string(offset));
        const std::vector<uint8_t> original = CallHeavy(size, offset, size + offset);
        std::vector<uint8_t> packed = original;
        EncodeE8(packed.data(), size, offset, withE9);
        if (size > 100) {
          EXPECT_NE(packed, original);
        }
        for (const auto* p : {&program, &interpreted}) {
          const FilterRun run = RunProgram(*p, packed, 0, offset);
          EXPECT_TRUE(run.ok);
          EXPECT_TRUE(run.output == original);
        }
        EXPECT_FALSE(RunProgram(interpreted, packed, 0, offset).native);
      }
  }
}

TEST(FilterPrograms, DeltaProgramUndoesTheTransformNativelyAndInterpreted) {
  const std::vector<uint8_t>& program = FilterProgram(FilterKind::Delta);
  const std::vector<uint8_t> interpreted = InterpretedCopy(program);
  std::mt19937 rng(11);
  const struct {
    uint32_t size, channels;
  } cases[] = {{1, 1}, {4, 2}, {7, 3}, {3, 8}, {1000, 1}, {1001, 4}, {4099, 3}, {65536, 2}, {MaxDeltaBlock, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.channels));
    std::vector<uint8_t> original(c.size);
    for (auto& b : original) b = uint8_t(rng());
    std::vector<uint8_t> packed(c.size);
    EncodeDelta(original.data(), c.size, c.channels, packed.data());
    for (const auto* p : {&program, &interpreted}) {
      const FilterRun run = RunProgram(*p, packed, c.channels, uint32_t(rng()));
      EXPECT_TRUE(run.ok);
      EXPECT_TRUE(run.output == original);
    }
  }
  // The decoder's own example: two channels over 01 02 03 04 give FF FD FD F9.
  const std::vector<uint8_t> example = {1, 2, 3, 4};
  EXPECT_EQ(RunProgram(interpreted, example, 2, 0).output, (std::vector<uint8_t>{0xFF, 0xFD, 0xFD, 0xF9}));
}

TEST(AssembleFilterProgram, JumpFormsReachTheirLabels) {
  // Short, 8-bit relative and absolute targets, forwards and backwards; r0 records the path.
  std::string listing = "  mov r0, #1\n  jmp near\n  back:\n  add r0, #16\n  jmp far\n  near:\n  add r0, #2\n";
  for (int i = 0; i < 100; i++) listing += "  inc r2\n";
  listing += "  jmp back\n";
  for (int i = 0; i < 300; i++) listing += "  inc r2\n";
  listing += "  far:\n  add r0, #256\n  mov [r1], r0\n  ret\n";
  std::vector<uint8_t> program;
  ASSERT_TRUE(AssembleFilterProgram(listing.c_str(), 2000, 0x12345678u, program));
  const FilterRun run = RunProgram(program, std::vector<uint8_t>(4, 0), 0, 0);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.output, (std::vector<uint8_t>{1 + 2 + 16, 1, 0, 0}));
}

TEST(AssembleFilterProgram, RejectsBadListings) {
  const char* const bad[] = {
      "  frob r1\n  ret\n",            // unknown mnemonic
      "  mov r1\n  ret\n",             // operand count
      "  jmp nowhere\n  ret\n",        // undefined label
      "  jmp.b there\n there:\n ret\n",  // no mode bit on jumps
      "  mov r9, #1\n  ret\n",         // no such register
  };
  std::vector<uint8_t> out;
  for (const char* listing : bad) EXPECT_FALSE(AssembleFilterProgram(listing, 64, 0, out)) << listing;
  // Longer than the room it is given.
  std::string big;
  for (int i = 0; i < 40; i++) big += "  add r1, #1000\n";
  EXPECT_FALSE(AssembleFilterProgram((big + "  ret\n").c_str(), 53, 0, out));
}

}  // namespace
}  // namespace qiz
