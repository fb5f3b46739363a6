// What filter records may make the decoder spend: programs kept, parsed program size, pending
// records, the work of the pending list and of program runs. Each case is a small stream that
// used to cost memory or time out of all proportion to its size; it must now stop at its limit
// as damaged data, after work that the counters show to be bounded.
#include <gtest/gtest.h>

#include <string>

#include "crypto/crc32.h"
#include "pack/archive_writer.h"
#include "pack/filter_programs.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/hostile_filters.h"
#include "tests/support/lz_stream_builder.h"
#include "tests/support/memory_io.h"
#include "tests/support/qiz_tool_runner.h"
#include "tests/support/vm_assembler.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace {

using test::BitWriter;
using test::HugeProgram;
using test::Imm;
using test::LzLengths;
using test::LoopingProgram;
using test::LzStreamBuilder;
using test::Reg;
using test::TinyProgram;
using test::VmAssembler;

void PutRecord(LzStreamBuilder& b, int64_t number, uint32_t start, int64_t length,
               const std::vector<uint8_t>& program = {}) {
  uint8_t first;
  std::vector<uint8_t> body = test::FilterRecordBody(number, start, length, program, first);
  b.filterRecord(body, first);
}

struct Decoded {
  std::vector<uint8_t> output;
  bool stopped;
  FilterWork work;
  size_t programs;
  size_t pending;
};

Decoded Decode(const std::vector<uint8_t>& stream, int64_t destSize = INT64_MAX) {
  test::MemoryIo io(stream);
  Unpacker unpacker(io);
  EXPECT_TRUE(unpacker.init());
  unpacker.destSize = destSize;
  unpacker.unpack(29, false);
  return {io.output, unpacker.stoppedAtLimit(), unpacker.filterWork(), unpacker.programsKept(),
          unpacker.pendingCount()};
}

LzStreamBuilder Started() {
  LzStreamBuilder b;
  b.tables(LzLengths::Uniform());
  return b;
}

// Every new filter number used to keep its program: memory grew with the stream.
TEST(FilterLimits, ProgramsKeptStopAtTheLimit) {
  LzStreamBuilder b = Started();
  const uint32_t defined = MaxFilterPrograms + 50;
  for (uint32_t n = 0; n < defined; n++) PutRecord(b, n + 1, 0x300000, 1, TinyProgram(n));
  b.endEntry();
  Decoded d = Decode(b.finish());
  EXPECT_TRUE(d.stopped);
  EXPECT_EQ(d.programs, size_t(MaxFilterPrograms));
  EXPECT_EQ(d.work.programsParsed, uint64_t(MaxFilterPrograms));
}

// The same through the parsed size: a few programs of the largest size pass the byte limit
// long before the count limit.
TEST(FilterLimits, ParsedProgramSizeStopsAtTheLimit) {
  LzStreamBuilder b = Started();
  const std::vector<uint8_t> huge = HugeProgram(0);
  const uint64_t each = (huge.size() * 8 / 6) * sizeof(FilterCommand);
  const uint32_t defined = uint32_t(MaxFilterProgramBytes / each) + 5;
  for (uint32_t n = 0; n < defined; n++) {
    std::vector<uint8_t> program = huge;
    program[2] ^= uint8_t(n);  // distinct programs, check byte kept
    program[0] ^= uint8_t(n);
    PutRecord(b, n + 1, 0x300000, 1, program);
  }
  b.endEntry();
  Decoded d = Decode(b.finish());
  EXPECT_TRUE(d.stopped);
  EXPECT_LT(d.work.programsParsed, uint64_t(defined));
  EXPECT_LE(d.work.programBytes, MaxFilterProgramBytes + 2 * each);
}

// Records on blocks far ahead wait in the pending list. Each record used to walk the whole list
// to close holes (quadratic); now the list stops at its limit and, with no holes, nothing moves.
TEST(FilterLimits, PendingRecordsStopAtTheLimitWithoutWalkingTheList) {
  LzStreamBuilder b = Started();
  PutRecord(b, 1, 0x300000, 1, TinyProgram(0));
  for (uint32_t n = 1; n < MaxPendingFilters + 100; n++) PutRecord(b, -1, 0x300000, -1);
  b.endEntry();
  Decoded d = Decode(b.finish());
  EXPECT_TRUE(d.stopped);
  EXPECT_EQ(d.pending, size_t(MaxPendingFilters));
  EXPECT_EQ(d.work.pendingMoves, 0u);
}

