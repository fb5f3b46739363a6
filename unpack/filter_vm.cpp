#include "unpack/filter_vm.h"

#include <cstring>
#include <new>

#include "crypto/crc32.h"

namespace qiz {
namespace {

// Per opcode: number of operands, whether a byte-mode bit follows the opcode, and whether an
// immediate operand is a jump target.
struct OpcodeInfo {
  uint8_t operands;
  bool byteMode;
  bool jump;
};

constexpr OpcodeInfo OpcodeTable[40] = {
    {2, true, false},  {2, true, false},  {2, true, false},  {2, true, false},   // mov cmp add sub
    {1, false, true},  {1, false, true},  {1, true, false},  {1, true, false},   // jz jnz inc dec
    {1, false, true},  {2, true, false},  {2, true, false},  {2, true, false},   // jmp xor and or
    {2, true, false},  {1, false, true},  {1, false, true},  {1, false, true},   // test js jns jb
    {1, false, true},  {1, false, true},  {1, false, true},  {1, false, false},  // jbe ja jae push
    {1, false, false}, {1, false, true},  {0, false, false}, {1, true, false},   // pop call ret not
    {2, true, false},  {2, true, false},  {2, true, false},  {1, true, false},   // shl shr sar neg
    {0, false, false}, {0, false, false}, {0, false, false}, {0, false, false},  // pusha popa pushf popf
    {2, false, false}, {2, false, false}, {2, true, false},  {2, true, false},   // movzx movsx xchg mul
    {2, true, false},  {2, true, false},  {2, true, false},  {0, false, false},  // div adc sbb print
};

struct StandardProgram {
  uint32_t size;
  uint32_t crc;
  uint32_t kind;
};

constexpr StandardProgram StandardPrograms[] = {
    {53, 0xAD576887u, StandardE8},     {57, 0x3CD7E57Eu, StandardE8E9},
    {120, 0x3769893Fu, StandardItanium}, {29, 0x0E06077Du, StandardDelta},
    {149, 0x1C2C5DC8u, StandardRgb},    {216, 0xBC85E701u, StandardAudio},
    {40, 0x46B9C560u, StandardUpcase},
};

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Zero flag for a zero result, otherwise the result's sign bit.
inline uint32_t ZeroSign(uint32_t r) { return r == 0 ? FlagZero : (r & FlagSign); }

// Flags of r = x + y (+ carry): carry when the sum wrapped.
inline uint32_t FlagsOfSum(uint32_t x, uint32_t r, uint32_t carryIn = 0) {
  return r == 0 ? FlagZero : (((r < x || (r == x && carryIn)) ? FlagCarry : 0) | (r & FlagSign));
}

// Flags of r = x - y (- borrow): carry when the difference wrapped.
inline uint32_t FlagsOfDifference(uint32_t x, uint32_t r, uint32_t borrowIn = 0) {
  return r == 0 ? FlagZero : (((r > x || (r == x && borrowIn)) ? FlagCarry : 0) | (r & FlagSign));
}

// Shifts by y mod 32; the carry is the last bit shifted out, as if shifted by y - 1 first.
inline uint32_t ShiftLeft(uint32_t x, uint32_t y, uint32_t& flags) {
  const uint32_t r = x << (y & 31);
  flags = (((x << ((y - 1) & 31)) >> 31) & 1) | ZeroSign(r);
  return r;
}
inline uint32_t ShiftRight(uint32_t x, uint32_t y, bool arithmetic, uint32_t& flags) {
  const uint32_t r = arithmetic ? uint32_t(int32_t(x) >> (y & 31)) : x >> (y & 31);
  flags = ((x >> ((y - 1) & 31)) & 1) | ZeroSign(r);
  return r;
}

}  // namespace

// Where an operand's value lives during one command: a 32-bit cell (register or the command's
// own data field) or four bytes of VM memory (the allocation has 4 bytes of slack).
struct FilterVm::Location {
  uint32_t* word;
  uint8_t* bytes;

