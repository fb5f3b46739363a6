#include "pack/filter_programs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/crc32.h"
#include "pack/huff_encoder.h"

namespace qiz {

void PutFilterNumber(BitWriter& out, uint32_t v) {
  if (v < 16) {
    out.putBits(v, 6);
  } else if (v < 256) {
    out.putBits(0x100 | v, 10);
  } else if (v < 0x10000) {
    out.putBits(2, 2);
    out.putBits(v, 16);
  } else {
    out.putBits(3, 2);
    out.putBits(v, 32);
  }
}

namespace {

struct OpInfo {
  const char* name;
  uint8_t operands;
  bool byteMode;  // the command carries a mode bit
  bool target;    // an immediate operand is a command index
};

// Indexed by opcode.
const OpInfo Ops[40] = {
    {"mov", 2, true, false},   {"cmp", 2, true, false},   {"add", 2, true, false},
    {"sub", 2, true, false},   {"jz", 1, false, true},    {"jnz", 1, false, true},
    {"inc", 1, true, false},   {"dec", 1, true, false},   {"jmp", 1, false, true},
    {"xor", 2, true, false},   {"and", 2, true, false},   {"or", 2, true, false},
    {"test", 2, true, false},  {"js", 1, false, true},    {"jns", 1, false, true},
    {"jb", 1, false, true},    {"jbe", 1, false, true},   {"ja", 1, false, true},
    {"jae", 1, false, true},   {"push", 1, false, false}, {"pop", 1, false, false},
    {"call", 1, false, true},  {"ret", 0, false, false},  {"not", 1, true, false},
    {"shl", 2, true, false},   {"shr", 2, true, false},   {"sar", 2, true, false},
    {"neg", 1, true, false},   {"pusha", 0, false, false}, {"popa", 0, false, false},
    {"pushf", 0, false, false}, {"popf", 0, false, false}, {"movzx", 2, false, false},
    {"movsx", 2, false, false}, {"xchg", 2, true, false},  {"mul", 2, true, false},
    {"div", 2, true, false},   {"adc", 2, true, false},   {"sbb", 2, true, false},
    {"print", 0, false, false},
};

struct Operand {
  enum Kind { Reg, Imm, Mem, MemBase, Label } kind = Imm;
  uint32_t reg = 0;
  uint32_t value = 0;
  std::string label;
};

struct Command {
  int opcode = -1;
  int mode = 0;  // 0 word, 1 byte, 2 free
  int operandCount = 0;
  Operand op[2];
};

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(uint8_t(s[a]))) a++;
  while (b > a && std::isspace(uint8_t(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

bool ParseNumber(const std::string& s, uint32_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const bool negative = s[0] == '-';
  unsigned long n = std::strtoul(s.c_str() + (negative ? 1 : 0), &end, 0);
  if (*end != 0) return false;
  v = negative ? uint32_t(0u - uint32_t(n)) : uint32_t(n);
  return true;
}

bool ParseOperand(const std::string& text, Operand& o) {
  const std::string s = Trim(text);
  if (s.size() == 2 && s[0] == 'r' && s[1] >= '0' && s[1] <= '7') {
    o.kind = Operand::Reg;
    o.reg = uint32_t(s[1] - '0');
    return true;
  }
  if (!s.empty() && s[0] == '#') {
    o.kind = Operand::Imm;
    return ParseNumber(s.substr(1), o.value);
  }
  if (!s.empty() && s[0] == '[' && s.back() == ']') {
    const std::string in = Trim(s.substr(1, s.size() - 2));
    if (in.size() >= 2 && in[0] == 'r' && in[1] >= '0' && in[1] <= '7') {
      o.reg = uint32_t(in[1] - '0');
      const std::string rest = Trim(in.substr(2));
      if (rest.empty()) {
        o.kind = Operand::Mem;
        return true;
      }
      if (rest[0] != '+') return false;
      o.kind = Operand::MemBase;
      return ParseNumber(Trim(rest.substr(1)), o.value);
    }
    o.kind = Operand::MemBase;
    o.reg = 8;  // no register
    return ParseNumber(in, o.value);
  }
  if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
  o.kind = Operand::Label;
  o.label = s;
  return true;
}

struct Assembly {
  std::vector<uint8_t> bits;   // one entry per bit, most significant first
  std::vector<size_t> free;    // positions of bits the solver may choose
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) bits.push_back(uint8_t((v >> i) & 1));
  }
  void number(uint32_t v) {
    BitWriter w;
    PutFilterNumber(w, v);
    const uint64_t n = w.bitCount();
    w.alignToByte();
    for (uint64_t i = 0; i < n; i++) bits.push_back(uint8_t((w.bytes()[i / 8] >> (7 - i % 8)) & 1));
  }
};

bool Encode(const std::vector<Command>& commands, const std::vector<std::pair<std::string, size_t>>& labels,
            Assembly& a) {
  for (size_t index = 0; index < commands.size(); index++) {
    const Command& c = commands[index];
    const OpInfo& info = Ops[c.opcode];
    if (c.opcode < 8)
      a.put(uint32_t(c.opcode), 4);
    else
      a.put(uint32_t(c.opcode + 24), 6);
    if (info.byteMode) {
      if (c.mode == 2) a.free.push_back(a.bits.size());
      a.put(c.mode == 1 ? 1 : 0, 1);
    }
    for (int k = 0; k < c.operandCount; k++) {
      const Operand& o = c.op[k];
      switch (o.kind) {
        case Operand::Reg: a.put(8 | o.reg, 4); break;
        case Operand::Imm:
          if (c.mode == 1 && info.byteMode) {
            a.put(o.value & 0xFF, 10);
          } else {
            a.put(0, 2);
            a.number(o.value);
          }
          break;
        case Operand::Mem: a.put(0x10 | o.reg, 6); break;
        case Operand::MemBase:
          if (o.reg == 8)
            a.put(7, 4);
          else
            a.put(0x30 | o.reg, 7);
          a.number(o.value);
          break;
        case Operand::Label: {
          size_t target = SIZE_MAX;
          for (const auto& l : labels)
            if (l.first == o.label) target = l.second;
          if (target == SIZE_MAX || !info.target || c.operandCount != 1) return false;
          // The shortest of the decoder's target forms: relative -8..7 in a 4-bit number,
          // -128..127 in an 8-bit one, else absolute.
          const int64_t rel = int64_t(target) - int64_t(index);
          uint32_t t;
          if (rel >= 0 && rel <= 7)
            t = uint32_t(rel);
          else if (rel >= -8 && rel <= -1)
            t = uint32_t(rel + 16);
          else if (rel >= 8 && rel <= 127)
            t = uint32_t(rel + 8);
          else if (rel >= -128 && rel <= -9)
            t = uint32_t(rel + 264);
          else
            t = uint32_t(target + 256);
          a.put(0, 2);
          a.number(t);
          break;
        }
      }
    }
  }
  return true;
}

// Chooses the free bits (and the check byte) so that the XOR of all bytes is 0, which makes
// byte 0 the XOR of the others, and the CRC32 of the bytes equals `crc`. Both conditions are
// affine in the bits, so this is a linear system over GF(2): 40 equations.
bool Solve(Assembly& a, size_t size, uint32_t crc, std::vector<uint8_t>& out) {
  std::vector<size_t> unknowns;
  for (size_t i = 0; i < 8; i++) unknowns.push_back(i);
  for (size_t p : a.free) unknowns.push_back(p);
  if (unknowns.size() > 64) unknowns.resize(64);
  auto pack = [&](const std::vector<uint8_t>& bits) {
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < bits.size() && i < size * 8; i++)
      if (bits[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    return bytes;
  };
  auto effect = [&](const std::vector<uint8_t>& bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return uint64_t(Crc32(bytes.data(), bytes.size())) | uint64_t(x) << 32;
  };
  std::vector<uint8_t> bits = a.bits;
  bits.resize(size * 8, 0);
  for (size_t u : unknowns) bits[u] = 0;
  const std::vector<uint8_t> zero(size, 0);
  const uint64_t zeroEffect = effect(zero);
  const uint64_t baseEffect = effect(pack(bits));
  // Column j: what flipping unknown j changes.
  std::vector<uint64_t> column(unknowns.size());
  for (size_t j = 0; j < unknowns.size(); j++) {
    std::vector<uint8_t> e(size, 0);
    e[unknowns[j] / 8] = uint8_t(0x80 >> (unknowns[j] % 8));
    column[j] = effect(e) ^ zeroEffect;
  }
  const uint64_t want = baseEffect ^ uint64_t(crc);  // the XOR part must become 0
  // Gaussian elimination on the 40 equations; rows are bit positions of the effect word.
  std::vector<uint64_t> rows(40, 0);  // coefficients over the unknowns
  uint64_t rhs = 0;
  for (int r = 0; r < 40; r++) {
    for (size_t j = 0; j < unknowns.size(); j++)
      if ((column[j] >> r) & 1) rows[size_t(r)] |= uint64_t(1) << j;
    if ((want >> r) & 1) rhs |= uint64_t(1) << r;
  }
  std::vector<int> pivotRow(unknowns.size(), -1);
  int rank = 0;
  for (size_t j = 0; j < unknowns.size() && rank < 40; j++) {
    int found = -1;
    for (int r = rank; r < 40; r++)
      if ((rows[size_t(r)] >> j) & 1) {
        found = r;
        break;
      }
    if (found < 0) continue;
    std::swap(rows[size_t(found)], rows[size_t(rank)]);
    const uint64_t bf = (rhs >> found) & 1, br = (rhs >> rank) & 1;
    rhs &= ~((uint64_t(1) << found) | (uint64_t(1) << rank));
    rhs |= (bf << rank) | (br << found);
    for (int r = 0; r < 40; r++)
      if (r != rank && ((rows[size_t(r)] >> j) & 1)) {
        rows[size_t(r)] ^= rows[size_t(rank)];
        if ((rhs >> rank) & 1) rhs ^= uint64_t(1) << r;
      }
    pivotRow[j] = rank++;
  }
  for (int r = rank; r < 40; r++)
    if ((rhs >> r) & 1) return false;
  for (size_t j = 0; j < unknowns.size(); j++)
    if (pivotRow[j] >= 0) bits[unknowns[j]] = uint8_t((rhs >> pivotRow[j]) & 1);
  out = pack(bits);
  return effect(out) == uint64_t(crc);
}

}  // namespace

bool AssembleFilterProgram(const char* listing, size_t size, uint32_t crc, std::vector<uint8_t>& out) {
  std::vector<Command> commands;
  std::vector<std::pair<std::string, size_t>> labels;
  const char* p = listing;
  while (*p) {
    const char* eol = std::strchr(p, '\n');
    std::string line = eol ? std::string(p, eol) : std::string(p);
    p = eol ? eol + 1 : p + line.size();
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.resize(comment);
    line = Trim(line);
    if (line.empty()) continue;
    if (line.back() == ':') {
      labels.push_back({Trim(line.substr(0, line.size() - 1)), commands.size()});
      continue;
    }
    Command c;
    const size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    const std::string args = space == std::string::npos ? "" : Trim(line.substr(space));
    if (name.size() > 2 && name[name.size() - 2] == '.') {
      const char m = name.back();
      if (m != 'b' && m != 'x') return false;
      c.mode = m == 'b' ? 1 : 2;
      name.resize(name.size() - 2);
    }
    for (int op = 0; op < 40; op++)
      if (name == Ops[op].name) c.opcode = op;
    if (c.opcode < 0) return false;
    if (!args.empty()) {
      const size_t comma = args.find(',');
      if (!ParseOperand(args.substr(0, comma), c.op[0])) return false;
      c.operandCount = 1;
      if (comma != std::string::npos) {
        if (!ParseOperand(args.substr(comma + 1), c.op[1])) return false;
        c.operandCount = 2;
      }
    }
    if (c.operandCount != Ops[c.opcode].operands) return false;
    if (c.mode != 0 && !Ops[c.opcode].byteMode) return false;
    commands.push_back(c);
  }
  Assembly a;
  a.put(0, 8);  // check byte, solved below
  a.put(0, 1);  // no static data
  if (!Encode(commands, labels, a)) return false;
  if (a.bits.size() > size * 8) return false;
  // Everything after the last command is never executed: the listing must end in a jump or
  // return, and the bits there are free.
  for (size_t i = a.bits.size(); i < size * 8; i++) a.free.push_back(i);
  return Solve(a, size, crc, out);
}

namespace {

// x86 call targets: a stored displacement a at block position i (just after the opcode) and
// file offset p = i + R6 is restored to a - p when 0 <= a < 2^24, to a + 2^24 when -p <= a < 0.
// R4 holds the block length, R3 the global area (0x3C000).
const char E8Listing[] = R"(
    cmp r4, r3          ; blocks of 0x3C000 bytes or more pass unchanged
    jae done
    sub r4, #4          ; r4 = last position a displacement may start at, exclusive
    jb done
    mov r5, #1
    shl r5, #24         ; r5 = 2^24
  scan:
    cmp r1, r4
    jae done
    mov.b r3, [r1]
    inc r1
    cmp.b r3, #0xE8
    jnz scan
    mov r0, [r1]        ; a
    mov r2, r1
    add r2, r6          ; p
    cmp r0, r5
    jb below            ; 0 <= a < 2^24: a - p
    add r2, r0          ; carry or zero: -p <= a < 0
    ja next
    mov r2, r5
    neg r2              ; a - (-2^24)
  below:
    sub r0, r2
    mov [r1], r0
  next:
    add r1, #4
    jmp scan
  done:
    ret
)";

// As E8, for E8 and E9 opcodes alike (0xE8 | 1 == 0xE9).
const char E8E9Listing[] = R"(
    cmp r4, r3
    jae done
    sub r4, #4
    jb done
    mov r5, #1
    shl r5, #24
  scan:
    cmp r1, r4
    jae done
    mov.b r3, [r1]
    inc r1
    or.b r3, #1
    cmp.b r3, #0xE9
    jnz scan
    mov r0, [r1]
    mov r2, r1
    add r2, r6
    cmp r0, r5
    jb below
    add r2, r0
    ja next
    mov r2, r5
    neg r2
  below:
    sub r0, r2
    mov [r1], r0
  next:
    add r1, #4
    jmp scan
  done:
    ret
)";

// Delta over R0 interleaved channels: source byte s of channel c rebuilds the channel as
// prev = prev - source. The output goes right below the global area, at 0x3C000 - n, so the
// end of every channel is the global area's address already in R3. Channels are taken until
// all n source bytes are used, which also covers more channels than bytes. R1 starts at 0.
// The mode bits marked free and the register choices were picked so that the check byte and
// CRC32 can be met in the decoder's 29 bytes.
const char DeltaListing[] = R"(
    mov r2, r3
    sub r2, r4          ; r2 = start of the output = 0x3C000 - n
    mov [r3+0x20], r2   ; output position
  chan:
    mov r5, r2          ; r5 = next output byte of this channel
    mov.x r6, r3        ; prev = 0 (the low byte of 0x3C000)
    inc r2
  byte:
    sub.x r6, [r1]      ; only the low byte of r6 is ever stored
    inc r1
    mov.b [r5], r6
    add r5, r0
    cmp r5, r3
    jb byte
    cmp r4, r1
    jnz chan
    ret
)";

