#include "platform/disk_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/support/session_fixture.h"

namespace qiz {
namespace {

class DiskFileTest : public SessionTest {
 protected:
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    std::string path = folder.path(name);
    WriteWholeFile(path, bytes);
    return path;
  }
  TempFolder folder;
};

TEST_F(DiskFileTest, ReadsSeeksAndKeepsPositions) {
  std::string path = MakeFile("in.bin", "0123456789abcdefghij");
  DiskFile file(Session());
  ASSERT_TRUE(file.Open(path.c_str(), nullptr));
  EXPECT_STREQ(file.narrowName, path.c_str());
  EXPECT_FALSE(file.createdHere);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(file.GetLength(), 20);
  EXPECT_EQ(file.Tell(), 4);  // GetLength keeps the position

  file.Seek(-10, SeekFromEnd);
  EXPECT_EQ(file.Tell(), 10);
  file.Seek(-3, SeekFromCurrent);
  EXPECT_EQ(file.Tell(), 7);
  EXPECT_EQ(file.ReadByte(), '7');
  EXPECT_FALSE(file.TrySeek(-10, SeekFromStart));  // passed on unchanged, and refused

  {
    SavedPosition saved(&file);
    file.Seek(0, SeekFromStart);
    EXPECT_EQ(file.ReadByte(), '0');
  }
  EXPECT_EQ(file.Tell(), 8);

  file.Seek(20, SeekFromStart);
  EXPECT_EQ(file.Read(buffer, 8), 0);  // end of file
  EXPECT_EQ(file.ReadByte(), 0);
}

TEST_F(DiskFileTest, SavedPositionLeavesAReopenedFileAlone) {
  std::string path = MakeFile("in.bin", "0123456789");
  DiskFile file(Session());
  ASSERT_TRUE(file.Open(path.c_str(), nullptr));
  file.Seek(5, SeekFromStart);
  {
    SavedPosition saved(&file);
    file.Close();
    ASSERT_TRUE(file.Open(path.c_str(), nullptr));
    file.Seek(2, SeekFromStart);
  }
  EXPECT_EQ(file.Tell(), 2);
}

TEST_F(DiskFileTest, CloseCountsEveryCallAndOpenFailureKeepsNames) {
  std::string path = MakeFile("in.bin", "x");
  DiskFile file(Session());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.closeCounter, 1u);
  ASSERT_TRUE(file.Open(path.c_str(), nullptr));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.closeCounter, 2u);
  EXPECT_FALSE(file.Open(folder.path("missing").c_str(), nullptr));
  EXPECT_STREQ(file.narrowName, path.c_str());
  EXPECT_FALSE(file.Open(folder.path().c_str(), nullptr));  // a folder is no file
}

TEST_F(DiskFileTest, OpenAndCreateReportFailures) {
  DiskFile file(Session());
  std::string missing = folder.path("missing");
  EXPECT_FALSE(file.OpenOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::Ok);
  std::string nowhere = folder.path("no/such/file");
  EXPECT_FALSE(file.CreateOrReport(nowhere.c_str(), nullptr));
  EXPECT_EQ(CurrentExitCode(Session()), ExitCode::CreateFailed);
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0], "E:Cannot open " + missing);
  EXPECT_EQ(ui.lines[1], "E:Cannot create " + nowhere);
}

TEST_F(DiskFileTest, CreatedFilesAreDeletedWhenDroppedOpen) {
  std::string kept = folder.path("kept.out");
  std::string dropped = folder.path("dropped.out");
  {
    DiskFile file(Session());
    ASSERT_TRUE(file.Create(kept.c_str(), nullptr));
    file.Write("abc", 3);
    EXPECT_TRUE(file.Close());
  }
  {
    DiskFile file(Session());
    ASSERT_TRUE(file.Create(dropped.c_str(), nullptr));
    file.Write("abc", 3);
  }
  EXPECT_EQ(ReadWholeFile(kept), "abc");
  EXPECT_FALSE(FileExists(dropped));
  {
    DiskFile file(Session());  // an opened (not created) file is only closed
    ASSERT_TRUE(file.Open(kept.c_str(), nullptr));
  }
  EXPECT_TRUE(FileExists(kept));
  {
    DiskFile file(Session());
    ASSERT_TRUE(file.Create(dropped.c_str(), nullptr));
    file.deletable = false;
    EXPECT_FALSE(file.Delete());
  }
  EXPECT_TRUE(FileExists(dropped));
}

