// Filter records in the LZ and PPM streams: parsing, the pending list and the filtered flush.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pack/ppm_encoder.h"
#include "tests/support/lz_stream_builder.h"
#include "tests/support/memory_io.h"
#include "tests/support/vm_assembler.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace {

using test::DecodeStream;
using test::Imm;
using test::LzLengths;
using test::LzStreamBuilder;
using test::Mem;
using test::MemAt;
using test::Reg;
using test::VmAssembler;

std::string AsText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Applies `body` to every byte of the block in place: body(R0 = index).
std::vector<uint8_t> ByteLoop(void (*body)(VmAssembler&), void (*prologue)(VmAssembler&) = nullptr) {
  VmAssembler a;
  auto loop = a.newLabel(), end = a.newLabel();
  if (prologue) prologue(a);
  a.op(OpMove, Reg(1), Imm(0));
  a.bind(loop);
  a.op(OpCompare, Reg(1), Reg(4));
  a.jump(OpJumpAboveEqual, end);
  body(a);
  a.op(OpIncrement, Reg(1));
  a.jump(OpJump, loop);
  a.bind(end);
  a.op(OpReturn);
  return a.finish();
}

std::vector<uint8_t> AddOne() {
  return ByteLoop([](VmAssembler& a) { a.opB(OpAdd, Mem(1), Imm(1)); });
}

// Xor with the low byte of R0, which the record supplies.
std::vector<uint8_t> XorR0() {
  return ByteLoop([](VmAssembler& a) { a.opB(OpXor, Mem(1), Reg(0)); });
}

// Xor with the first byte of the record's data.
std::vector<uint8_t> XorData() {
  return ByteLoop([](VmAssembler& a) { a.opB(OpXor, Mem(1), Reg(0)); },
                  [](VmAssembler& a) { a.op(OpMove, Reg(0), MemAt(GlobalAreaStart + 0x40)); });
}

// Writes every byte twice behind the block: the output is twice as long.
std::vector<uint8_t> Double() {
  VmAssembler a;
  auto loop = a.newLabel(), end = a.newLabel();
  a.op(OpMove, Reg(0), Imm(0));
  a.op(OpMove, Reg(1), Reg(4));
  a.bind(loop);
  a.op(OpCompare, Reg(0), Reg(4));
  a.jump(OpJumpAboveEqual, end);
  a.op(OpMoveZeroExt, Reg(2), Mem(0));
  a.opB(OpMove, Mem(1), Reg(2));
  a.op(OpIncrement, Reg(1));
  a.opB(OpMove, Mem(1), Reg(2));
  a.op(OpIncrement, Reg(1));
  a.op(OpIncrement, Reg(0));
  a.jump(OpJump, loop);
  a.bind(end);
  a.op(OpMove, MemAt(GlobalAreaStart + GlobalOutputPos), Reg(4));
  a.op(OpAdd, Reg(4), Reg(4));
  a.op(OpMove, MemAt(GlobalAreaStart + GlobalBlockLength), Reg(4));
  a.op(OpReturn);
  return a.finish();
}

// Stores R6 and the written-size words of the global area into the block.
std::vector<uint8_t> StorePosition() {
  VmAssembler a;
  a.op(OpMove, MemAt(0), Reg(6));
  a.op(OpMove, Reg(0), MemAt(GlobalAreaStart + GlobalWrittenLow));
  a.op(OpMove, MemAt(4), Reg(0));
  a.op(OpMove, Reg(0), MemAt(GlobalAreaStart + GlobalWrittenHigh));
  a.op(OpMove, MemAt(8), Reg(0));
  a.op(OpReturn);
  return a.finish();
}

struct Record {
  int64_t number = -1;  // written when >= 0 (0 clears all filters)
  uint32_t start = 0;
  bool plus258 = false;
  int64_t length = -1;  // written when >= 0
  std::vector<std::pair<uint32_t, uint32_t>> registers;
  std::vector<uint8_t> program;  // for a new filter
  std::vector<uint8_t> data;
  bool hasData = false;