// Holes left by filters that ran are closed once by the next record, and the filters that wait
// behind them keep their order (a chain on one block still runs as a chain).
TEST(FilterLimits, HolesAreClosedOnceAndOrderIsKept) {
  VmAssembler add;
  auto loop = add.newLabel(), end = add.newLabel();
  add.op(OpMove, Reg(1), Imm(0));
  add.bind(loop);
  add.op(OpCompare, Reg(1), Reg(4));
  add.jump(OpJumpAboveEqual, end);
  add.opB(OpAdd, test::Mem(1), Imm(1));
  add.op(OpIncrement, Reg(1));
  add.jump(OpJump, loop);
  add.bind(end);
  add.op(OpReturn);
  const std::vector<uint8_t> addOne = add.finish();

  // Solid entries. The flush at the end of the first runs the two records whose blocks are done
  // and leaves their places empty in front of the third, which waits for the next entry.
  LzStreamBuilder first = Started();
  PutRecord(first, 1, 0, 2, addOne);
  PutRecord(first, -1, 2, -1);
  PutRecord(first, -1, 4, -1);
  first.literals("abcd");
  first.endEntry();
  test::MemoryIo io(first.finish());
  Unpacker unpacker(io);
  ASSERT_TRUE(unpacker.init());
  unpacker.destSize = INT64_MAX;
  unpacker.unpack(29, false);
  EXPECT_EQ(std::string(io.output.begin(), io.output.end()), "bcde");
  EXPECT_EQ(unpacker.pendingCount(), 1u);

  // Two more records on the waiting block: the first closes the holes, and the three run as a
  // chain, each on the output of the one before.
  LzStreamBuilder second = Started();
  PutRecord(second, -1, 0, -1);
  PutRecord(second, -1, 0, -1);
  second.literals("xy");
  second.endEntry();
  io.next(second.finish());
  unpacker.unpack(29, true);
  EXPECT_EQ(std::string(io.output.begin(), io.output.end()), "bcde{|");
  EXPECT_FALSE(unpacker.stoppedAtLimit());
  EXPECT_EQ(unpacker.filterWork().pendingMoves, 3u);
}

// Distinct looping programs: each used to run its full budget, so 200 of them in a few
// kilobytes cost five billion commands. Now the run stops once the work passes its reserve.
TEST(FilterLimits, LoopingProgramsStopWithinTheWorkReserve) {
  LzStreamBuilder b = Started();
  for (uint32_t n = 0; n < 200; n++) {
    PutRecord(b, n + 1, 0, 4, LoopingProgram(n));
    b.literals("abcd");
  }
  b.endEntry();
  Decoded d = Decode(b.finish());
  EXPECT_TRUE(d.stopped);
  EXPECT_LE(d.work.vmCommands, uint64_t(FilterWorkReserve));
  EXPECT_GE(d.work.vmCommands, uint64_t(FilterWorkReserve) / 2);
}

// A filtered block that is longer than the VM memory cannot be filtered whole.
TEST(FilterLimits, BlockLongerThanTheVmMemoryStops) {
  struct Case {
    uint32_t length;
    bool stops;
  } cases[] = {{MaxFilterBlockLength, false}, {MaxFilterBlockLength + 1, true}, {0xFFFFFFFFu, true}};
  for (const Case& c : cases) {
    LzStreamBuilder b = Started();
    PutRecord(b, 1, 0, c.length, TinyProgram(1));
    b.literals("abcd");
    b.endEntry();
    EXPECT_EQ(Decode(b.finish()).stopped, c.stops) << c.length;
  }
}

