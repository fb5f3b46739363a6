// Test helper: assembles filter VM programs into the bytecode that filter records carry
// (check byte, optional static data, commands). Jump targets are labels, encoded as absolute
// command indexes; `rawTarget` writes an encoded target as is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qiz {
namespace test {

struct VmArg {
  enum Kind { Register, Immediate, Memory, None } kind = None;
  uint32_t value = 0;  // register number or immediate value
  bool hasRegister = false;
  uint32_t base = 0;
};

inline VmArg Reg(uint32_t r) { return {VmArg::Register, r, false, 0}; }
inline VmArg Imm(uint32_t v) { return {VmArg::Immediate, v, false, 0}; }
inline VmArg Mem(uint32_t r, uint32_t base = 0) { return {VmArg::Memory, r, true, base}; }
inline VmArg MemAt(uint32_t address) { return {VmArg::Memory, 0, false, address}; }

class VmAssembler {
 public:
  using Label = int;

  // A command with up to two operands. `byteMode` is written for opcodes that take it.
  void op(uint32_t opcode, VmArg a = {}, VmArg b = {}, bool byteMode = false);
  void opB(uint32_t opcode, VmArg a = {}, VmArg b = {}) { op(opcode, a, b, true); }

  Label newLabel();
  void bind(Label label);  // the label names the next command
  void jump(uint32_t opcode, Label target);      // jumps and call
  void rawTarget(uint32_t opcode, uint32_t encoded);  // target immediate exactly as given
  uint32_t next() const { return uint32_t(commands.size()); }

  // Bytecode with the check byte. `staticData` follows the header when not empty.
  std::vector<uint8_t> finish(const std::vector<uint8_t>& staticData = {}) const;

 private:
  struct Command {
    uint32_t opcode;
    bool byteMode;
    VmArg a, b;
    int label;  // -1 unless the target is a label
  };
  std::vector<Command> commands;
  std::vector<int> labels;
};

// Makes `program` carry the size and CRC32 of a standard program: solves the bytes at
// [free, free + 6) so that the CRC32 matches `crc` while the check byte stays valid.
// Returns false when no solution exists for these positions.
bool ForgeProgramCrc(std::vector<uint8_t>& program, uint32_t crc, size_t free);

}  // namespace test
}  // namespace qiz
