#include "archive/packed_data_io.h"

#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <thread>

#include "archive/archive_reader.h"
#include "crypto/crc32.h"
#include "driver/sfx_session.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

using testing::Bytes;

TEST(PackedDataIo, MemoryOutputDropsWholeBlocksThatDoNotFitButCountsThem) {
  testing::RecordingInterface ui;
  testing::StartSession(ui);
  PackedDataIo io(Session());
  uint8_t room[100] = {};
  io.setMemoryOutput(room, sizeof room);
  std::vector<uint8_t> block(101, 'x');
  io.write(block.data(), 101);
  EXPECT_EQ(room[0], 0);
  EXPECT_EQ(io.toMemorySize, 100u);
  EXPECT_EQ(~io.unpackedCrc, Crc32(block.data(), 101));
  io.write(block.data(), 60);
  io.write(block.data(), 41);  // does not fit in the 40 left
  EXPECT_EQ(io.toMemorySize, 40u);
  EXPECT_EQ(room[59], 'x');
  EXPECT_EQ(room[60], 0);
}

class PackedDataIoArchive : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartSession(ui); }
  // An archive with one stored entry; the reader is left at the entry's data.
  ArchiveReader& OpenEntry(const std::string& data) {
    testing::MemoryArchive a;
    EXPECT_TRUE(a.writer.begin());
    EXPECT_TRUE(a.writer.addBytes(testing::FileEntry("e"), data.data(), data.size()));
    EXPECT_TRUE(a.writer.finish());
    testing::WriteFile(scratch / "a.qiz", a.bytes);
    EXPECT_TRUE(reader.Open((scratch / "a.qiz").c_str(), nullptr));
    EXPECT_TRUE(reader.Recognize(false));
    EXPECT_GT(reader.ReadBlockHeader(), 0u);
    return reader;
  }
  testing::RecordingInterface ui;
  testing::ScratchFolder scratch;
  ArchiveReader reader{Session()};
};

TEST_F(PackedDataIoArchive, ReadStopsAtThePackedSize) {
  ArchiveReader& r = OpenEntry("0123456789");
  PackedDataIo io(Session());
  io.bindFiles(&r, nullptr);
  io.packedLeft = 4;
  uint8_t buffer[64];
  EXPECT_EQ(io.read(buffer, 64), 4);
  EXPECT_EQ(std::string(buffer, buffer + 4), "0123");
  EXPECT_EQ(io.read(buffer, 64), 0);
  r.Close();
  io.packedLeft = 4;
  EXPECT_EQ(io.read(buffer, 64), -1);  // a closed archive
}

TEST_F(PackedDataIoArchive, CopyStoredWritesExactlyTheUnpackedSize) {
  ArchiveReader& r = OpenEntry("abcdefghij");
  PackedDataIo io(Session());
  uint8_t room[64] = {};
  io.bindFiles(&r, nullptr);
  io.setMemoryOutput(room, sizeof room);
  io.packedLeft = 10;
  io.copyStored(6);  // the packed data is longer than the entry
  EXPECT_EQ(std::string(reinterpret_cast<char*>(room)), "abcdef");
  EXPECT_EQ(~io.unpackedCrc, Crc32("abcdef", 6));
  EXPECT_EQ(io.packedRead, 10);
  EXPECT_EQ(io.packedLeft, 0);
}

TEST_F(PackedDataIoArchive, DecryptsWholeCipherBlocksOfWhatWasRead) {
  ArchiveReader& r = OpenEntry(std::string(40, 'k'));
  PackedDataIo io(Session());
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  io.bindFiles(&r, nullptr);
  io.SetDecryption(29, "pw", salt, false, false);
  EXPECT_EQ(io.decryptionMethod, 29);
  io.packedLeft = 20;
  uint8_t buffer[48] = {};
  EXPECT_EQ(io.read(buffer, 48), 20);
  // 20 bytes read, rounded up to two blocks: what the same key makes of them, the rest untouched.
  uint8_t expected[32] = {};
  memset(expected, 'k', 20);
  PasswordCipher reference;
  reference.SetPasswordKey("pw", salt, false, false, false);
  reference.DecryptBlocks(expected, 32);
  EXPECT_EQ(memcmp(buffer, expected, 32), 0);
  EXPECT_EQ(buffer[32], 0);
  // A request that is no multiple of 16 is never decrypted past its end; the chain goes on.
  io.packedLeft = 20;
  memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(io.read(buffer, 20), 20);
  uint8_t next[16];
  memset(next, 'k', 16);
  reference.DecryptBlocks(next, 16);
  EXPECT_EQ(memcmp(buffer, next, 16), 0);
  EXPECT_EQ(buffer[16], uint8_t('k'));
  // Without a password nothing is decrypted.
  io.SetDecryption(29, "", salt, false, false);
  EXPECT_EQ(io.decryptionMethod, 0);
}

TEST(PollUser, StopsTheRunWithCancelledOnceTheUserStopped) {
  testing::RecordingInterface ui;
  testing::StartSession(ui);
  EXPECT_TRUE(PollUser(Session()));
  Session().runState = RunState::UserBreak;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(PollUser(Session()));
  EXPECT_EQ(StopCode(Session()), ExitCode::Cancelled);
  // The channel then delivers nothing more.
  PackedDataIo io(Session());
  uint8_t buffer[16];
  EXPECT_EQ(io.read(buffer, 16), -1);
}

}  // namespace
}  // namespace qiz