// Work per output byte. The standard programs our writer sends (E8 here) run as built-in code,
// a unit per byte: a long filtered entry decodes without touching the limit. A program the
// interpreter runs at five commands per byte costs more than each byte earns: once the reserve
// is spent the entry stops, however much output is still to come.
TEST(FilterLimits, WorkBeyondWhatTheOutputEarnsStopsOnceTheReserveIsSpent) {
  VmAssembler add;
  auto loop = add.newLabel(), end = add.newLabel();
  add.op(OpMove, Reg(1), Imm(0));
  add.bind(loop);
  add.op(OpCompare, Reg(1), Reg(4));
  add.jump(OpJumpAboveEqual, end);
  add.opB(OpAdd, test::Mem(1), Imm(1));
  add.op(OpIncrement, Reg(1));
  add.jump(OpJump, loop);
  add.bind(end);
  add.op(OpReturn);
  struct Case {
    const char* label;
    std::vector<uint8_t> program;
    uint8_t outputByte;
    bool stops;
  } cases[] = {
      {"our writer's E8 program, built-in", FilterProgram(FilterKind::E8), 'a', false},
      {"five interpreted commands per byte", add.finish(), 'b', true},
  };
  // 16 MB in blocks of 64 KB: past the reserve for the interpreted program (about 2 units a
  // byte over the allowance), far inside it for the built-in one.
  const int blocks = 256;
  const uint32_t blockSize = 0x10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LzStreamBuilder b = Started();
    PutRecord(b, 1, 0, blockSize, c.program);
    for (int block = 0; block < blocks; block++) {
      if (block > 0) PutRecord(b, -1, 0, -1);
      b.literal('a');
      for (uint32_t left = blockSize - 1; left > 0;) {
        const uint32_t n = left < 255 ? left : 255;
        if (n >= 2) {
          b.match(n, 1);
        } else {
          b.literal('a');
        }
        left -= n;
      }
    }
    b.endEntry();
    Decoded d = Decode(b.finish());
    EXPECT_EQ(d.stopped, c.stops);
    const size_t full = size_t(blocks) * blockSize;
    if (c.stops) {
      EXPECT_LT(d.output.size(), full);
      // Not before the reserve was spent: the reserve alone pays for a few MB of this program.
      EXPECT_GT(d.output.size(), size_t(FilterWorkReserve / 8));
    } else {
      EXPECT_EQ(d.output.size(), full);
      EXPECT_LT(d.work.spent, FilterWorkPerOutputByte * int64_t(full) / 2);
    }
    EXPECT_EQ(d.output, std::vector<uint8_t>(d.output.size(), c.outputByte));
  }
}

// Through the tool: an entry stopped at a limit fails as damaged data and leaves no file.
TEST(FilterLimits, EntryStoppedAtALimitIsDamagedData) {
  LzStreamBuilder b = Started();
  std::string text;
  for (uint32_t n = 0; n < 50; n++) {
    PutRecord(b, n + 1, 0, 4, LoopingProgram(n));
    b.literals("abcd");
    text += "abcd";
  }
  b.endEntry();
  const std::vector<uint8_t> stream = b.finish();

  testing::MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(testing::FileEntry("loops.bin"), stream.data(), stream.size()));
  ASSERT_TRUE(a.writer.finish());
  const size_t at = size_t(a.writer.blockOffsets()[1]);
  auto put32 = [&](size_t offset, uint32_t v) {
    for (int i = 0; i < 4; i++) a.bytes[at + offset + i] = uint8_t(v >> (8 * i));
  };
  put32(11, uint32_t(text.size()));                         // unpacked size
  put32(16, Crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  a.bytes[at + 24] = 29;                                    // unpack version
  a.bytes[at + 25] = 0x33;                                  // packed
  testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5] | a.bytes[at + 6] << 8));

  testing::ScratchFolder scratch;
  testing::WriteFile(scratch / "loops.qiz", a.bytes);
  const std::string archive = "'" + (scratch / "loops.qiz") + "'";
  testing::QizRun r = testing::RunQiz("extract -o '" + (scratch / "out") + "' " + archive);
  EXPECT_EQ(r.code, 3) << r.output;
  EXPECT_FALSE(testing::Exists(scratch / "out/loops.bin")) << r.output;
  EXPECT_EQ(testing::RunQiz("test " + archive).code, 3);
}

}  // namespace
}  // namespace qiz
