// Every archive the writer makes extracts bit-exact: each level and coder, solid and not, as one
// file and as encrypted volumes, over a small payload of the kinds an installer carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/volume_outputs.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/extract_runner.h"
#include "tests/support/sample_data.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::ReadFile;

struct PayloadFile {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Code past the coder's sample size (so the choice is made on a part of it), text, records for
// the delta filter, noise, runs, an empty file, and the first text again, which a solid LZ
// entry can copy from a PPM one.
std::vector<PayloadFile> Payload() {
  const std::vector<uint8_t> text = test::SampleText(20000, 21);
  std::vector<uint8_t> again = test::SampleRandom(3000, 22);
  again.insert(again.end(), text.begin(), text.end());
  return {{"bin\\app.dll", test::SampleX86(66000, 23)},
          {"doc\\readme.txt", text},
          {"data\\sound.raw", test::SampleAudio(12000, 24)},
          {"data\\noise.bin", test::SampleRandom(3000, 25)},
          {"data\\runs.bin", test::SampleRuns(6000, 26)},
          {"data\\empty", {}},
          {"doc\\again.bin", again}};
}

class CoderRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }

  // Writes the payload; returns the name of the first volume (the only one without volumes) and
  // sets `count` to the number of volumes.
  std::string Write(const PackOptions& options, const std::string& name, const std::vector<PayloadFile>& files,
                    int& count) {
    const std::string first = FirstVolumeName(scratch / name, options.newNumbering);
    FileVolumeOutputs volumes(first, options.newNumbering);
    ArchiveWriter writer(options, OpenFileOutput(first));
    if (options.volumeSize > 0) writer.setVolumeOutputs(&volumes);
    EXPECT_TRUE(writer.begin());
    for (const PayloadFile& f : files) EXPECT_TRUE(writer.addBytes(FileEntry(f.name), f.bytes.data(), f.bytes.size()));
    EXPECT_TRUE(writer.finish());
    count = writer.volumeCount();
    return first;
  }

  int32_t Extract(const std::string& first, const std::string& password) {
    testing::StartSession(ui);
    fs::remove_all(out());
    fs::create_directories(out());
    return testing::ExtractAll(first, out(), password);
  }

  std::string out() const { return scratch / "out/"; }

  testing::RecordingInterface ui;
  testing::ScratchFolder scratch;
};

TEST_F(CoderRoundTrip, EveryLevelCoderAndFormExtractsBitExact) {
  const std::vector<PayloadFile> files = Payload();
  size_t raw = 0;
  for (const PayloadFile& f : files) raw += f.bytes.size();
  const struct {
    PackMethod method;
    const char* name;
  } methods[] = {{PackMethod::Auto, "default"}, {PackMethod::Lz, "lz"}, {PackMethod::Ppm, "ppm"}};
  // Encrypted volumes in solid form only: solid entries split across volumes are the harder
  // case, and plain ones are covered by the volume tests.
  const struct {
    bool solid, volumesAndPassword;
  } forms[] = {{false, false}, {true, false}, {true, true}};
  int n = 0;
  for (int level = 1; level <= 5; level++) {
    for (const auto& method : methods) {
      for (const auto& form : forms) {
        SCOPED_TRACE("-m" + std::to_string(level) + " " + method.name + (form.solid ? " solid" : "") +
                     (form.volumesAndPassword ? " encrypted volumes" : ""));
        PackOptions options;
        options.level = level;
        options.method = method.method;
        options.solid = form.solid;
        if (form.volumesAndPassword) {
          options.volumeSize = 40000;
          options.password = "round trip";
        }
        int volumes = 0;
        const std::string first =
            Write(options, std::string("rt") + char('a' + n % 26) + char('a' + n / 26) + ".qiz", files, volumes);
        n++;
        if (form.volumesAndPassword) {
          EXPECT_GE(volumes, 2);
        } else {
          EXPECT_LT(fs::file_size(first), raw * 3 / 4) << "packed, not stored";
        }
        ASSERT_EQ(Extract(first, options.password), 0) << ui.allLines();
        for (const PayloadFile& f : files) {
          std::string path = f.name;
          for (char& c : path) {
            if (c == '\\') c = '/';
          }
          EXPECT_EQ(ReadFile(out() + path), f.bytes) << f.name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qiz