  uint32_t load(bool byteMode) const {
    if (word) return byteMode ? (*word & 0xFF) : *word;
    return byteMode ? bytes[0] : LoadLe32(bytes);
  }
  void store(bool byteMode, uint32_t v) const {
    if (word)
      *word = byteMode ? ((*word & ~0xFFu) | (v & 0xFF)) : v;
    else if (byteMode)
      bytes[0] = uint8_t(v);
    else
      StoreLe32(bytes, v);
  }
};

// A memory operand addresses (register + base) masked into the VM memory; the others their
// register or their own data field.
inline FilterVm::Location FilterVm::locate(FilterOperand& op) {
  switch (op.kind) {
    case OperandRegister:
      return {&R[op.data & 7], nullptr};
    case OperandMemory: {
      uint32_t address = (op.hasRegister ? R[op.data & 7] : 0) + op.base;
      return {nullptr, memory + (address & FilterMemoryMask)};
    }
    default:
      return {&op.data, nullptr};
  }
}

inline void FilterVm::push(uint32_t value) {
  R[7] -= 4;
  StoreLe32(stackWord(R[7]), value);
}

inline uint32_t FilterVm::pop() {
  const uint32_t value = LoadLe32(stackWord(R[7]));
  R[7] += 4;
  return value;
}

FilterVm::~FilterVm() { delete[] memory; }

bool FilterVm::allocate() {
  if (memory) return true;
  memory = new (std::nothrow) uint8_t[FilterMemorySize + 4]();
  return memory != nullptr;
}

void FilterVm::setMemory(uint32_t pos, const uint8_t* data, uint32_t size) {
  if (pos >= FilterMemorySize || data == memory + pos) return;
  uint32_t n = size < FilterMemorySize - pos ? size : FilterMemorySize - pos;
  if (n) memmove(memory + pos, data, n);
}

uint32_t FilterVm::ReadNumber(BitReader& in) {
  uint32_t v = in.peekBits16();
  switch (v & 0xC000) {
    case 0x0000:
      in.skipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        in.skipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      in.skipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      in.skipBits(2);
      v = in.peekBits16();
      in.skipBits(16);
      return v;
    default: {
      in.skipBits(2);
      uint32_t high = in.peekBits16();
      in.skipBits(16);
      uint32_t low = in.peekBits16();
      in.skipBits(16);
      return (high << 16) | low;
    }
  }
}

void FilterVm::decodeOperand(FilterOperand& op, bool byteMode) {
  uint32_t v = input.peekBits16();
  if (v & 0x8000) {
    op.kind = OperandRegister;
    op.data = (v >> 12) & 7;
    input.skipBits(4);
  } else if ((v & 0xC000) == 0) {
    op.kind = OperandImmediate;
    if (byteMode) {
      op.data = (v >> 6) & 0xFF;
      input.skipBits(10);
    } else {
      input.skipBits(2);
      op.data = ReadNumber(input);
    }
  } else {
    op.kind = OperandMemory;
    if ((v & 0x2000) == 0) {
      op.data = (v >> 10) & 7;
      op.base = 0;
      input.skipBits(6);
    } else {
      if ((v & 0x1000) == 0) {
        op.data = (v >> 9) & 7;
        input.skipBits(7);
      } else {
        op.hasRegister = false;
        op.data = 0;
        input.skipBits(4);
      }
      op.base = ReadNumber(input);
    }
  }
}

void FilterVm::prepare(FilterCode& code, const uint8_t* program, uint32_t size) {
  code.commands.clear();
  // The parse reads at most one buffer of bytecode; the margin behind it is zeroed.
  if (size > uint32_t(BitReaderSize)) size = BitReaderSize;
  memcpy(input.buffer, program, size);
  memset(input.buffer + size, 0, BitReaderMargin);
  input.readPos = 0;
  input.bitPos = 0;

  uint8_t sum = 0;
  for (uint32_t i = 1; i < size; i++) sum ^= program[i];
  input.skipBits(8);

  if (size > 0 && sum == program[0]) {
#ifndef QIZ_FORCE_VM_FILTERS
    uint32_t crc = Crc32(program, size);
    for (const StandardProgram& s : StandardPrograms) {
      if (s.size == size && s.crc == crc) {
        FilterCommand c;
        c.opcode = OpStandardFilter;
        c.op1.data = s.kind;
        code.commands.push_back(c);
        code.commandCount = 1;
        return;
      }
    }
#endif
    if (input.peekBits16() & 0x8000) {
      input.skipBits(1);
      uint32_t n = ReadNumber(input) + 1;
      code.staticData.clear();
      for (uint32_t i = 0; i < n && input.readPos < int32_t(size); i++) {
        code.staticData.push_back(uint8_t(input.peekBits16() >> 8));
        input.skipBits(8);
      }
    } else {
      input.skipBits(1);
    }

    while (input.readPos < int32_t(size)) {
      FilterCommand c;
      uint32_t v = input.peekBits16();
      if ((v & 0x8000) == 0) {
        c.opcode = v >> 12;
        input.skipBits(4);
      } else {
        c.opcode = (v >> 10) - 24;
        input.skipBits(6);
      }
      const OpcodeInfo& info = OpcodeTable[c.opcode];
      if (info.byteMode) {
        c.byteMode = (input.peekBits16() & 0x8000) != 0;
        input.skipBits(1);
      }
      if (info.operands > 0) decodeOperand(c.op1, c.byteMode);
      if (info.operands > 1) decodeOperand(c.op2, c.byteMode);
      if (info.operands == 1 && info.jump && c.op1.kind == OperandImmediate) {
        uint32_t t = c.op1.data;
        if (t >= 256) {
          t -= 256;
        } else {
          if (t >= 136)
            t -= 264;
          else if (t >= 16)
            t -= 8;
          else if (t >= 8)
            t -= 16;
          t += uint32_t(code.commands.size());
        }
        c.op1.data = t;
      }
      code.commands.push_back(c);
    }
  }
  code.commands.push_back(FilterCommand());  // the closing return
  code.commandCount = uint32_t(code.commands.size());
}

// Registers from the record, the record's global data and the program's static data into the
// global area, an empty stack.
void FilterVm::loadProgramData(const FilterCode& code) {
  for (int i = 0; i < 7; i++) R[i] = code.initRegs[i];
  uint32_t g = uint32_t(code.globalData.size());
  if (g > GlobalAreaSize) g = GlobalAreaSize;
  if (g) memcpy(memory + GlobalAreaStart, code.globalData.data(), g);
  const std::vector<uint8_t>& staticData = code.altStaticData ? *code.altStaticData : code.staticData;
  uint32_t s = uint32_t(staticData.size());
  if (s > GlobalAreaSize - g) s = GlobalAreaSize - g;
  if (s) memcpy(memory + GlobalAreaStart + g, staticData.data(), s);
  R[7] = FilterMemorySize;
  flags = 0;
}

// The output the program named in the global area; empty when it does not fit in memory.
void FilterVm::takeOutput(FilterCode& code) {
  uint32_t p = LoadLe32(memory + GlobalAreaStart + GlobalOutputPos) & FilterMemoryMask;
  uint32_t n = LoadLe32(memory + GlobalAreaStart + GlobalBlockLength) & FilterMemoryMask;
  if (p + n >= FilterMemorySize) p = n = 0;
  code.output = memory + p;
  code.outputSize = n;
}

bool FilterVm::execute(FilterCode& code, int32_t budget) {
  assert(memory != nullptr);
  assert(budget > 0 && budget <= FilterBudget);
  loadProgramData(code);
  std::vector<FilterCommand>& commands = code.altCommands ? *code.altCommands : code.commands;
  uint32_t count = code.commandCount;
  if (count > commands.size()) count = uint32_t(commands.size());
  const bool ok = run(commands.data(), count, budget);
  // A program that spends the whole budget loops: its later instances pass their block through.
  if (!ok && budget == FilterBudget && !commands.empty()) commands[0] = FilterCommand();
  takeOutput(code);
  return ok;
}

// The interpreter. Both operand locations are found before the command runs; a control
// transfer to a target outside the program ends the run normally, and otherwise the budget
// (tested only there) decides whether the run may go on. False when the budget ran out.
bool FilterVm::run(FilterCommand* commands, uint32_t count, int32_t budget) {
  const int32_t initialBudget = budget;
  auto finish = [&](bool ok) {
    executed = uint32_t(initialBudget - budget);
    return ok;
  };
  uint32_t ip = 0;
  while (ip < count) {
    FilterCommand& c = commands[ip];
    const Location a = locate(c.op1);
    const Location b = locate(c.op2);
    const bool bm = c.byteMode;
    budget--;
    bool jump = false;

    switch (c.opcode) {
      case OpMove:
        a.store(bm, b.load(bm));
        break;
      case OpCompare: {
        const uint32_t x = a.load(bm);
        flags = FlagsOfDifference(x, x - b.load(bm));
        break;
      }
      case OpAdd: {
        const uint32_t x = a.load(bm), r = x + b.load(bm);
        flags = FlagsOfSum(x, r);
        a.store(bm, r);
        break;
      }
      case OpSubtract: {
        const uint32_t x = a.load(bm), r = x - b.load(bm);
        flags = FlagsOfDifference(x, r);
        a.store(bm, r);
        break;
      }
      case OpJumpZero: jump = (flags & FlagZero) != 0; break;
      case OpJumpNotZero: jump = (flags & FlagZero) == 0; break;
      case OpIncrement:
      case OpDecrement: {
        const uint32_t r = a.load(bm) + (c.opcode == OpIncrement ? 1u : ~0u);
        a.store(bm, r);
        flags = ZeroSign(r);
        break;
      }
      case OpJump: jump = true; break;
      case OpXor:
      case OpAnd:
      case OpOr: {
        const uint32_t x = a.load(bm), y = b.load(bm);
        const uint32_t r = c.opcode == OpXor ? x ^ y : c.opcode == OpAnd ? x & y : x | y;
        flags = ZeroSign(r);
        a.store(bm, r);
        break;
      }
      case OpTest: flags = ZeroSign(a.load(bm) & b.load(bm)); break;
      case OpJumpSign: jump = (flags & FlagSign) != 0; break;
      case OpJumpNotSign: jump = (flags & FlagSign) == 0; break;
      case OpJumpBelow: jump = (flags & FlagCarry) != 0; break;
      case OpJumpBelowEqual: jump = (flags & (FlagCarry | FlagZero)) != 0; break;
      case OpJumpAbove: jump = (flags & (FlagCarry | FlagZero)) == 0; break;
      case OpJumpAboveEqual: jump = (flags & FlagCarry) == 0; break;
      case OpPush:
        // The operand is read after the stack pointer moved: "push r7" stores the new value.
        R[7] -= 4;
        StoreLe32(stackWord(R[7]), a.load(false));
        break;
      case OpPop:
        // Stored before the stack pointer moves: "pop r7" ends with the popped value plus 4.
        a.store(false, LoadLe32(stackWord(R[7])));
        R[7] += 4;
        break;
      case OpCall:
        push(ip + 1);
        jump = true;
        break;
      case OpReturn: {
        if (R[7] >= FilterMemorySize) return finish(true);
        const uint32_t target = pop();
        if (target >= count) return finish(true);
        if (budget <= 0) return finish(false);
        ip = target;
        continue;
      }
      case OpNot: a.store(bm, ~a.load(bm)); break;
      case OpShiftLeft: a.store(bm, ShiftLeft(a.load(bm), b.load(bm), flags)); break;
      case OpShiftRight:
      case OpShiftRightArith:
        a.store(bm, ShiftRight(a.load(bm), b.load(bm), c.opcode == OpShiftRightArith, flags));
        break;
      case OpNegate: {
        const uint32_t r = 0u - a.load(bm);
        flags = r == 0 ? FlagZero : (FlagCarry | (r & FlagSign));
        a.store(bm, r);
        break;
      }
      case OpPushAll:
        for (uint32_t i = 0; i < 8; i++) StoreLe32(stackWord(R[7] - 4 - 4 * i), R[i]);
        R[7] -= 32;
        break;
      case OpPopAll: {
        const uint32_t sp = R[7];
        for (uint32_t i = 0; i < 8; i++) R[7 - i] = LoadLe32(stackWord(sp + 4 * i));
        break;
      }
      case OpPushFlags: push(flags); break;
      case OpPopFlags: flags = pop(); break;
      case OpMoveZeroExt: a.store(false, b.load(true)); break;
      case OpMoveSignExt: a.store(false, uint32_t(int32_t(int8_t(b.load(true))))); break;
      case OpExchange: {
        const uint32_t x = a.load(bm);
        a.store(bm, b.load(bm));
        b.store(bm, x);
        break;
      }
      case OpMultiply: a.store(bm, a.load(bm) * b.load(bm)); break;
      case OpDivide: {
        const uint32_t y = b.load(bm);
        if (y != 0) a.store(bm, a.load(bm) / y);
        break;
      }
      case OpAddCarry: {
        const uint32_t carry = flags & FlagCarry;
        const uint32_t x = a.load(bm), r = x + b.load(bm) + carry;
        flags = FlagsOfSum(x, r, carry);
        a.store(bm, r);
        break;
      }
      case OpSubtractBorrow: {
        const uint32_t carry = flags & FlagCarry;
        const uint32_t x = a.load(bm), r = x - b.load(bm) - carry;
        flags = FlagsOfDifference(x, r, carry);
        a.store(bm, r);
        break;
      }
      case OpStandardFilter: RunStandardFilter(c.op1.data, memory, R); break;
      default: break;  // print, and opcodes the format does not define
    }

    if (!jump) {
      ip++;
      continue;
    }
    const uint32_t target = a.load(false);
    if (target >= count) return finish(true);
    if (budget <= 0) return finish(false);
    ip = target;
  }
  return finish(true);
}

}  // namespace qiz