TEST_F(DiskFileTest, WideNamesReachTheDiskAsUtf8) {
  WideChar wide[MaxPathSize];
  std::string utf8 = folder.path("\xc3\xa9t\xc3\xa9.txt");
  Utf8ToWide(utf8.c_str(), wide, MaxPathSize);
  DiskFile file(Session());
  ASSERT_TRUE(file.Create("ignored-narrow-name", wide));
  file.Write("w", 1);
  file.Close();
  EXPECT_EQ(ReadWholeFile(utf8), "w");
  EXPECT_FALSE(FileExists("ignored-narrow-name"));
  ASSERT_TRUE(file.Open(nullptr, wide));
  EXPECT_STREQ(file.narrowName, utf8.c_str());  // derived from the wide name
  EXPECT_TRUE(file.Delete());
  EXPECT_FALSE(FileExists(utf8));
}

TEST_F(DiskFileTest, TruncateAndReserveLength) {
  std::string path = folder.path("out");
  DiskFile file(Session());
  ASSERT_TRUE(file.Create(path.c_str(), nullptr));
  file.ReserveLength(1000);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.GetLength(), 1000);
  file.Write("abc", 3);
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.GetLength(), 3);
  file.Close();
}

// The length is kept between calls; every way this object changes or replaces the file must
// drop it, and a file opened shared (others may append) is asked every time.
TEST_F(DiskFileTest, KeptLengthFollowsWritesTruncationAndReopening) {
  std::string path = folder.path("grow");
  DiskFile file(Session());
  ASSERT_TRUE(file.Create(path.c_str(), nullptr));
  EXPECT_EQ(file.GetLength(), 0);
  file.Write("abcdef", 6);
  EXPECT_EQ(file.GetLength(), 6);
  file.Seek(2, SeekFromStart);
  EXPECT_TRUE(file.Truncate());
  EXPECT_EQ(file.GetLength(), 2);
  file.Seek(-1, SeekFromEnd);  // made absolute from the kept length
  EXPECT_EQ(file.Tell(), 1);
  file.ReserveLength(50);
  EXPECT_EQ(file.GetLength(), 50);
  file.deletable = false;
  file.Close();

  std::string other = MakeFile("other", "0123456789");
  ASSERT_TRUE(file.Open(path.c_str(), nullptr, false, true));
  EXPECT_EQ(file.GetLength(), 50);
  ASSERT_TRUE(file.Open(other.c_str(), nullptr));
  EXPECT_EQ(file.GetLength(), 10);
  file.Close();

  // Appended behind the object's back: an unshared file keeps its first answer, a shared one
  // sees the new length.
  DiskFile kept, shared;
  ASSERT_TRUE(kept.Open(other.c_str(), nullptr));
  ASSERT_TRUE(shared.Open(other.c_str(), nullptr, true));
  EXPECT_EQ(kept.GetLength(), 10);
  EXPECT_EQ(shared.GetLength(), 10);
  int fd = open(other.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "xyz", 3), 3);
  close(fd);
  EXPECT_EQ(shared.GetLength(), 13);
  EXPECT_EQ(kept.GetLength(), 10);
}