struct BuiltProgram {
  std::vector<uint8_t> bytes;
  BuiltProgram(const char* listing, size_t size, uint32_t crc) {
    if (!AssembleFilterProgram(listing, size, crc, bytes)) bytes.clear();
  }
};

}  // namespace

const std::vector<uint8_t>& FilterProgram(FilterKind kind) {
  static const std::vector<uint8_t> none;
  switch (kind) {
    case FilterKind::E8: {
      static const BuiltProgram program(E8Listing, 53, 0xAD576887u);
      return program.bytes;
    }
    case FilterKind::E8E9: {
      static const BuiltProgram program(E8E9Listing, 57, 0x3CD7E57Eu);
      return program.bytes;
    }
    case FilterKind::Delta: {
      static const BuiltProgram program(DeltaListing, 29, 0x0E06077Du);
      return program.bytes;
    }
    default: return none;
  }
}

void EncodeE8(uint8_t* data, uint32_t size, uint32_t fileOffset, bool withE9) {
  // The decoder turns a stored word a at position p back into the original x:
  //   0 <= a < 2^24  -> x = a - p;   -p <= a < 0 -> x = a + 2^24;   otherwise x = a.
  // So an x in [-p, 2^24 - p) is stored as x + p, one in [2^24 - p, 2^24) as x - 2^24, and
  // every other x unchanged. The scan skips the four bytes after each opcode on both sides.
  for (uint32_t i = 0; i + 4 < size;) {
    const uint8_t b = data[i++];
    if (b != 0xE8 && !(withE9 && b == 0xE9)) continue;
    uint8_t* w = data + i;
    const uint32_t x = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    const uint32_t p = i + fileOffset;
    uint32_t a = x;
    if (x + p < 0x1000000u)  // x in [-p, 2^24 - p), all modulo 2^32
      a = x + p;
    else if (x - (0x1000000u - p) < p)  // x in [2^24 - p, 2^24)
      a = x - 0x1000000u;
    w[0] = uint8_t(a);
    w[1] = uint8_t(a >> 8);
    w[2] = uint8_t(a >> 16);
    w[3] = uint8_t(a >> 24);
    i += 4;
  }
}

void EncodeDelta(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out) {
  // The decoder rebuilds each channel as a running difference: prev = prev - source. The
  // source byte is therefore the previous original byte of the channel minus the current one.
  uint32_t s = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t d = c; d < size; d += channels) {
      out[s++] = uint8_t(prev - data[d]);
      prev = data[d];
    }
  }
}

}  // namespace qiz
