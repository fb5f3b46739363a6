// The filter virtual machine: a 32-bit register machine with 40 instructions whose programs
// post-process decoded blocks in a 256 KB memory. Programs arrive as bytecode inside filter
// records; the seven standard programs are recognised and run as native code instead.
#pragma once
#include <cassert>
#include <cstdint>
#include <vector>

#include "unpack/bit_reader.h"

namespace qiz {

constexpr uint32_t FilterMemorySize = 0x40000;
constexpr uint32_t FilterMemoryMask = FilterMemorySize - 1;
constexpr uint32_t GlobalAreaStart = 0x3C000;
constexpr uint32_t GlobalAreaSize = 0x2000;
constexpr uint32_t FixedGlobalSize = 0x40;
// Commands a program may run per block before it is stopped and disabled. The fuzz build
// lowers it (QIZ_FILTER_BUDGET): looping programs are common among mutated inputs, and each ran
// the full budget, about two seconds under the sanitizers. Every other build keeps 25 million.
#ifndef QIZ_FILTER_BUDGET
#define QIZ_FILTER_BUDGET 25000000
#endif
constexpr int32_t FilterBudget = QIZ_FILTER_BUDGET;

// Words of the fixed global area, as offsets from GlobalAreaStart.
constexpr uint32_t GlobalBlockLength = 0x1C;  // after a run: size of the output
constexpr uint32_t GlobalOutputPos = 0x20;    // after a run: position of the output
constexpr uint32_t GlobalWrittenLow = 0x24;
constexpr uint32_t GlobalWrittenHigh = 0x28;
constexpr uint32_t GlobalExecCount = 0x2C;

enum FilterOpcode : uint32_t {
  OpMove, OpCompare, OpAdd, OpSubtract, OpJumpZero, OpJumpNotZero, OpIncrement, OpDecrement,
  OpJump, OpXor, OpAnd, OpOr, OpTest, OpJumpSign, OpJumpNotSign, OpJumpBelow,
  OpJumpBelowEqual, OpJumpAbove, OpJumpAboveEqual, OpPush, OpPop, OpCall, OpReturn, OpNot,
  OpShiftLeft, OpShiftRight, OpShiftRightArith, OpNegate, OpPushAll, OpPopAll, OpPushFlags,
  OpPopFlags, OpMoveZeroExt, OpMoveSignExt, OpExchange, OpMultiply, OpDivide, OpAddCarry,
  OpSubtractBorrow, OpPrint, OpStandardFilter
};

enum FilterOperandKind : uint32_t { OperandRegister, OperandImmediate, OperandMemory, OperandNone };

constexpr uint32_t FlagCarry = 1;
constexpr uint32_t FlagZero = 2;
constexpr uint32_t FlagSign = 0x80000000u;

enum StandardFilterKind : uint32_t {
  StandardNone, StandardE8, StandardE8E9, StandardItanium, StandardRgb, StandardAudio,
  StandardDelta, StandardUpcase
};

struct FilterOperand {
  uint32_t kind = OperandNone;
  uint32_t data = 0;  // register number, immediate value, jump target or standard filter kind
  uint32_t base = 0;  // offset of a memory operand
  bool hasRegister = true;  // memory operands only: false when the address is the base alone
};

struct FilterCommand {
  uint32_t opcode = OpReturn;
  bool byteMode = false;
  FilterOperand op1, op2;
};

// A prepared program (for a filter number) or one instance of it (for a pending block).
struct FilterCode {
  std::vector<FilterCommand> commands;
  std::vector<FilterCommand>* altCommands = nullptr;  // the parent program's commands
  uint32_t commandCount = 0;
  std::vector<uint8_t> globalData;
  std::vector<uint8_t> staticData;
  const std::vector<uint8_t>* altStaticData = nullptr;  // the parent program's static data
  uint32_t initRegs[7] = {};
  uint8_t* output = nullptr;  // into VM memory, set by a run
  uint32_t outputSize = 0;
};

class FilterVm {
 public:
  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the VM memory on first use. False when the allocation fails.
  bool allocate();

  // Turns `size` bytes of bytecode into commands of `code`. A program whose check byte does not
  // match becomes a single return; a standard program becomes one native command.
  void prepare(FilterCode& code, const uint8_t* program, uint32_t size);

  // Runs `code` over the current memory and sets its output. False when the instruction budget
  // ran out (the program's first command is then turned into a return).
  bool execute(FilterCode& code) { return execute(code, FilterBudget); }
  // The same with at most `budget` (1..FilterBudget) commands. Only a program that spends the
  // whole FilterBudget is turned into a return; a smaller budget stops the run and nothing else.
  bool execute(FilterCode& code, int32_t budget);

  // Copies min(size, FilterMemorySize - pos) bytes to memory at pos; `data` may point into it.
  void setMemory(uint32_t pos, const uint8_t* data, uint32_t size);

  // The variable-length number code of filter records and programs.
  static uint32_t ReadNumber(BitReader& in);

  uint8_t* memory = nullptr;  // FilterMemorySize + 4 bytes once allocated
  uint32_t R[8] = {};
  uint32_t flags = 0;
  uint32_t executed = 0;  // commands the last run executed

 private:
  struct Location;
  Location locate(FilterOperand& op);
  uint8_t* stackWord(uint32_t address) { return memory + (address & FilterMemoryMask); }
  void push(uint32_t value);
  uint32_t pop();
  void loadProgramData(const FilterCode& code);
  void takeOutput(FilterCode& code);
  bool run(FilterCommand* commands, uint32_t count, int32_t budget);
  void decodeOperand(FilterOperand& op, bool byteMode);

  BitReader input;
};

// Runs a standard filter natively over VM memory with the registers a filter record set.
// Parameters outside what a well-formed record produces make the filter do nothing.
void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* registers);

}  // namespace qiz
