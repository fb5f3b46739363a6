// Crafted hostile archives of up to 1 MB, extracted by the qiz tool: what each costs in CPU time
// and memory next to the decoding rate of normal archives made by our writer, in one run.
// An input passes when its peak memory stays under 300 MB beyond the PPM heap it declares and
// its CPU time under what its output would cost at the normal LZ rate plus three seconds.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "crypto/crc32.h"
#include "pack/archive_writer.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"
#include "tests/support/hostile_filters.h"
#include "tests/support/lz_stream_builder.h"
#include "tests/support/vm_assembler.h"
#include "unpack/filter_vm.h"
#include "unpack/filters.h"
#include "unpack/unpacker.h"

namespace qiz {
namespace {

using test::BitWriter;
using test::HugeProgram;
using test::Imm;
using test::LzLengths;
using test::LoopingProgram;
using test::LzStreamBuilder;
using test::Mem;
using test::MemAt;
using test::Reg;
using test::TinyProgram;
using test::VmAssembler;

constexpr size_t ArchiveLimit = 1 << 20;

// One packed stream, LZ or PPM, with the same operations.
struct Stream {
  explicit Stream(bool isPpm) : ppm(isPpm) {
    if (ppm)
      enc.startBlock(bytes, true, 6, 16, -1);
    else
      lz.tables(LzLengths::Uniform());
  }
  size_t size() { return ppm ? bytes.size() : lz.bits().bytes.size(); }
  void record(int64_t number, uint32_t start, int64_t length, const std::vector<uint8_t>& program = {}) {
    uint8_t first;
    const std::vector<uint8_t> body = test::FilterRecordBody(number, start, length, program, first);
    if (!ppm) {
      lz.filterRecord(body, first);
      return;
    }
    const uint32_t n = uint32_t(body.size());
    enc.putSymbol(uint8_t(enc.escape()));
    enc.putSymbol(3);
    if (n <= 6) {
      enc.putSymbol(uint8_t(first | (n - 1)));
    } else if (n < 7 + 256) {
      enc.putSymbol(uint8_t(first | 6));
      enc.putSymbol(uint8_t(n - 7));
    } else {
      enc.putSymbol(uint8_t(first | 7));
      enc.putSymbol(uint8_t(n >> 8));
      enc.putSymbol(uint8_t(n));
    }
    for (uint8_t b : body) enc.putSymbol(b);
  }
  // `count` bytes of 'a': literals and long matches.
  void run(uint32_t count) {
    if (ppm) {
      enc.putByte('a');
      for (count--; count >= 259; count -= 259) enc.putRun(259);
      while (count-- > 0) enc.putByte('a');
      return;
    }
    lz.literal('a');
    for (count--; count >= 255; count -= 255) lz.match(255, 1);
    while (count-- > 0) lz.literal('a');
  }
  std::vector<uint8_t> finish() {
    if (!ppm) {
      lz.endEntry();
      return lz.finish();
    }
    enc.endEntry();
    bytes.resize(bytes.size() + 8, 0);
    return bytes;
  }

