#include "tests/support/vm_assembler.h"

#include <cassert>

#include "crypto/crc32.h"
#include "tests/support/bit_writer.h"

namespace qiz {
namespace test {
namespace {

// Opcodes that read a byte-mode bit, and opcodes whose immediate is a jump target.
bool HasByteMode(uint32_t op) {
  static const bool table[40] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0};
  return table[op];
}

int OperandCount(uint32_t op) {
  static const int table[40] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
                                1, 1, 0, 1, 2, 2, 2, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
  return table[op];
}

void PutArg(BitWriter& w, const VmArg& a, bool byteMode) {
  switch (a.kind) {
    case VmArg::Register:
      w.putBit(1);
      w.put(a.value, 3);
      break;
    case VmArg::Immediate:
      w.put(0, 2);
      if (byteMode)
        w.put(a.value & 0xFF, 8);
      else
        w.putNumber(a.value);
      break;
    case VmArg::Memory:
      w.put(1, 2);
      if (a.hasRegister && a.base == 0) {
        w.putBit(0);
        w.put(a.value, 3);
      } else if (a.hasRegister) {
        w.put(2, 2);
        w.put(a.value, 3);
        w.putNumber(a.base);
      } else {
        w.put(3, 2);
        w.putNumber(a.base);
      }
      break;
    case VmArg::None:
      assert(!"operand missing");
      break;
  }
}

}  // namespace

void VmAssembler::op(uint32_t opcode, VmArg a, VmArg b, bool byteMode) {
  commands.push_back({opcode, byteMode, a, b, -1});
}

VmAssembler::Label VmAssembler::newLabel() {
  labels.push_back(-1);
  return Label(labels.size() - 1);
}

void VmAssembler::bind(Label label) { labels[size_t(label)] = int(commands.size()); }

void VmAssembler::jump(uint32_t opcode, Label target) {
  commands.push_back({opcode, false, Imm(0), {}, target});
}

void VmAssembler::rawTarget(uint32_t opcode, uint32_t encoded) {
  commands.push_back({opcode, false, Imm(encoded), {}, -1});
}

std::vector<uint8_t> VmAssembler::finish(const std::vector<uint8_t>& staticData) const {
  BitWriter w;
  w.putByte(0);  // check byte, filled in below
  if (staticData.empty()) {
    w.putBit(0);
  } else {
    w.putBit(1);
    w.putNumber(uint32_t(staticData.size() - 1));
    for (uint8_t b : staticData) w.putByte(b);
  }
  for (const Command& c : commands) {
    if (c.opcode < 8) {
      w.put(c.opcode, 4);
    } else {
      w.put(c.opcode + 24, 6);
    }
    if (HasByteMode(c.opcode)) w.putBit(c.byteMode ? 1 : 0);
    int count = OperandCount(c.opcode);
    if (c.label >= 0) {
      assert(labels[size_t(c.label)] >= 0);
      PutArg(w, Imm(uint32_t(labels[size_t(c.label)]) + 256), false);
      continue;
    }
    if (count > 0) PutArg(w, c.a, c.byteMode);
    if (count > 1) PutArg(w, c.b, c.byteMode);
  }
  // The padding bits of the last byte decode as one more command (a move between immediates);
  // it is harmless and, like the closing return, never reached after a final return.
  std::vector<uint8_t> bytes = w.bytes;
  uint8_t sum = 0;
  for (size_t i = 1; i < bytes.size(); i++) sum ^= bytes[i];
  bytes[0] = sum;
  return bytes;
}

bool ForgeProgramCrc(std::vector<uint8_t>& program, uint32_t crc, size_t free) {
  // CRC32 is affine in the input bits, and so is the check byte, so the CRC of the program as
  // a function of the 48 free bits is affine: solve the 32 equations by elimination.
  const size_t freeBits = 48;
  auto evaluate = [&](uint64_t bits) {
    for (size_t i = 0; i < 6; i++) program[free + i] = uint8_t(bits >> (8 * i));
    uint8_t sum = 0;
    for (size_t i = 1; i < program.size(); i++) sum ^= program[i];
    program[0] = sum;
    return Crc32(program.data(), program.size());
  };
  uint32_t base = evaluate(0);
  std::vector<uint32_t> effect(freeBits);
  for (size_t b = 0; b < freeBits; b++) effect[b] = evaluate(uint64_t(1) << b) ^ base;
  // Gaussian elimination over GF(2): columns are free bits, target = crc ^ base.
  uint32_t target = crc ^ base;
  std::vector<uint32_t> vec(effect);
  std::vector<uint64_t> combo(freeBits);
  for (size_t b = 0; b < freeBits; b++) combo[b] = uint64_t(1) << b;
  uint64_t solution = 0;
  size_t rank = 0;
  for (int bit = 31; bit >= 0 && rank < freeBits; bit--) {
    size_t pivot = rank;
    while (pivot < freeBits && !((vec[pivot] >> bit) & 1)) pivot++;
    if (pivot == freeBits) continue;
    std::swap(vec[pivot], vec[rank]);
    std::swap(combo[pivot], combo[rank]);
    for (size_t k = 0; k < freeBits; k++)
      if (k != rank && ((vec[k] >> bit) & 1)) {
        vec[k] ^= vec[rank];
        combo[k] ^= combo[rank];
      }
    if ((target >> bit) & 1) {
      target ^= vec[rank];
      solution ^= combo[rank];
    }
    rank++;
  }
  if (target != 0) return false;
  return evaluate(solution) == crc;
}

}  // namespace test
}  // namespace qiz