// The position is followed without asking the system: after every kind of operation, in a long
// random sequence, it must still be where the system has it, and reads must return what a model
// of the file holds there.
TEST_F(DiskFileTest, FollowedPositionStaysWithTheSystem) {
  std::string path = folder.path("walk");
  DiskFile file(Session());
  ASSERT_TRUE(file.Create(path.c_str(), nullptr));
  std::string model;
  int64_t at = 0;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int step = 0; step < 3000; ++step) {
    const uint32_t kind = next(8);
    if (kind <= 1) {  // write
      std::string bytes(next(300), 'a');
      for (char& c : bytes) c = char('a' + next(26));
      file.Write(bytes.data(), uint32_t(bytes.size()));
      if (!bytes.empty()) {
        if (model.size() < size_t(at)) model.resize(size_t(at), '\0');
        model.replace(size_t(at), std::min(bytes.size(), model.size() - size_t(at)), bytes);
        at += int64_t(bytes.size());
      }
    } else if (kind <= 3) {  // read, also across the end
      char buffer[400];
      const uint32_t size = next(400);
      const int32_t n = file.Read(buffer, size);
      const int64_t left = std::max<int64_t>(0, int64_t(model.size()) - at);
      ASSERT_EQ(n, int32_t(std::min<int64_t>(size, left))) << "step " << step;
      ASSERT_EQ(std::string(buffer, size_t(n)), model.substr(size_t(std::min<int64_t>(at, int64_t(model.size()))), size_t(n)));
      at += n;
    } else if (kind == 4) {  // seek from the start, sometimes to where the file already is
      const int64_t to = next(4) == 0 ? at : int64_t(next(uint32_t(model.size() + 50)));
      file.Seek(to, SeekFromStart);
      at = to;
    } else if (kind == 5) {  // seek from the current position, both ways
      const int64_t by = int64_t(next(200)) - std::min<int64_t>(at, 100);
      file.Seek(by, SeekFromCurrent);
      at += by;
    } else if (kind == 6) {  // seek from the end
      const int64_t back = std::min<int64_t>(int64_t(model.size()), next(100));
      file.Seek(-back, SeekFromEnd);
      at = int64_t(model.size()) - back;
    } else if (next(2) == 0) {  // truncate at the position
      ASSERT_TRUE(file.Truncate());
      model.resize(size_t(at), '\0');
    } else {
      EXPECT_EQ(file.GetLength(), int64_t(model.size()));
    }
    ASSERT_EQ(file.Tell(), at) << "step " << step;
    ASSERT_EQ(int64_t(lseek(file.handle, 0, SEEK_CUR)), at) << "step " << step;
  }
  file.ReserveLength(7);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(int64_t(lseek(file.handle, 0, SEEK_CUR)), 0);

  // A handle put in from outside is asked for its own position.
  std::string other = MakeFile("other", "0123456789");
  DiskFile outside(Session());
  outside.handle = open(other.c_str(), O_RDONLY);
  ASSERT_GE(outside.handle, 0);
  ASSERT_EQ(lseek(outside.handle, 6, SEEK_SET), 6);
  EXPECT_EQ(outside.Tell(), 6);
  EXPECT_EQ(outside.ReadByte(), '6');
  outside.Seek(7, SeekFromStart);
  EXPECT_EQ(outside.ReadByte(), '7');
  outside.Close();
}

TEST_F(DiskFileTest, PipesAreRecognised) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  DiskFile pipeFile(Session());
  pipeFile.handle = fds[0];
  EXPECT_TRUE(pipeFile.IsPipeOrDevice());
  pipeFile.Close();
  close(fds[1]);
  std::string path = MakeFile("plain", "x");
  DiskFile plain(Session());
  ASSERT_TRUE(plain.Open(path.c_str(), nullptr));
  EXPECT_FALSE(plain.IsPipeOrDevice());
}

TEST_F(DiskFileTest, FailuresReturnWhenNotFatal) {
  DiskFile full(Session());
  ASSERT_TRUE(full.Open("/dev/full", nullptr, false, true));
  full.failuresFatal = false;
  full.Write("data", 4);  // no prompt, no report
  EXPECT_TRUE(ui.prompts.empty());
  DiskFile folderFile(Session());
  folderFile.failuresFatal = false;
  folderFile.handle = open(folder.path().c_str(), O_RDONLY);
  char buffer[4];
  EXPECT_EQ(folderFile.Read(buffer, 4), -1);
  EXPECT_TRUE(ui.lines.empty());
}