  // The record's first byte (without the size code) and its body in `w`.
  uint8_t encode(test::BitWriter& w) const {
    uint8_t first = 0;
    if (number >= 0) {
      first |= RecordHasNumber;
      w.putNumber(uint32_t(number));
    }
    if (plus258) first |= RecordStartPlus258;
    w.putNumber(start);
    if (length >= 0) {
      first |= RecordHasLength;
      w.putNumber(uint32_t(length));
    }
    if (!registers.empty()) {
      first |= RecordHasRegisters;
      uint32_t mask = 0;
      for (auto& r : registers) mask |= 1u << r.first;
      w.put(mask, 7);
      for (uint32_t i = 0; i < 7; i++)
        for (auto& r : registers)
          if (r.first == i) w.putNumber(r.second);
    }
    if (!program.empty()) {
      w.putNumber(uint32_t(program.size()));
      for (uint8_t v : program) w.putByte(v);
    }
    if (hasData) {
      first |= RecordHasData;
      w.putNumber(uint32_t(data.size()));
      for (uint8_t v : data) w.putByte(v);
    }
    return first;
  }
  void put(LzStreamBuilder& b) const {
    test::BitWriter w;
    const uint8_t first = encode(w);
    b.filterRecord(w.bytes, first);
  }
};

LzStreamBuilder Started() {
  LzStreamBuilder b;
  b.tables(LzLengths::Uniform());
  return b;
}

TEST(Filters, RecordsFilterTheirBlocksAndRememberLengths) {
  LzStreamBuilder b = Started();
  b.literals("ab");
  Record r;
  r.number = 1;  // filter 0, new
  r.length = 4;
  r.program = AddOne();
  r.put(b);
  b.literals("cdefgh");
  Record again;  // no number: the last filter; no length: the length it used last
  again.start = 1;
  again.put(b);
  b.literals("ijklmn");
  Record xorRegister;  // filter 1 with R0 from the record, starting 258 + 2 bytes ahead
  xorRegister.number = 2;
  xorRegister.plus258 = true;
  xorRegister.start = 2;
  xorRegister.length = 3;
  xorRegister.registers = {{0, 0x20}};
  xorRegister.program = XorR0();
  xorRegister.put(b);
  std::string filler(260, '.');
  b.literals(filler.c_str());
  b.literals("xyz-");
  Record xorData;  // filter 2 with its key in the record's data
  xorData.number = 3;
  xorData.length = 2;
  xorData.program = XorData();
  xorData.hasData = true;
  xorData.data = {0x01, 0x77};
  xorData.put(b);
  b.literals("pq");
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "abdefgghiklmnn" + filler + "XYZ-qp");
}

TEST(Filters, ChainedFiltersOnOneBlockProduceOneOutput) {
  LzStreamBuilder b = Started();
  Record twice;
  twice.number = 1;
  twice.length = 3;
  twice.program = Double();
  twice.put(b);
  Record add;  // same block, length equal to the first filter's output
  add.number = 2;
  add.length = 6;
  add.program = AddOne();
  add.put(b);
  b.literals("abc");
  b.literals("!");
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "bbccdd!");
}

TEST(Filters, FilterNumberZeroClearsProgramsAndPendingBlocks) {
  LzStreamBuilder b = Started();
  Record first;
  first.number = 1;
  first.length = 3;
  first.program = AddOne();
  first.put(b);
  Record reset;  // drops the pending block above and defines filter 0 anew
  reset.number = 0;
  reset.start = 3;
  reset.length = 3;
  reset.registers = {{0, 0x20}};
  reset.program = XorR0();
  reset.put(b);
  b.literals("abcdef");
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "abcDEF");
}

TEST(Filters, BadRecordsEndTheEntry) {
  struct Case {
    const char* name;
    Record record;
  } cases[3];
  cases[0] = {"number beyond the known filters", Record()};
  cases[0].record.number = 5;
  cases[0].record.length = 1;
  cases[1] = {"new filter without a program", Record()};
  cases[1].record.number = 1;
  cases[1].record.length = 1;
  cases[1].record.program = {};
  cases[2] = {"data size too large", Record()};
  cases[2].record.number = 1;
  cases[2].record.length = 1;
  cases[2].record.program = AddOne();
  cases[2].record.hasData = true;
  cases[2].record.data.assign(10, 0);
  for (Case& c : cases) {
    LzStreamBuilder b = Started();
    b.literals("ok");
    if (c.record.hasData) {
      // Hand-written: a data size of 0x10000 is refused.
      test::BitWriter w;
      w.putNumber(1);
      w.putNumber(0);
      w.putNumber(1);
      w.putNumber(uint32_t(c.record.program.size()));
      for (uint8_t v : c.record.program) w.putByte(v);
      w.putNumber(0x10000);
      b.filterRecord(w.bytes, RecordHasNumber | RecordHasLength | RecordHasData);
    } else if (c.record.program.empty() && c.record.number == 1) {
      test::BitWriter w;
      w.putNumber(1);
      w.putNumber(0);
      w.putNumber(1);
      w.putNumber(0);  // program size 0
      b.filterRecord(w.bytes, RecordHasNumber | RecordHasLength);
    } else {
      c.record.put(b);
    }
    b.literals("never");
    b.endEntry();
    EXPECT_EQ(AsText(DecodeStream(b.finish())), "ok") << c.name;
  }
}

