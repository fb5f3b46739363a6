/*
 * Builds the pieces of crafted filter records: record bodies coded with BitWriter's number code,
 * and filter programs from VmAssembler or written out byte by byte.
 */
#include "tests/support/hostile_filters.h"

#include "tests/support/bit_writer.h"
#include "tests/support/vm_assembler.h"
#include "unpack/filters.h"

namespace qiz {
namespace test {

std::vector<uint8_t> FilterRecordBody(int64_t number, uint32_t start, int64_t length,
                                      const std::vector<uint8_t>& program, uint8_t& first) {
  BitWriter w;
  // Each optional field present sets its flag bit in first; the start is always written.
  first = 0;
  if (number >= 0) {
    first |= RecordHasNumber;
    w.putNumber(uint32_t(number));
  }
  w.putNumber(start);
  if (length >= 0) {
    first |= RecordHasLength;
    w.putNumber(uint32_t(length));
  }
  if (!program.empty()) {
    w.putNumber(uint32_t(program.size()));
    for (uint8_t v : program) w.putByte(v);
  }
  // The last byte may be partly used; its unused low bits stay zero.
  return w.bytes;
}

std::vector<uint8_t> LoopingProgram(uint32_t tag) {
  VmAssembler a;
  a.op(OpMove, Reg(0), Imm(tag));
  auto loop = a.newLabel();
  a.bind(loop);
  a.op(OpIncrement, Reg(1));
  // The jump back to the label repeats the increment of R1 with no exit.
  a.jump(OpJump, loop);
  return a.finish();
}

std::vector<uint8_t> TinyProgram(uint32_t tag) {
  VmAssembler a;
  a.op(OpMove, Reg(0), Imm(tag));
  a.op(OpReturn);
  return a.finish();
}

std::vector<uint8_t> HugeProgram(uint32_t tag) {
  // Every 0xFF byte is one command, so the program is nothing but commands up to its size.
  std::vector<uint8_t> p(0x7F00, 0xFF);
  // The tag is mixed into bytes 2 and 3 before the sum is taken.
  p[1] = 0x7F;  // first bit clear: no static data
  p[2] ^= uint8_t(tag);
  p[3] ^= uint8_t(tag >> 8);
  uint8_t sum = 0;
  for (size_t i = 1; i < p.size(); i++) sum ^= p[i];
  // Byte 0 is the XOR of all later bytes, recomputed after the tag so the check still holds.
  p[0] = sum;
  return p;
}

}  // namespace test
}  // namespace qiz