TEST_F(DiskFileTest, OpenFileTableAndCloseAll) {
  std::string in = MakeFile("in", "x");
  std::string out = folder.path("out");
  auto input = std::make_unique<DiskFile>();
  auto output = std::make_unique<DiskFile>();
  ASSERT_TRUE(input->Open(in.c_str(), nullptr));
  ASSERT_TRUE(output->Create(out.c_str(), nullptr));
  int listed = 0;
  for (DiskFile* slot : openFiles) listed += (slot == input.get() || slot == output.get());
  EXPECT_EQ(listed, 2);
  EXPECT_TRUE(CloseAll());
  EXPECT_FALSE(input->IsOpen());
  EXPECT_FALSE(output->IsOpen());
  EXPECT_FALSE(FileExists(out));
  EXPECT_TRUE(FileExists(in));
  for (DiskFile* slot : openFiles) EXPECT_EQ(slot, nullptr);

  // With every slot taken a further file still opens, but CloseAll does not know it.
  std::vector<std::unique_ptr<DiskFile>> many;
  for (int i = 0; i < OpenFileSlots; i++) {
    many.push_back(std::make_unique<DiskFile>());
    ASSERT_TRUE(many.back()->Open(in.c_str(), nullptr));
  }
  DiskFile extra(Session());
  ASSERT_TRUE(extra.Open(in.c_str(), nullptr));
  EXPECT_TRUE(CloseAll());
  EXPECT_TRUE(extra.IsOpen());
  EXPECT_FALSE(many[0]->IsOpen());
}

// /dev/full refuses every write: Retry repeats it, Cancel hands the failure back and stops the
// run with WriteFailed (5) after one logged write error; nothing more is written or asked.
TEST_F(DiskFileTest, WriteFailureRetriesThenStopsTheRunWithWriteFailed) {
  struct LoggingUi : RecordingInterface {
    bool retryPrompt(const char*) override {
      trace += "[retry?]";
      return ++asked < 3;
    }
    void logLine(const char* text, bool) override { trace += std::string("[log:") + text + "]"; }
    int asked = 0;
    std::string trace;
  } loggingUi;
  Session().userInterface = &loggingUi;
  DiskFile full(Session());
  ASSERT_TRUE(full.Open("/dev/full", nullptr, false, true));
  EXPECT_FALSE(full.Write("data", 4));
  EXPECT_EQ(loggingUi.trace,
            "[retry?][retry?][retry?][log:Write error in the file /dev/full. Probably the disk is full]");
  EXPECT_EQ(StopCode(Session()), ExitCode::WriteFailed);
  EXPECT_FALSE(full.Write("more", 4));
  EXPECT_EQ(loggingUi.asked, 3);
}

// A failed read or seek is reported, handed back and stops the run with Fatal (2); a second
// failure after the stop reports nothing more.
TEST_F(DiskFileTest, ReadAndSeekFailuresStopTheRun) {
  struct Case {
    const char* name;
    bool read;
    const char* message;
  } cases[] = {{"the-folder", true, "Read error in the file the-folder"},
               {"the-pipe", false, "Seek error in the file the-pipe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCode(Session());
    ui.lines.clear();
    int fds[2] = {-1, -1};
    DiskFile file(Session());
    if (c.read) {
      file.handle = open(folder.path().c_str(), O_RDONLY);
    } else {
      ASSERT_EQ(pipe(fds), 0);
      file.handle = fds[0];
    }
    CopyText(file.narrowName, MaxPathSize, c.name);
    char buffer[4];
    if (c.read) {
      EXPECT_EQ(file.Read(buffer, 4), -1);
      EXPECT_EQ(file.Read(buffer, 4), -1);
    } else {
      EXPECT_FALSE(file.Seek(5, SeekFromStart));
      EXPECT_FALSE(file.Seek(6, SeekFromStart));
    }
    EXPECT_EQ(StopCode(Session()), ExitCode::Fatal);
    EXPECT_EQ(ui.lines, std::vector<std::string>{std::string("E:") + c.message});
    if (fds[1] >= 0) close(fds[1]);
  }
}

}  // namespace
}  // namespace qiz