// A record whose program fails the check byte: its block comes out unchanged.
TEST(Filters, ProgramWithBadCheckBytePassesItsBlockThrough) {
  LzStreamBuilder b = Started();
  Record r;
  r.number = 1;
  r.length = 3;
  r.program = AddOne();
  r.program[0] ^= 0x5A;
  r.put(b);
  b.literals("abcd");
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish())), "abcd");
}

TEST(Filters, BlockAcrossTheWindowEndIsFilteredWhole) {
  LzStreamBuilder b = Started();
  std::vector<uint8_t> expected;
  for (int i = 0; i < 100; i++) {
    b.literal('x');
    expected.push_back('x');
  }
  while (expected.size() + 258 <= WindowSize - 2) {
    b.match(258, 100);
    expected.insert(expected.end(), 258, 'x');
  }
  while (expected.size() < WindowSize - 2) {
    b.literal('x');
    expected.push_back('x');
  }
  Record r;
  r.number = 1;
  r.length = 6;
  r.program = Double();
  r.put(b);
  b.literals("abcdefg");
  b.endEntry();
  for (char c : std::string("abcdef")) expected.insert(expected.end(), 2, uint8_t(c));
  expected.push_back('g');
  EXPECT_TRUE(DecodeStream(b.finish()) == expected);
}

// Filtered output counts toward the entry's size like any other output.
TEST(Filters, FilteredOutputIsCutAtDestSize) {
  LzStreamBuilder b = Started();
  b.literals("01");
  Record r;
  r.number = 1;
  r.length = 6;
  r.program = AddOne();
  r.put(b);
  b.literals("abcdef");
  b.endEntry();
  EXPECT_EQ(AsText(DecodeStream(b.finish(), 5)), "01bcd");
}

// A filter sees the number of bytes written before its block, in R6 and the global area.
TEST(Filters, FilterSeesItsPositionInTheEntry) {
  LzStreamBuilder b = Started();
  std::string lead(1000, '-');
  b.literals(lead.c_str());
  Record r;
  r.number = 1;
  r.length = 12;
  r.program = StorePosition();
  r.put(b);
  b.literals("............");
  b.endEntry();
  std::vector<uint8_t> out = DecodeStream(b.finish());
  ASSERT_EQ(out.size(), 1012u);
  const uint8_t expected[12] = {0xE8, 0x03, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1000, out.end()),
            std::vector<uint8_t>(expected, expected + 12));
}

// Damaged record bodies (sizes, numbers and programs running past the record) end the entry
// or filter garbage, but never read outside the record or hang.
TEST(Filters, DamagedRecordsStayInsideTheirBytes) {
  std::mt19937 rng(4);
  test::MemoryIo io;
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  for (int round = 0; round < 200; round++) {
    LzStreamBuilder b = Started();
    b.literals("0123456789");
    std::vector<uint8_t> body(1 + rng() % 40);
    for (auto& v : body) v = uint8_t(rng());
    b.filterRecord(body, uint8_t(rng()));
    b.literals("abcdefghijklmnopqrstuvwxyz");
    b.endEntry();
    io.next(b.finish());
    io.output.clear();
    unpacker.destSize = 1000;
    unpacker.unpack(29, false);
    const std::vector<uint8_t>& out = io.output;
    ASSERT_GE(out.size(), 10u);
    ASSERT_EQ(AsText(std::vector<uint8_t>(out.begin(), out.begin() + 10)), "0123456789");
  }
}

// A record as the PPM stream carries it: escape, 3, the first byte with the size code, one or
// two size bytes where the code asks for them, the body.
void PutPpmRecord(PpmEncoder& ppm, uint8_t first, const std::vector<uint8_t>& body) {
  const uint32_t size = uint32_t(body.size());
  first &= 0xF8;
  ppm.putSymbol(uint8_t(ppm.escape()));
  ppm.putSymbol(3);
  if (size >= 1 && size <= 6) {
    ppm.putSymbol(uint8_t(first | (size - 1)));
  } else if (size >= 7 && size < 7 + 256) {
    ppm.putSymbol(uint8_t(first | 6));
    ppm.putSymbol(uint8_t(size - 7));
  } else {
    ppm.putSymbol(uint8_t(first | 7));
    ppm.putSymbol(uint8_t(size >> 8));
    ppm.putSymbol(uint8_t(size));
  }
  for (uint8_t b : body) ppm.putSymbol(b);
}