  bool ppm;
  LzStreamBuilder lz;
  PpmEncoder enc;
  std::vector<uint8_t> bytes;
};

// Touches every byte of its block `passes` times (4 commands a byte each), then outputs nothing
// or, with `keepOutput`, the block.
std::vector<uint8_t> BusyProgram(uint32_t passes, bool keepOutput) {
  VmAssembler a;
  auto outer = a.newLabel(), loop = a.newLabel(), end = a.newLabel();
  a.op(OpMove, Reg(2), Imm(0));
  a.bind(outer);
  a.op(OpMove, Reg(1), Imm(0));
  a.bind(loop);
  a.opB(OpAdd, Mem(1), Imm(1));
  a.op(OpIncrement, Reg(1));
  a.op(OpCompare, Reg(1), Reg(4));
  a.jump(OpJumpBelow, loop);
  a.op(OpIncrement, Reg(2));
  a.op(OpCompare, Reg(2), Imm(passes));
  a.jump(OpJumpBelow, outer);
  a.bind(end);
  if (!keepOutput) a.op(OpMove, MemAt(GlobalAreaStart + GlobalBlockLength), Imm(0));
  a.op(OpReturn);
  return a.finish();
}

// The archive with one entry holding `stream` as its packed data, claiming `declared` bytes.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& stream, uint32_t declared) {
  std::vector<uint8_t> bytes;
  PackOptions options;
  ArchiveWriter writer(options, OpenMemoryOutput(bytes));
  NewEntry entry;
  entry.name = "hostile.bin";
  if (!writer.begin() || !writer.addBytes(entry, stream.data(), stream.size()) || !writer.finish()) return {};
  const size_t at = size_t(writer.blockOffsets()[1]);
  for (int i = 0; i < 4; i++) bytes[at + 11 + i] = uint8_t(declared >> (8 * i));
  for (int i = 0; i < 4; i++) bytes[at + 16 + i] = uint8_t(0x12345678u >> (8 * i));
  bytes[at + 24] = 29;
  bytes[at + 25] = 0x33;
  const size_t headSize = size_t(bytes[at + 5] | bytes[at + 6] << 8);
  const uint16_t check = HeaderCheckValue(bytes.data() + at, headSize);
  bytes[at] = uint8_t(check);
  bytes[at + 1] = uint8_t(check >> 8);
  return bytes;
}

class CountingIo : public UnpackIo {
 public:
  explicit CountingIo(const std::vector<uint8_t>& input) : in(input) {}
  int32_t read(uint8_t* buffer, int32_t count) override {
    size_t n = in.size() - at;
    if (n > size_t(count)) n = size_t(count);
    memcpy(buffer, in.data() + at, n);
    at += n;
    return int32_t(n);
  }
  bool write(const uint8_t*, uint32_t count) override {
    written += count;
    return true;
  }
  const std::vector<uint8_t>& in;
  size_t at = 0;
  long long written = 0;
};

long long DecodedSize(const std::vector<uint8_t>& stream) {
  CountingIo io(stream);
  Unpacker unpacker(io);
  if (!unpacker.init()) return -1;
  unpacker.destSize = 0xFFFFFFF0;
  unpacker.unpack(29, false);
  return io.written;
}

struct Hostile {
  const char* name;
  bool ppm;
  // Adds one unit of the attack; the bench repeats it while the stream stays under the limit.
  std::function<void(Stream&, uint32_t)> step;
  std::function<void(Stream&)> prologue;
  // Steps at most: PPM codes repeated records in next to nothing, so these inputs stay smaller.
  uint32_t maxSteps = UINT32_MAX;
};

std::vector<uint8_t> Build(const Hostile& h) {
  Stream s(h.ppm);
  if (h.prologue) h.prologue(s);
  for (uint32_t i = 0; s.size() < ArchiveLimit - 4096 && i < h.maxSteps; i++) h.step(s, i);
  return s.finish();
}

// Filter work of one stream decoded here, in units per output byte.
struct StreamWork {
  double unitsPerByte = 0;
  bool stopped = false;
};

StreamWork WorkOf(const std::vector<uint8_t>& stream, size_t size) {
  CountingIo io(stream);
  Unpacker unpacker(io);
  StreamWork w;
  if (!unpacker.init()) return w;
  unpacker.destSize = int64_t(size);
  unpacker.unpack(29, false);
  const FilterWork& work = unpacker.filterWork();
  w.unitsPerByte = work.outputBytes ? double(work.spent) / double(work.outputBytes) : 0;
  w.stopped = unpacker.stoppedAtLimit() || io.written != (long long)size;
  return w;
}

// Commands per byte of a filter program through the interpreter (a copy that misses the built-in
// code's CRC) over `data` transformed as the writer does, in blocks of `block` bytes.
double InterpretedCommandsPerByte(FilterKind kind, const std::vector<uint8_t>& data, uint32_t block,
                                  uint32_t channels) {
  std::vector<uint8_t> program = FilterProgram(kind);
  program.back() ^= 1;
  program[0] ^= 1;
  FilterVm vm;
  if (!vm.allocate()) return -1;
  FilterCode prepared;
  vm.prepare(prepared, program.data(), uint32_t(program.size()));
  uint64_t commands = 0;
  for (size_t at = 0; at < data.size(); at += block) {
    const uint32_t n = uint32_t(std::min<size_t>(block, data.size() - at));
    std::vector<uint8_t> packed(data.begin() + long(at), data.begin() + long(at + n));
    if (kind == FilterKind::Delta) {
      EncodeDelta(data.data() + at, n, channels, packed.data());
    } else {
      EncodeE8(packed.data(), n, uint32_t(at), kind == FilterKind::E8E9);
    }
    FilterCode code;
    vm.prepare(code, program.data(), uint32_t(program.size()));
    const uint32_t regs[7] = {channels, 0, 0, GlobalAreaStart, n, 0, uint32_t(at)};
    std::memcpy(code.initRegs, regs, sizeof regs);
    code.globalData.assign(FixedGlobalSize, 0);
    std::memcpy(code.globalData.data(), regs, sizeof regs);
    std::memcpy(code.globalData.data() + GlobalBlockLength, &n, 4);
    const uint32_t low = uint32_t(at);
    std::memcpy(code.globalData.data() + GlobalWrittenLow, &low, 4);
    vm.setMemory(0, packed.data(), n);
    vm.execute(code);
    commands += vm.executed;
  }
  return double(commands) / double(data.size());
}

// Pixels of 3 or 4 bytes: smooth gradients with noise.
std::vector<uint8_t> Pixels(size_t size, uint32_t bytesPerPixel, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    const size_t pixel = i / bytesPerPixel;
    out[i] = uint8_t((pixel % 640) / 3 + (pixel / 640) / 2 + 40 * (i % bytesPerPixel) + (x >> 16) % 9);
  }
  return out;
}

