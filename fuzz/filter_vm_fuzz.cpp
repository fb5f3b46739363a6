// Filter VM programs run directly. Input layout:
//   byte 0      bit 0: run a standard filter natively instead of a program
//   bytes 1..28 the seven initial registers (little endian)
//   bytes 29..  program bytecode (its check byte is fixed up so the program is not dropped);
//               for a standard filter: the filter kind, then the block's bytes
// Afterwards the output the program names must lie inside the VM memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unpack/filter_vm.h"

namespace {

constexpr size_t HeaderSize = 29;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeaderSize + 1) return 0;
  static qiz::FilterVm* vm = [] {
    qiz::FilterVm* v = new qiz::FilterVm;
    if (!v->allocate()) abort();
    return v;
  }();
  uint32_t registers[7];
  for (int i = 0; i < 7; i++) registers[i] = Le32(data + 1 + 4 * i);
  const uint8_t* body = data + HeaderSize;
  size_t bodySize = size - HeaderSize;

  if (data[0] & 1) {
    memset(vm->memory, 0, qiz::FilterMemorySize + 4);
    vm->setMemory(0, body + 1, uint32_t(bodySize - 1));
    qiz::RunStandardFilter(body[0] % 8, vm->memory, registers);
    return 0;
  }

  uint8_t* program = static_cast<uint8_t*>(malloc(bodySize));
  memcpy(program, body, bodySize);
  uint8_t sum = 0;
  for (size_t i = 1; i < bodySize; i++) sum ^= program[i];
  program[0] = sum;

  qiz::FilterCode code;
  vm->prepare(code, program, uint32_t(bodySize));
  free(program);
  code.commandCount = uint32_t(code.commands.size());
  code.globalData.assign(qiz::FixedGlobalSize, 0);
  memcpy(code.initRegs, registers, sizeof registers);
  // The block length the decoder would pass: register 4.
  uint32_t length = registers[4] & qiz::FilterMemoryMask;
  memcpy(&code.globalData[qiz::GlobalBlockLength], &length, 4);
  vm->execute(code);
  if (code.output < vm->memory || code.output + code.outputSize > vm->memory + qiz::FilterMemorySize) {
    fprintf(stderr, "filter output outside the VM memory\n");
    abort();
  }
  return 0;
}