// Text and filter records, written once as an LZ stream and once as a PPM stream.
struct TwoStreams {
  TwoStreams() : lz(Started()) { EXPECT_TRUE(ppm.startBlock(ppmBytes, true, 6, 1, -1)); }
  void text(const std::string& t) {
    lz.literals(t.c_str());
    for (char c : t) ppm.putByte(uint8_t(c));
  }
  void record(uint8_t first, const std::vector<uint8_t>& body) {
    lz.filterRecord(body, first);
    PutPpmRecord(ppm, first, body);
  }
  void record(const Record& r) {
    test::BitWriter w;
    const uint8_t first = r.encode(w);
    record(first, w.bytes);
  }
  // Ends both entries and decodes them: {LZ output, PPM output}.
  std::pair<std::string, std::string> decode() {
    lz.endEntry();
    ppm.endEntry();
    ppmBytes.resize(ppmBytes.size() + 8, 0);
    return {AsText(DecodeStream(lz.finish())), AsText(DecodeStream(ppmBytes))};
  }

  LzStreamBuilder lz;
  PpmEncoder ppm;
  std::vector<uint8_t> ppmBytes;
};

// Records reached from the PPM stream filter like the same records in the LZ stream, in each
// form of the size field (in the first byte, one byte, two bytes).
TEST(Filters, PpmRecordsFilterLikeLzRecords) {
  TwoStreams s;
  s.text("ab");
  Record addOne;  // a new filter: the program takes the one-byte size form
  addOne.number = 1;
  addOne.length = 4;
  addOne.program = AddOne();
  s.record(addOne);
  s.text("cdefgh");
  Record again;  // the last filter with its last length: size in the first byte
  again.start = 1;
  s.record(again);
  s.text("ijklmn");
  Record xorData;  // key in the data, which takes the two-byte size form
  xorData.number = 2;
  xorData.length = 2;
  xorData.program = XorData();
  xorData.hasData = true;
  xorData.data.assign(300, 0);
  xorData.data[0] = 0x01;
  s.record(xorData);
  s.text("pq");
  const auto out = s.decode();
  EXPECT_EQ(out.first, "abdefgghiklmnnqp");
  EXPECT_EQ(out.second, out.first);
}

// A record whose fields run past its own bytes ends the entry in both streams; so does a PPM
// record whose size runs past the end of the packed data.
TEST(Filters, PpmRecordsPastTheirBytesEndTheEntry) {
  test::BitWriter dataPastRecord;
  dataPastRecord.putNumber(1);
  dataPastRecord.putNumber(0);
  dataPastRecord.putNumber(1);
  const std::vector<uint8_t> program = AddOne();
  dataPastRecord.putNumber(uint32_t(program.size()));
  for (uint8_t v : program) dataPastRecord.putByte(v);
  dataPastRecord.putNumber(200);  // data size: 200 bytes, of which the record holds 2
  dataPastRecord.putByte(0x11);
  dataPastRecord.putByte(0x22);

  TwoStreams s;
  s.text("ok");
  s.record(RecordHasNumber | RecordHasLength | RecordHasData, dataPastRecord.bytes);
  s.text("never");
  const auto out = s.decode();
  EXPECT_EQ(out.first, "ok");
  EXPECT_EQ(out.second, "ok");

  // The size field asks for 0xFFFF bytes; the block ends after two of them.
  std::vector<uint8_t> stream;
  PpmEncoder ppm;
  ASSERT_TRUE(ppm.startBlock(stream, true, 6, 1, -1));
  for (char c : std::string("ok")) ppm.putByte(uint8_t(c));
  ppm.putSymbol(uint8_t(ppm.escape()));
  ppm.putSymbol(3);
  ppm.putSymbol(RecordHasNumber | 7);
  ppm.putSymbol(0xFF);
  ppm.putSymbol(0xFF);
  ppm.putSymbol(0x04);
  ppm.putSymbol(0x00);
  ppm.endEntry();
  EXPECT_EQ(AsText(DecodeStream(stream)), "ok");
}

}  // namespace
}  // namespace qiz