std::vector<uint8_t> NormalData(size_t size) {
  std::vector<uint8_t> data;
  const char* words[] = {"filter ", "window ", "archive ", "the ", "of ", "entry\n", "decoder ", "block "};
  uint32_t x = 1;
  while (data.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 8];
    data.insert(data.end(), w, w + strlen(w));
    if ((x >> 8) % 97 == 0)
      for (int i = 0; i < 64; i++) data.push_back(uint8_t(x >> (i % 24)));
  }
  data.resize(size);
  return data;
}

}  // namespace
}  // namespace qiz

int main(int argc, char** argv) {
  using namespace qiz;
  // QIZ_BENCH_TOOL: another qiz to measure (an earlier build, to compare with in one run).
  const char* toolOverride = std::getenv("QIZ_BENCH_TOOL");
  const std::string tool = toolOverride ? toolOverride : std::string(QIZ_BINARY_DIR) + "/qiz";
  char folder[] = "/tmp/qiz-hostile-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;
  // Arguments: the crafted inputs to run (their names), all of them when none is named.
  const std::vector<std::string> only(argv + 1, argv + argc);

  std::printf("Hostile archives against the decoder's limits (qiz extract, CPU time and peak memory)\n\n");

  // Normal archives of our writer: the decoding rate to compare with.
  double lzRate = 0;
  {
    const std::vector<uint8_t> data = NormalData(24u << 20);
    std::printf("%-34s %10s %12s %9s %9s %6s\n", "normal archive", "size", "output", "CPU s", "peak MB", "MB/s");
    for (int ppm = 0; ppm < 2; ppm++) {
      PackOptions options;
      options.level = 3;
      options.method = ppm ? PackMethod::Ppm : PackMethod::Lz;
      std::vector<uint8_t> bytes;
      {
        ArchiveWriter writer(options, OpenMemoryOutput(bytes));
        NewEntry entry;
        entry.name = "normal.bin";
        if (!writer.begin() || !writer.addBytes(entry, data.data(), data.size()) || !writer.finish()) return 1;
      }
      const std::string path = dir + "/normal.qiz";
      WriteWholeFile(path, bytes);
      Measured o = RunAnyExit("'" + tool + "' extract -y -o '" + dir + "/out' '" + path + "' >/dev/null 2>&1");
      const double rate = double(data.size()) / 1e6 / o.cpu;
      if (!ppm) lzRate = rate;
      std::printf("%-34s %10zu %12zu %9.2f %9.1f %6.1f%s\n", ppm ? "text, PPM" : "text, LZ", bytes.size(),
                  data.size(), o.cpu, o.peakKb / 1024.0, rate, o.code == 0 ? "" : "  (failed)");
      RunAnyExit("rm -rf '" + dir + "/out'");
    }
  }

  // The filters of our writer's own archives: what a sound stream spends per output byte, natively
  // (our programs are the standard ones, which the decoder runs as built-in code) and through the
  // interpreter (a decoder built with QIZ_FORCE_VM_FILTERS, or a program it does not know).
  {
    std::vector<uint8_t> code;
    if (FILE* f = std::fopen(tool.c_str(), "rb")) {
      code.resize(8u << 20);
      code.resize(std::fread(code.data(), 1, code.size(), f));
      std::fclose(f);
    }
    struct Sample {
      const char* name;
      std::vector<uint8_t> data;
      FilterKind kind;
      uint32_t block, channels;
    } samples[] = {
        {"x86 code (this qiz), E8", code, FilterKind::E8, MaxE8Block, 0},
        {"x86 code (this qiz), E8E9", code, FilterKind::E8E9, MaxE8Block, 0},
        {"24-bit pixels, delta", Pixels(4u << 20, 3, 4), FilterKind::Delta, MaxDeltaBlock, 3},
        {"32-bit pixels, delta", Pixels(4u << 20, 4, 5), FilterKind::Delta, MaxDeltaBlock, 4},
    };
    std::printf("\n%-34s %10s %14s %18s\n", "filtered archive of our writer", "size", "units/byte",
                "interpreted cmd/B");
    for (const Sample& sample : samples) {
      std::vector<uint8_t> stream;
      for (int level : {3, 5}) {
        LzEncoder encoder(LzEncoderOptions{level, true});
        encoder.beginEntry(false);
        encoder.feed(sample.data.data(), sample.data.size());
        encoder.finishEntry();
        stream = encoder.takePacked();
        const StreamWork w = WorkOf(stream, sample.data.size());
        const double interpreted = InterpretedCommandsPerByte(sample.kind, sample.data, sample.block, sample.channels);
        std::printf("%-28s -m%d %10zu %14.3f %18.2f%s\n", sample.name, level, sample.data.size(), w.unitsPerByte,
                    interpreted, w.stopped ? "  (STOPPED)" : "");
      }
    }
  }

  const std::vector<uint8_t> e8 = FilterProgram(FilterKind::E8);
  std::vector<Hostile> inputs = {
      {"new programs, PPM", true,
       [](Stream& s, uint32_t i) { s.record(i % 1000 == 0 ? 0 : i % 1000 + 1, 0x300000, 1, TinyProgram(i)); }, {}},
      {"largest programs, PPM", true,
       [](Stream& s, uint32_t i) { s.record(i % 1000 + 1, 0x300000, 1, HugeProgram(i)); }, {}, 1000},
      {"pending records, PPM", true, [](Stream& s, uint32_t) { s.record(-1, 0x300000, -1); },
       [](Stream& s) { s.record(1, 0x300000, 1, TinyProgram(0)); }, 4000000},
      {"pending records, LZ", false, [](Stream& s, uint32_t) { s.record(-1, 0x300000, -1); },
       [](Stream& s) { s.record(1, 0x300000, 1, TinyProgram(0)); }},
      {"looping programs, LZ", false,
       [](Stream& s, uint32_t i) {
         s.record(i % 1000 == 0 ? 0 : i % 1000 + 1, 0, 4, LoopingProgram(i));
         s.run(4);
       },
       {}},
      {"busy filters, empty output, LZ", false,
       [](Stream& s, uint32_t i) {
         if (i == 0)
           s.record(1, 0, 0x3C000, BusyProgram(32, false));
         else
           s.record(-1, 0, -1);
         s.run(0x3C000);
       },
       {}},
      // 29 units a byte of output: inside an allowance of 32, far beyond one of 4.
      {"busy filters, full output, LZ", false,
       [](Stream& s, uint32_t i) {
         if (i == 0)
           s.record(1, 0, 0x3C000, BusyProgram(7, true));
         else
           s.record(-1, 0, -1);
         s.run(0x3C000);
       },
       {}},
      {"chained E8 on full blocks, LZ", false,
       [e8](Stream& s, uint32_t i) {
         for (int j = 0; j < 64; j++) {
           if (i == 0 && j == 0)
             s.record(1, 0, 0x3BFFF, e8);
           else
             s.record(-1, 0, -1);
         }
         s.run(0x3BFFF);
       },
       {}},
      {"match bomb, LZ", false, [](Stream& s, uint32_t) { s.run(1 << 20); }, {}, 1024},
      {"run bomb, PPM", true, [](Stream& s, uint32_t) { s.run(1 << 20); }, {}, 1024},
  };

  std::printf("\n%-34s %10s %12s %9s %9s %9s %5s  %s\n", "crafted input", "size", "output", "CPU s", "peak MB",
              "bound s", "exit", "verdict");
  for (const Hostile& h : inputs) {
    if (!only.empty() && std::find(only.begin(), only.end(), h.name) == only.end()) continue;
    const std::vector<uint8_t> stream = Build(h);
    const std::vector<uint8_t> archive = Wrap(stream, 0xFFFFFFF0u);
    const std::string path = dir + "/hostile.qiz";
    WriteWholeFile(path, archive);
    // Extraction by the tool; the entry fails its check, so its output is counted by decoding
    // the same stream here.
    Measured o = RunAnyExit("'" + tool + "' extract -y -o '" + dir + "/out' '" + path + "' >'" + dir + "/log' 2>&1");
    const long long produced = DecodedSize(stream);
    const double bound = (produced > 0 ? double(produced) / 1e6 / lzRate : 0) + 3.0;
    const bool ok = o.cpu >= 0 && o.cpu <= bound && o.peakKb / 1024.0 < 300 + 16;
    std::printf("%-34s %10zu %12lld %9.2f %9.1f %9.2f %5d  %s\n", h.name, archive.size(), produced, o.cpu,
                o.peakKb / 1024.0, bound, o.code, ok ? "ok" : "OVER");
    std::fflush(stdout);
  }
  std::printf("\nbound: output at the normal LZ rate (%.1f MB/s) plus 3 s; memory: 300 MB beyond the 16 MB PPM heap\n",
              lzRate);
  RunAnyExit("rm -rf '" + dir + "'");
  return 0;
}
