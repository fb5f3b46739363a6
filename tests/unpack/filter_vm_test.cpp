/*
 * Tests the filter virtual machine by assembling small programs with VmAssembler, turning the
 * bytes into a FilterCode command list with prepare, running them with execute, and then reading
 * the machine's registers R, its flags and memory, or the output window left in the FilterCode.
 * The Vm helper allocates one FilterVm and reuses it across runs, replacing only the FilterCode
 * each time. The cases cover arithmetic and flags, masked memory addressing, the stack and calls,
 * how jump targets are decoded, the command budget, check-byte failure, the loading of record and
 * static data, output window bounds and the recognition of standard programs by size and CRC32.
 */
#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/crc32.h"
#include "tests/support/vm_assembler.h"

namespace qiz {
namespace {

using test::Imm;
using test::Mem;
using test::MemAt;
using test::Reg;
using test::VmAssembler;

// Reads four bytes as a little-endian word, so the bytes 44 33 22 11 give 0x11223344.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Allocates the machine once and then runs any number of programs on it; the test checks allocate
// with EXPECT so that a failure is recorded without stopping the test.
struct Vm {
  FilterVm vm;
  FilterCode code;
  Vm() { EXPECT_TRUE(vm.allocate()); }
  // Each run starts from a fresh FilterCode. The listed values fill initRegs from R0 upward after
  // prepare, and any register that is not listed keeps the value that FilterCode() gives it.
  bool run(const std::vector<uint8_t>& program, std::initializer_list<uint32_t> regs = {}) {
    code = FilterCode();
    vm.prepare(code, program.data(), uint32_t(program.size()));
    size_t i = 0;
    for (uint32_t r : regs) code.initRegs[i++] = r;
    return vm.execute(code);
  }
};

// x and y are the starting values of R0 and R1. result is the R0 expected afterwards. carryIn asks
// for a compare that sets the carry before the operation.
struct AluCase {
  const char* name;
  uint32_t opcode;
  bool byteMode;
  bool carryIn;
  uint32_t x, y;
  uint32_t result;
  uint32_t flags;
};

// Each case runs "op R0, R1" (after setting the carry with a compare when asked) and checks
// R0 and the flags.
TEST(FilterVm, ArithmeticLogicAndFlags) {
  const uint32_t C = FlagCarry, Z = FlagZero, S = FlagSign;
  // Worked cases: "adc" gives 5 + 5 + carry 1 = 11. "sbb" gives 5 - 5 - 1, which wraps to
  // 0xFFFFFFFF with carry and sign set. "div by zero" leaves R0 at 7 and clears the flags.
  const AluCase cases[] = {
      {"mov", OpMove, false, false, 1, 0xABCD, 0xABCD, 0},
      {"mov byte", OpMove, true, false, 0x12345678, 0x1FF, 0x123456FF, 0},
      {"cmp equal", OpCompare, false, false, 5, 5, 5, Z},
      {"cmp below", OpCompare, false, false, 1, 2, 1, C | S},
      {"cmp above", OpCompare, false, false, 0x90000000, 1, 0x90000000, S},
      {"add wrap", OpAdd, false, false, 0xFFFFFFFF, 1, 0, Z},
      {"add carry", OpAdd, false, false, 0xFFFFFFFF, 2, 1, C},
      {"add sign", OpAdd, false, false, 0x7FFFFFFF, 1, 0x80000000, S},
      {"add byte", OpAdd, true, false, 0x123456FF, 1, 0x12345600, 0},
      {"sub borrow", OpSubtract, false, false, 1, 2, 0xFFFFFFFF, C | S},
      {"sub byte", OpSubtract, true, false, 0xAA000001, 2, 0xAA0000FF, C | S},
      {"inc", OpIncrement, false, false, 0xFFFFFFFF, 0, 0, Z},
      {"dec", OpDecrement, false, false, 0, 0, 0xFFFFFFFF, S},
      {"xor", OpXor, false, false, 0xF0F0, 0xF0F0, 0, Z},
      {"and", OpAnd, false, false, 0x80000001, 0x80000003, 0x80000001, S},
      {"or", OpOr, false, false, 0x10, 0x01, 0x11, 0},
      {"test", OpTest, false, false, 0x10, 0x01, 0x10, Z},
      {"not keeps flags", OpNot, false, true, 0, 0, 0xFFFFFFFF, C | S},
      {"shl", OpShiftLeft, false, false, 0x80000001, 1, 2, C},
      {"shl zero", OpShiftLeft, false, false, 0x80000000, 1, 0, C | Z},
      {"shl by 32 is by 0", OpShiftLeft, false, false, 3, 32, 3, C},
      {"shr", OpShiftRight, false, false, 3, 1, 1, C},
      {"sar", OpShiftRightArith, false, false, 0x80000010, 4, 0xF8000001, S},
      {"sar byte", OpShiftRightArith, true, false, 0x80, 1, 0x40, 0},
      {"neg", OpNegate, false, false, 1, 0, 0xFFFFFFFF, C | S},
      {"neg zero", OpNegate, false, false, 0, 0, 0, Z},
      {"movzx", OpMoveZeroExt, false, false, 0x12345678, 0x1F0, 0xF0, 0},
      {"movsx", OpMoveSignExt, false, false, 0, 0x1F0, 0xFFFFFFF0, 0},
      {"mul", OpMultiply, false, true, 0x10001, 0x10001, 0x20001, C | S},
      {"div", OpDivide, false, false, 7, 2, 3, 0},
      {"div by zero", OpDivide, false, false, 7, 0, 7, 0},
      {"adc", OpAddCarry, false, true, 5, 5, 11, 0},
      {"adc wrap", OpAddCarry, false, true, 0xFFFFFFFF, 0, 0, Z},
      {"adc carry equal", OpAddCarry, false, true, 7, 0xFFFFFFFF, 7, C},
      {"sbb", OpSubtractBorrow, false, true, 5, 5, 0xFFFFFFFF, C | S},
      {"sbb no carry", OpSubtractBorrow, false, false, 5, 3, 2, 0},
  };
  Vm vm;
  for (const AluCase& c : cases) {
    VmAssembler a;
    if (c.carryIn) a.op(OpCompare, Reg(2), Reg(3));  // 0 - 1: carry and sign
    a.op(c.opcode, Reg(0), Reg(1), c.byteMode);
    // R2 = 0 and R3 = 1 are the operands of the carry-setting compare, so they never touch R0 or
    // R1.
    EXPECT_TRUE(vm.run(a.finish(), {c.x, c.y, 0, 1}));
    // The case name after << tells which row of the table failed.
    EXPECT_EQ(vm.vm.R[0], c.result) << c.name;
    EXPECT_EQ(vm.vm.flags, c.flags) << c.name;
  }
}

TEST(FilterVm, ExchangeWritesBothOperands) {
  Vm vm;
  VmAssembler a;
  // Mem(1, 0x10) addresses R1 + 0x10 = 0x110. Memory there is still zero, so R0 comes back as 0
  // and 0xAABBCCDD is written there.
  a.op(OpExchange, Reg(0), Mem(1, 0x10));
  // A byte exchange swaps only the low bytes: 0x1111 and 0x2222 become 0x1122 and 0x2211.
  a.opB(OpExchange, Reg(2), Reg(3));
  ASSERT_TRUE(vm.run(a.finish(), {0xAABBCCDD, 0x100, 0x1111, 0x2222}));
  EXPECT_EQ(vm.vm.R[0], 0u);
  EXPECT_EQ(Word(vm.vm.memory + 0x110), 0xAABBCCDDu);
  EXPECT_EQ(vm.vm.R[2], 0x1122u);
  EXPECT_EQ(vm.vm.R[3], 0x2211u);
}

TEST(FilterVm, MemoryOperandsAreMaskedAndLittleEndian) {
  Vm vm;
  VmAssembler a;
  a.op(OpMove, Mem(0, 0x10), Imm(0x11223344));  // 0x3FFF8 + 0x10 wraps to 8
  a.op(OpMove, MemAt(0x7FFF0), Reg(1));         // 0x7FFF0 masks to 0x3FFF0
  a.opB(OpMove, Mem(2), Imm(0x99));              // byte write leaves the neighbours alone
  a.op(OpMove, Reg(3), MemAt(0x3FFFF));          // last address: the word reads the slack
  // R0 is the base that wraps past the top of memory, R1 is the word to store, and R2 = 0x21 is
  // the address for the byte write.
  ASSERT_TRUE(vm.run(a.finish(), {0x3FFF8, 0xCAFEBABE, 0x21}));
  EXPECT_EQ(Word(vm.vm.memory + 8), 0x11223344u);
  EXPECT_EQ(Word(vm.vm.memory + 0x3FFF0), 0xCAFEBABEu);
  // The zero bytes on each side of 0x21 show that the byte move wrote a single byte.
  EXPECT_EQ(vm.vm.memory[0x20], 0);
  EXPECT_EQ(vm.vm.memory[0x21], 0x99);
  EXPECT_EQ(vm.vm.memory[0x22], 0);
}

TEST(FilterVm, StackCallsAndLoops) {
  Vm vm;
  VmAssembler a;
  auto loop = a.newLabel(), sub = a.newLabel(), done = a.newLabel();
  // R0 = sum of 1..10 through a subroutine; pusha/popa keep R1..R6 and R7 intact.
  a.op(OpMove, Reg(1), Imm(10));
  a.bind(loop);
  a.jump(OpCall, sub);
  a.op(OpDecrement, Reg(1));
  a.jump(OpJumpNotZero, loop);
  a.op(OpPush, Imm(0x55));
  a.op(OpPushFlags);
  a.op(OpPushAll);
  a.op(OpMove, Reg(2), Imm(0));
  a.op(OpPopAll);  // restores R2, and R7 to its value before the push
  a.op(OpPopFlags);
  a.op(OpPop, Reg(4));
  a.jump(OpJump, done);
  a.bind(sub);
  a.op(OpAdd, Reg(0), Reg(1));
  a.op(OpReturn);
  a.bind(done);
  // The subroutine runs with R1 = 10 down to 1 and adds each value to R0, giving 55. R2 starts at
  // 0x77, so its value after popa shows that the register was restored.
  ASSERT_TRUE(vm.run(a.finish(), {0, 0, 0x77}));
  EXPECT_EQ(vm.vm.R[0], 55u);
  EXPECT_EQ(vm.vm.R[2], 0x77u);
  EXPECT_EQ(vm.vm.R[4], 0x55u);
  // Every push is matched by a pop, so R7 ends back at FilterMemorySize.
  EXPECT_EQ(vm.vm.R[7], FilterMemorySize);
  EXPECT_EQ(vm.vm.flags, FlagZero);  // from the last decrement, saved and restored
}

// Jump targets below 256 are relative to the jumping command, in four encodings; 256 and up
// are absolute.
TEST(FilterVm, JumpTargetEncodings) {
  // Worked targets for a jump at command 5: 3 gives 5 + 3 = 8; 9 gives 5 + 9 - 16 = -2; 20 gives 5
  // + 20 - 8 = 17; 140 gives 5 + 140 - 264; 300 gives 300 - 256 = 44.
  struct Case {
    uint32_t encoded;
    uint32_t target;  // for a jump at command 5
  } cases[] = {{3, 8}, {9, uint32_t(-2)}, {20, 17}, {140, uint32_t(5 + 140 - 264)}, {256, 0}, {300, 44}};
  Vm vm;
  for (const Case& c : cases) {
    VmAssembler a;
    for (int i = 0; i < 5; i++) a.op(OpIncrement, Reg(0));
    // rawTarget writes the number without resolving a label, so the decoder sees exactly the
    // encoded value.
    a.rawTarget(OpJump, c.encoded);
    FilterCode code;
    std::vector<uint8_t> program = a.finish();
    // The program is only prepared, never executed, so that the decoded target in op1.data can be
    // read back.
    vm.vm.prepare(code, program.data(), uint32_t(program.size()));
    ASSERT_GE(code.commands.size(), 6u);
    EXPECT_EQ(code.commands[5].op1.data, c.target) << c.encoded;
  }
}

TEST(FilterVm, TransferOutsideTheProgramEndsTheRunNormally) {
  Vm vm;
  VmAssembler a;
  a.op(OpMove, Reg(0), Imm(1));
  a.rawTarget(OpJump, 9);  // 1 + 9 - 16 = -8: no such command
  a.op(OpMove, Reg(0), Imm(2));
  EXPECT_TRUE(vm.run(a.finish()));
  EXPECT_EQ(vm.vm.R[0], 1u);

  VmAssembler b;
  b.op(OpPush, Imm(1000));  // a return to a missing command
  b.op(OpReturn);
  b.op(OpMove, Reg(0), Imm(2));
  EXPECT_TRUE(vm.run(b.finish()));
  // R0 is 0 here because the second run starts from a fresh FilterCode and does not keep the first
  // run's 1.
  EXPECT_EQ(vm.vm.R[0], 0u);
}

TEST(FilterVm, BudgetStopsEndlessProgramsAndDisablesThem) {
  Vm vm;
  VmAssembler a;
  auto top = a.newLabel();
  a.bind(top);
  a.op(OpIncrement, Reg(0));
  a.jump(OpJump, top);
  std::vector<uint8_t> program = a.finish();
  FilterCode parent;
  vm.vm.prepare(parent, program.data(), uint32_t(program.size()));
  FilterCode instance;
  // The instance runs the parent's commands through altCommands, so when execute disables the
  // program the change shows up in parent.commands.
  instance.altCommands = &parent.commands;
  instance.commandCount = parent.commandCount;
  EXPECT_FALSE(vm.vm.execute(instance));
  // The budget is counted per command, tested at the jumps: 12.5 million rounds of two.
  EXPECT_EQ(vm.vm.R[0], 12500000u);
  EXPECT_EQ(parent.commands[0].opcode, uint32_t(OpReturn));
  // The disabled program now returns at once: execute succeeds, and R0 is not incremented.
  EXPECT_TRUE(vm.vm.execute(instance));
  EXPECT_EQ(vm.vm.R[0], 0u);
}

TEST(FilterVm, BadCheckBytePassesTheBlockThrough) {
  VmAssembler a;
  a.op(OpMove, Reg(0), Imm(7));
  std::vector<uint8_t> program = a.finish();
  // Flipping a bit of the first byte breaks the check, so prepare yields a single OpReturn in
  // place of the program.
  program[0] ^= 1;
  Vm vm;
  vm.code = FilterCode();
  vm.vm.prepare(vm.code, program.data(), uint32_t(program.size()));
  ASSERT_EQ(vm.code.commands.size(), 1u);
  EXPECT_EQ(vm.code.commands[0].opcode, uint32_t(OpReturn));
  vm.code.globalData.assign(FixedGlobalSize, 0);
  // The value 100 fits in one byte, so setting the low byte of the little-endian block length word
  // is enough.
  vm.code.globalData[GlobalBlockLength] = 100;
  vm.vm.execute(vm.code);
  // The unchanged block becomes the output: the window starts at memory and is 100 bytes long.
  EXPECT_EQ(vm.code.output, vm.vm.memory);
  EXPECT_EQ(vm.code.outputSize, 100u);
}

TEST(FilterVm, StaticAndGlobalDataAreLoadedBehindTheFixedArea) {
  VmAssembler a;
  a.op(OpMove, Reg(0), MemAt(GlobalAreaStart + 0x40));  // first word of the record's data
  a.op(OpMove, Reg(1), MemAt(GlobalAreaStart + 0x44));  // static data follows it
  std::vector<uint8_t> program = a.finish({0xEF, 0xBE, 0xAD, 0xDE});
  Vm vm;
  vm.vm.prepare(vm.code, program.data(), uint32_t(program.size()));
  // Four bytes past the fixed area hold the record's data word at 0x40, which R0 reads. R1 reads
  // the next word, the static bytes EF BE AD DE taken as little-endian.
  vm.code.globalData.assign(FixedGlobalSize + 4, 0);
  vm.code.globalData[0x40] = 0x2A;
  ASSERT_TRUE(vm.vm.execute(vm.code));
  EXPECT_EQ(vm.vm.R[0], 0x2Au);
  EXPECT_EQ(vm.vm.R[1], 0xDEADBEEFu);
}

// An output window that does not fit in memory becomes empty.
TEST(FilterVm, OutputOutsideMemoryIsEmpty) {
  VmAssembler a;
  a.op(OpMove, MemAt(GlobalAreaStart + GlobalOutputPos), Imm(0x3F000));
  a.op(OpMove, MemAt(GlobalAreaStart + GlobalBlockLength), Imm(0x1000));
  Vm vm;
  // 0x3F000 + 0x1000 = 0x40000 ends one byte past the last address 0x3FFFF, so the run's result is
  // ignored and only the window is checked.
  vm.run(a.finish());
  EXPECT_EQ(vm.code.output, vm.vm.memory);
  EXPECT_EQ(vm.code.outputSize, 0u);
}

// A program with the size and CRC32 of a standard one becomes the native filter, unless the
// build runs every program through the interpreter.
TEST(FilterVm, StandardProgramsAreRecognisedBySizeAndCrc) {
  struct Case {
    uint32_t size, crc, kind;
  } cases[] = {{53, 0xAD576887u, StandardE8}, {57, 0x3CD7E57Eu, StandardE8E9},
               {120, 0x3769893Fu, StandardItanium}, {29, 0x0E06077Du, StandardDelta},
               {149, 0x1C2C5DC8u, StandardRgb}, {216, 0xBC85E701u, StandardAudio},
               {40, 0x46B9C560u, StandardUpcase}};
  FilterVm vm;
  for (const Case& c : cases) {
    // The remaining bytes get a fixed pattern so that ForgeProgramCrc has bytes to adjust until
    // the size and CRC match the case.
    std::vector<uint8_t> program(c.size, 0);
    for (size_t i = 1; i < program.size(); i++) program[i] = uint8_t(i * 37);
    ASSERT_TRUE(test::ForgeProgramCrc(program, c.crc, 8));
    FilterCode code;
    vm.prepare(code, program.data(), c.size);
#ifdef QIZ_FORCE_VM_FILTERS
    EXPECT_NE(code.commands[0].opcode, uint32_t(OpStandardFilter));
#else
    // When recognised, the whole program is a single OpStandardFilter command whose op1.data
    // carries the filter kind.
    ASSERT_EQ(code.commands.size(), 1u);
    EXPECT_EQ(code.commands[0].opcode, uint32_t(OpStandardFilter));
    EXPECT_EQ(code.commands[0].op1.data, c.kind);
#endif
    // One byte changed (check byte kept valid): an ordinary program.
    program[20] ^= 0x40;
    program[0] ^= 0x40;
    vm.prepare(code, program.data(), c.size);
    EXPECT_NE(code.commands[0].opcode, uint32_t(OpStandardFilter));
  }
}

}  // namespace
}  // namespace qiz
