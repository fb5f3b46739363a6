/*
 * Exercises Extractor end to end, one archive per case. Each case builds the archive in memory
 * with MemoryArchive's writer, or from a folder on disk. Some cases patch header bytes and
 * recompute the header CRC. The archive is written into a scratch folder, and Extractor::Run gets
 * options naming the masks, the archive and the destination. The checks cover the exit code, the
 * tree left under out(), and the lines, errors and prompts the RecordingInterface recorded.
 * Replace answers are queued on the interface in the order the prompts come, and StartSession is
 * called again before each further run in a test.
 */
#include "extract/extractor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "archive/archive_reader.h"
#include "driver/sfx_session.h"
#include "pack/disk_tree.h"
#include "platform/times.h"
#include "platform/user_interface.h"
#include "tests/support/archive_fixtures.h"

namespace qiz {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FileEntry;
using testing::MakeTime;
using testing::MemoryArchive;
using testing::ReadFile;
using testing::RecordingInterface;
using testing::ScratchFolder;
using testing::WriteFile;

// Fixture shared by every case: a recording front end bound to the program's session, a scratch
// folder, and helpers that run one extraction and keep its count.
class ExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Binds the recording interface to the session, so prompts, log lines and errors from
    // Extractor(Session()) land in ui.
    testing::StartSession(ui);
    fs::create_directories(out());
  }

  // Ends in a slash so tests can append entry names by plain concatenation.
  std::string out() const { return scratch / "out/"; }

  // Extracts the archive in `bytes` below out() with the given masks; returns the exit code.
  int32_t Extract(const std::vector<uint8_t>& bytes, std::vector<std::string> masks = {"*"}, char command = 'X') {
    WriteFile(scratch / "a.qiz", bytes);
    return ExtractFile(scratch / "a.qiz", masks, command);
  }
  // Both the 'X' (extract) and 'T' (test) commands come through here; options are rebuilt on every
  // call, so one run's masks never leak into the next.
  int32_t ExtractFile(const std::string& archive, std::vector<std::string> masks = {"*"}, char command = 'X') {
    ExtractOptions options;
    options.command = command;
    for (const std::string& m : masks) options.masks.Append(m.c_str(), nullptr);
    options.archiveNames.Append(archive.c_str(), nullptr);
    // snprintf cuts the path at the size of destFolder instead of overrunning it.
    snprintf(options.destFolder, sizeof options.destFolder, "%s", out().c_str());
    Extractor extractor(Session());
    extractor.Run(options);
    // Copied out because the extractor is destroyed when this helper returns.
    extracted = extractor.extractedCount;
    // The result comes from the session's exit code after the run, not from Run's return value, so
    // it reflects every error the run recorded.
    return testing::ExitCodeNow();
  }

  // Keeps every line, error and prompt across runs unless a test clears it by hand.
  RecordingInterface ui;
  ScratchFolder scratch;
  uint32_t extracted = 0;
};

// The files below `root` (relative names, '/' separators) with their contents; folders map to
// "<dir>".
std::map<std::string, std::string> Tree(const std::string& root) {
  // Keys use the platform's '/' separator, and empty folders appear as "<dir>". Comparing two
  // trees therefore checks file contents and bare folders alike.
  std::map<std::string, std::string> tree;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) {
      tree[rel] = "<dir>";
    } else {
      std::vector<uint8_t> bytes = ReadFile(e.path().string());
      tree[rel] = std::string(bytes.begin(), bytes.end());
    }
  }
  return tree;
}

struct timespec ModTime(const std::string& path) {
  struct stat st;
  // st_mtim carries the nanosecond part that the round-trip test compares exactly.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

void SetModTime(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // ASSERT_EQ inside a void helper ends only this helper, not the calling test.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(ExtractorTest, TreesFromTheDiskExtractIdentically) {
  const std::string src = scratch / "src/";
  fs::create_directories(src + "top/nested/deeper");
  fs::create_directories(src + "top/empty folder");
  WriteFile(src + "top/a.txt", "alpha");
  WriteFile(src + "top/empty.bin", "");
  WriteFile(src + "top/nested/deeper/b.dat", std::string(200000, 'b') + "end");
  WriteFile(src + "top/d\xc3\xa9j\xc3\xa0 vu \xe4\xb8\xad.txt", "unicode");
  WriteFile(src + "top/readonly.txt", "keep me");
  // A nonzero nanosecond part checks that sub-second time survives the trip through the archive.
  SetModTime(src + "top/a.txt", 1600000000, 123456700);
  SetModTime(src + "top/readonly.txt", 1500000001, 0);
  // Clearing all write bits makes this the read-only source whose copy must stay read-only; a.txt
  // serves as the writable counterpart.
  fs::permissions(src + "top/readonly.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  std::string error;
  // AddDiskPath stores the folder under its own name, so the extracted tree also starts at "top"
  // and matches Tree(src).
  ASSERT_TRUE(AddDiskPath(a.writer, (src + "top").c_str(), &error)) << error;
  ASSERT_TRUE(a.writer.finish());

  EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
  EXPECT_EQ(Tree(src), Tree(out()));
  EXPECT_TRUE(ui.errors.empty()) << ui.allLines();
  // The log names entries with backslashes, as they are stored, even though the disk uses '/'.
  EXPECT_TRUE(ui.hasLine("Extracting top\\a.txt")) << ui.allLines();

  struct timespec t = ModTime(out() + "top/a.txt");
  EXPECT_EQ(t.tv_sec, 1600000000);
  EXPECT_EQ(t.tv_nsec, 123456700);
  EXPECT_EQ(ModTime(out() + "top/readonly.txt").tv_sec, 1500000001);
  fs::perms perms = fs::status(out() + "top/readonly.txt").permissions();
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(fs::status(out() + "top/a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(ExtractorTest, ThousandsOfFilesAndBothNameEncodings) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  // The 3000 names spread over seven folders by i % 7, so every folder receives several hundred
  // files.
  for (int i = 0; i < 3000; i++) {
    std::string name = "many\\f" + std::to_string(i % 7) + "\\" + std::to_string(i) + ".txt";
    std::string content = std::to_string(i * 7919);
    ASSERT_TRUE(a.writer.addBytes(FileEntry(name), content.data(), content.size()));
  }
  // Two extra entries carry non-ASCII names, one in each wide-name form, so both decoders are
  // exercised.
  NewEntry utf8;
  utf8.wideName = u"\u00fcber\\\u0416.txt";
  utf8.nameForm = NameForm::Utf8;
  utf8.modified = MakeTime(2001, 1, 1, 0, 0, 0);
  ASSERT_TRUE(a.writer.addBytes(utf8, "utf8", 4));
  NewEntry compact = utf8;
  compact.wideName = u"\u00fcber\\\u4e2d\u6587.txt";
  compact.nameForm = NameForm::Compact;
  // largeSizes is turned on for the compact-name entry as well, so that header is read with this
  // option set.
  compact.largeSizes = true;
  ASSERT_TRUE(a.writer.addBytes(compact, "compact", 7));
  ASSERT_TRUE(a.writer.finish());

  EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
  // 3000 numbered files plus the two Unicode-named entries.
  EXPECT_EQ(extracted, 3002u);
  // Worked case: 2999 % 7 is 3, so the file sits in f3, and its content is 2999 * 7919 = 23749081.
  EXPECT_EQ(ReadFile(out() + "many/f3/2999.txt"), Bytes(std::to_string(2999 * 7919)));
  EXPECT_EQ(ReadFile(out() + "\xc3\xbc" "ber/\xd0\x96.txt"), Bytes("utf8"));
  EXPECT_EQ(ReadFile(out() + "\xc3\xbc" "ber/\xe4\xb8\xad\xe6\x96\x87.txt"), Bytes("compact"));
}

TEST_F(ExtractorTest, CrcFailureLeavesNoFileAndOtherEntriesGoOn) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("bad.txt"), "0123456789", 10));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("good.txt"), "fine", 4));
  ASSERT_TRUE(a.writer.finish());
  // blockOffsets()[2] is the header of good.txt, so three bytes before it fall in the last bytes
  // of bad.txt's stored data.
  size_t dataAt = size_t(a.writer.blockOffsets()[2]) - 3;
  a.bytes[dataAt] ^= 0x40;  // a byte of bad.txt's data

  EXPECT_EQ(Extract(a.bytes), 3);
  EXPECT_TRUE(ui.hasError("CRC failed in bad.txt")) << ui.allLines();
  EXPECT_FALSE(testing::Exists(out() + "bad.txt"));
  EXPECT_EQ(ReadFile(out() + "good.txt"), Bytes("fine"));

  // Test mode decodes and checks the same way and writes nothing.
  fs::remove_all(out());
  fs::create_directories(out());
  // Restarted before the second run so the exit code checked below belongs to the test run alone.
  testing::StartSession(ui);
  EXPECT_EQ(Extract(a.bytes, {"*"}, 'T'), 3);
  // The folder was emptied just before, so any file here would have been written by test mode.
  EXPECT_TRUE(fs::is_empty(out()));
}

// The installer's extraction (removeOnFailure) takes away what a failed run created: the files
// and folders that were not there before, never a file it replaced or a folder that existed.
TEST_F(ExtractorTest, FailedInstallationRemovesWhatItCreated) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("app\\bin\\tool.exe"), "tool", 4));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("app\\readme.txt"), "new readme", 10));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("old\\kept.txt"), "new kept", 8));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("app\\zz-broken.txt"), "0123456789", 10));
  ASSERT_TRUE(a.writer.finish());
  // Block 5 follows the fourth entry, so the flipped byte lies in zz-broken.txt's data. That entry
  // is last, which lets the three entries before it be created first.
  const size_t dataAt = size_t(a.writer.blockOffsets()[5]) - 3;
  WriteFile(scratch / "a.qiz", a.bytes);

  // The intact pass proves the same setup succeeds and prints no cleanup line. Only the damaged
  // pass must undo its work.
  for (bool broken : {false, true}) {
    fs::remove_all(out());
    // These folder and file exist before the run, so cleanup has to leave them.
    fs::create_directories(out() + "old/empty");
    WriteFile(out() + "old/kept.txt", "before");  // replaced, never removed
    std::vector<uint8_t> bytes = a.bytes;
    if (broken) bytes[dataAt] ^= 0x40;
    WriteFile(scratch / "a.qiz", bytes);
    testing::StartSession(ui);
    // Lets kept.txt be replaced without a prompt; no replace answers are queued.
    Session().overwriteAll = true;
    ExtractOptions options;
    options.removeOnFailure = true;
    options.masks.Append("*", nullptr);
    options.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
    snprintf(options.destFolder, sizeof options.destFolder, "%s", out().c_str());
    Extractor extractor(Session());
    extractor.Run(options);
    if (!broken) {
      EXPECT_EQ(testing::ExitCodeNow(), 0) << ui.allLines();
      EXPECT_EQ(ReadFile(out() + "app/bin/tool.exe"), Bytes("tool"));
      EXPECT_FALSE(ui.hasLine("The installation did not complete; what it created was removed (files: 2, folders: 2)"));
      continue;
    }
    EXPECT_EQ(testing::ExitCodeNow(), 3) << ui.allLines();
    EXPECT_TRUE(ui.hasLine("The installation did not complete; what it created was removed (files: 2, folders: 2)"))
        << ui.allLines();
    // Trace of the count: tool.exe and readme.txt are the two created files, and app and app/bin
    // the two created folders. kept.txt was replaced, so it keeps its new content, and
    // zz-broken.txt is dropped by its own CRC failure.
    const std::map<std::string, std::string> left = {
        {"old", "<dir>"}, {"old/empty", "<dir>"}, {"old/kept.txt", "new kept"}};
    EXPECT_EQ(Tree(out()), left);
  }
}

// A cancel (here in the replace prompt) removes the same way; the file asked about stays.
TEST_F(ExtractorTest, CancelledInstallationRemovesWhatItCreated) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("sub\\first.txt"), "first", 5));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("second.txt"), "second", 6));
  ASSERT_TRUE(a.writer.finish());
  WriteFile(scratch / "a.qiz", a.bytes);
  WriteFile(out() + "second.txt", "before");  // no answers: the prompt is cancelled
  ExtractOptions options;
  options.removeOnFailure = true;
  options.masks.Append("*", nullptr);
  options.archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
  snprintf(options.destFolder, sizeof options.destFolder, "%s", out().c_str());
  Extractor extractor(Session());
  // Run returns the run's exit code directly; the cancelled prompt yields Cancelled.
  EXPECT_EQ(extractor.Run(options), ExitCode::Cancelled);
  // sub/first.txt and its folder sub were created and then removed, which gives files: 1 and
  // folders: 1. The second.txt that was asked about keeps its old content.
  const std::map<std::string, std::string> left = {{"second.txt", "before"}};
  EXPECT_EQ(Tree(out()), left) << ui.allLines();
  EXPECT_TRUE(ui.hasLine("The installation did not complete; what it created was removed (files: 1, folders: 1)"))
      << ui.allLines();
}

TEST_F(ExtractorTest, DamagedPackedEntriesFailTheirCheck) {
  // Four zero bytes are no valid packed stream for this entry.
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("packed.bin"), "\x00\x00\x00\x00", 4));
  ASSERT_TRUE(a.writer.finish());
  size_t at = size_t(a.writer.blockOffsets()[1]);
  // Marks the entry as packed instead of stored, so the four stored bytes must go through the
  // decoder.
  a.bytes[at + 25] = MethodFastest;
  // The header CRC is recomputed after the patch so the header still passes, and the failure can
  // only come from the data.
  testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5]));
  EXPECT_EQ(Extract(a.bytes), 3);
  EXPECT_TRUE(ui.hasError("CRC failed in packed.bin")) << ui.allLines();
  EXPECT_FALSE(testing::Exists(out() + "packed.bin"));
}

TEST_F(ExtractorTest, NamesFromTheArchiveStayInsideTheDestination) {
  // Each case holds a hostile name and the path it must be reduced to under out(); the file's
  // content is that path, so it proves where it landed.
  struct Case {
    std::string stored;      // narrow name as stored
    std::u16string wide;     // Unicode form, empty for none
    std::string expected;    // where it must land below out()
  } cases[] = {
      {"..\\..\\evil1.txt", u"", "evil1.txt"},
      {"dir\\..\\..\\evil2.txt", u"", "evil2.txt"},
      {"C:\\evil3.txt", u"", "evil3.txt"},
      {"c:evil4.txt", u"", "evil4.txt"},
      {"\\\\server\\share\\evil5.txt", u"", "evil5.txt"},
      {"/abs/evil6.txt", u"", "abs/evil6.txt"},
      {"..\\x", u"..\\..\\evil7.txt", "evil7.txt"},
      {"x", u"\\\\srv\\sh\\d\\evil8.txt", "d/evil8.txt"},
      {".\\.\\evil9.txt", u"", "evil9.txt"},
  };
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  for (const Case& c : cases) {
    NewEntry entry = FileEntry(c.stored);
    entry.wideName = c.wide;
    // When a wide form is given it is stored in Compact form and overrides the narrow name. In the
    // "..\\x" and "x" cases it is the wide name that must be cleaned.
    entry.nameForm = c.wide.empty() ? NameForm::Narrow : NameForm::Compact;
    ASSERT_TRUE(a.writer.addBytes(entry, c.expected.data(), c.expected.size()));
  }
  ASSERT_TRUE(a.writer.finish());
  ASSERT_EQ(Extract(a.bytes), 0) << ui.allLines();
  // Traces: "dir\\..\\..\\evil2.txt" keeps only evil2.txt, "\\\\server\\share\\evil5.txt" drops
  // the server and share parts, and "/abs/evil6.txt" keeps abs as a folder below out().
  for (const Case& c : cases) EXPECT_EQ(ReadFile(out() + c.expected), Bytes(c.expected)) << c.stored;
  // Nothing but the archive and the destination in the scratch folder.
  size_t entries = 0;
  // A file that escaped the destination would show up here as a third entry.
  for (auto& e : fs::directory_iterator(scratch.path())) {
    entries++;
    EXPECT_TRUE(e.path().filename() == "out" || e.path().filename() == "a.qiz") << e.path();
  }
  EXPECT_EQ(entries, 2u);
}

TEST_F(ExtractorTest, NamesThatStripToNothingAreRefused) {
  // Climbing names that end in ".." leave nothing to create: neither the destination folder nor
  // the one above it may take the entry's attributes and time.
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  // Each of the three names reduces to an empty path once its climbing or root parts are removed.
  for (const char16_t* wide : {u"x\\..\\..", u"..", u"\\"}) {
    NewEntry folder = FileEntry("x");
    folder.wideName = wide;
    folder.nameForm = NameForm::Utf8;
    folder.attributes = 0x11;  // read-only folder
    folder.modified = MakeTime(1999, 9, 9, 9, 9, 8);
    ASSERT_TRUE(a.writer.addDirectory(folder));
  }
  ASSERT_TRUE(a.writer.finish());
  // Taken before the run, so the checks below can show that neither folder received the entry's
  // stored time.
  struct timespec outBefore = ModTime(out()), scratchBefore = ModTime(scratch.path());
  EXPECT_EQ(Extract(a.bytes), 9);
  EXPECT_TRUE(ui.hasError("Cannot create folder")) << ui.allLines();
  EXPECT_EQ(ModTime(out()).tv_sec, outBefore.tv_sec) << ui.allLines();
  EXPECT_EQ(ModTime(scratch.path()).tv_sec, scratchBefore.tv_sec);
  // A read-only attribute applied to either folder would clear owner_write here.
  EXPECT_NE(fs::status(out()).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(fs::status(scratch.path()).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(ExtractorTest, LinksInTheDestinationAreNotFollowed) {
  const std::string outside = scratch / "outside/";
  fs::create_directories(outside);
  WriteFile(outside + "victim.txt", "original");
  // Both links point outside the destination. Entries that pass through them must be refused, not
  // written to the target.
  fs::create_directory_symlink(outside, out() + "linkdir");
  fs::create_symlink(outside + "victim.txt", out() + "linkfile");

  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("linkdir\\planted.txt"), "evil", 4));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("linkfile"), "evil", 4));
  ASSERT_TRUE(a.writer.addDirectory(FileEntry("linkdir\\sub")));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("fine.txt"), "ok", 2));
  ASSERT_TRUE(a.writer.finish());
  // Replacement is allowed without a prompt, so refusing linkfile must come from the link check
  // and not from a "No" answer.
  Session().overwriteAll = true;
  EXPECT_EQ(Extract(a.bytes), 9);
  EXPECT_FALSE(testing::Exists(outside + "planted.txt"));
  EXPECT_FALSE(testing::Exists(outside + "sub"));
  EXPECT_EQ(ReadFile(outside + "victim.txt"), Bytes("original"));
  EXPECT_TRUE(ui.hasError("Cannot create")) << ui.allLines();
  // A refused entry does not stop the run: the plain entry after it is still extracted.
  EXPECT_EQ(ReadFile(out() + "fine.txt"), Bytes("ok"));
}

TEST_F(ExtractorTest, ExistingFilesFollowTheReplaceAnswers) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  for (const char* name : {"yes.txt", "no.txt", "renamed.txt", "all1.txt", "all2.txt"})
    ASSERT_TRUE(a.writer.addBytes(FileEntry(std::string("d\\") + name), "new", 3));
  ASSERT_TRUE(a.writer.finish());
  fs::create_directories(out() + "d");
  for (const char* name : {"yes.txt", "no.txt", "renamed.txt", "all1.txt", "all2.txt"}) WriteFile(out() + "d/" + name, "old");
  fs::permissions(out() + "d/yes.txt", fs::perms::owner_write, fs::perm_options::remove);  // read-only is replaced too
  // Answers go to prompts in archive order: yes, no, renamed, all1. The Yes to All given for all1
  // also covers all2 without asking.
  ui.replaceAnswers = {ReplaceYes, ReplaceNo, ReplaceRename, ReplaceYesToAll};
  // Used for the Rename answer. The bare name resolves inside d, beside the file that kept its old
  // content.
  ui.newNames = {"other.txt"};

  EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "d/yes.txt"), Bytes("new"));
  EXPECT_EQ(ReadFile(out() + "d/no.txt"), Bytes("old"));
  EXPECT_EQ(ReadFile(out() + "d/renamed.txt"), Bytes("old"));
  EXPECT_EQ(ReadFile(out() + "d/other.txt"), Bytes("new"));  // a bare name stays in the folder
  EXPECT_EQ(ReadFile(out() + "d/all1.txt"), Bytes("new"));
  EXPECT_EQ(ReadFile(out() + "d/all2.txt"), Bytes("new"));
  // Four prompts cover yes, no, renamed and all1; all2 is never asked about.
  EXPECT_EQ(ui.replaceAsked.size(), 4u);  // Yes to All answers the last one

  // No to All keeps every later file without a question.
  testing::StartSession(ui);
  // RecordingInterface keeps earlier prompts, so they are cleared by hand to count only this
  // run's.
  ui.replaceAsked.clear();
  ui.replaceAnswers = {ReplaceNoToAll};
  for (const char* name : {"yes.txt", "no.txt"}) WriteFile(out() + "d/" + name, "older");
  EXPECT_EQ(Extract(a.bytes), 1);  // nothing extracted at all
  // Every archive entry already exists in d, and the single No to All answers all five.
  EXPECT_EQ(ui.replaceAsked.size(), 1u);
  EXPECT_EQ(ReadFile(out() + "d/yes.txt"), Bytes("older"));
}

// Each extraction works for the run it was given: a run whose user cancels stops, and another
// run in the same process, extracting the same archive at the same time, neither sees that stop
// nor shares its answers; the record of the program stays untouched.
TEST_F(ExtractorTest, RunsKeepTheirOwnErrorStateAndAnswers) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  for (const char* name : {"one.txt", "two.txt"}) ASSERT_TRUE(a.writer.addBytes(FileEntry(name), "new", 3));
  ASSERT_TRUE(a.writer.finish());
  WriteFile(scratch / "a.qiz", a.bytes);
  // Each run owns its interface and context. The context points at the Run's own ui, and both Run
  // objects are built in place, so that pointer stays valid.
  struct Run {
    Run(const char* folder, int32_t answer) : folder(folder) {
      ui.replaceAnswers = {answer};
      context.userInterface = &ui;
    }
    const char* folder;
    RecordingInterface ui;
    RunContext context{};
  } cancelling("c/", ReplaceCancel), answering("y/", ReplaceYesToAll);
  for (const Run* r : {&cancelling, &answering}) {
    fs::create_directories(scratch / r->folder);
    for (const char* name : {"one.txt", "two.txt"}) WriteFile(scratch / (std::string(r->folder) + name), "old");
  }
  // Builds fresh options for a run, pointing at the shared archive and that run's own folder.
  const auto options = [&](const Run& r) {
    auto o = std::make_unique<ExtractOptions>();
    o->masks.Append("*", nullptr);
    o->archiveNames.Append((scratch / "a.qiz").c_str(), nullptr);
    snprintf(o->destFolder, sizeof o->destFolder, "%s", (scratch / r.folder).c_str());
    return o;
  };
  // Both extractions exist together; the cancelled one runs first.
  Extractor first(cancelling.context), second(answering.context);
  EXPECT_EQ(first.Run(*options(cancelling)), ExitCode::Cancelled);
  EXPECT_EQ(second.Run(*options(answering)), ExitCode::Ok) << answering.ui.allLines();

  // The stop code, the break state and the overwrite flag are all recorded on the cancelling run's
  // own context.
  EXPECT_EQ(cancelling.context.errorState.stopCode, int32_t(ExitCode::Cancelled));
  EXPECT_EQ(cancelling.context.runState, RunState::UserBreak);
  EXPECT_FALSE(cancelling.context.overwriteAll);
  EXPECT_EQ(ReadFile(scratch / "c/one.txt"), Bytes("old"));
  EXPECT_EQ(ReadFile(scratch / "c/two.txt"), Bytes("old"));

  EXPECT_EQ(answering.context.errorState.code, int32_t(ExitCode::Ok));
  EXPECT_EQ(answering.context.errorCount, 0);
  // Yes to All sets overwriteAll only on the context that answered it.
  EXPECT_TRUE(answering.context.overwriteAll);
  EXPECT_EQ(answering.ui.replaceAsked.size(), 1u);  // Yes to All answers the second file
  EXPECT_EQ(ReadFile(scratch / "y/one.txt"), Bytes("new"));
  EXPECT_EQ(ReadFile(scratch / "y/two.txt"), Bytes("new"));

  EXPECT_TRUE(ui.lines.empty()) << ui.allLines();  // the program's own record heard nothing
  // The program's own session keeps a zero exit code and overwriteAll false, so neither run wrote
  // to it.
  EXPECT_EQ(testing::ExitCodeNow(), 0);
  EXPECT_FALSE(Session().overwriteAll);
}

// Each case rebuilds a one-entry archive, patches the version and method bytes of its header, and
// checks whether k.txt is written and what is logged.
TEST_F(ExtractorTest, EntryKindsVersionsAndMethods) {
  struct Case {
    const char* what;
    uint8_t version, method, hostOs;
    uint32_t attributes;
    uint16_t flags;
    bool afterAuthenticity;
    bool written;
    const char* error;  // expected error text, or null for none
  } cases[] = {
      {"stored with version 20", 20, MethodStore, HostWindows, 0x20, 0, false, true, nullptr},
      {"packed with version 20", 20, MethodFastest, HostWindows, 0x20, 0, false, false, "Unknown method in k.txt"},
      {"volume label", 29, MethodStore, HostMsDos, 0x08, 0, false, false, nullptr},
      {"after an authenticity block", 29, MethodStore, HostWindows, 0x20, 0, true, false, nullptr},
      // The prompt's Cancel: the run stops, and no error is logged for it.
      {"encrypted, password declined", 29, MethodStore, HostWindows, 0x20, EntryEncrypted, false, false, nullptr},
      {"continued from a previous volume", 29, MethodStore, HostWindows, 0x20, ContinuedFromPrevious, false, false,
       nullptr},
  };
  for (const Case& c : cases) {
    testing::StartSession(ui);
    // The interface keeps old records across StartSession, so they are cleared here to let each
    // case check only its own.
    ui.errors.clear();
    ui.lines.clear();
    fs::remove_all(out());
    fs::create_directories(out());
    MemoryArchive a;
    ASSERT_TRUE(a.writer.begin());
    if (c.afterAuthenticity) {
      // The service block comes before the entry, which moves the entry's header to block 2 below.
      ASSERT_TRUE(a.writer.addService("AV", {}, "", 0));
    }
    NewEntry entry = FileEntry("k.txt");
    entry.hostOs = c.hostOs;
    entry.attributes = c.attributes;
    entry.extraFlags = c.flags;
    ASSERT_TRUE(a.writer.addBytes(entry, "data", 4));
    ASSERT_TRUE(a.writer.finish());
    size_t at = size_t(a.writer.blockOffsets()[c.afterAuthenticity ? 2 : 1]);
    // The version sits at offset 24 and the method at 25 of the file header; the header CRC is
    // recomputed after both are patched.
    a.bytes[at + 24] = c.version;
    a.bytes[at + 25] = c.method;
    testing::FixHeaderCrc(a.bytes, at, size_t(a.bytes[at + 5]));

    // The return value is not checked: cases are told apart by the written file and the messages.
    Extract(a.bytes);
    EXPECT_EQ(testing::Exists(out() + "k.txt"), c.written) << c.what;
    if (c.error) {
      EXPECT_TRUE(ui.hasError(c.error)) << c.what << ": " << ui.allLines();
    } else {
      // Cases without an expected error must log no error that names the entry.
      EXPECT_FALSE(ui.hasError("k.txt")) << c.what << ": " << ui.allLines();
    }
    if (c.hostOs == HostMsDos) {
      EXPECT_FALSE(ui.hasLine("k.txt")) << "a volume label logs nothing: " << ui.allLines();
    }
  }
}

TEST_F(ExtractorTest, FileStandingWhereAFolderGoes) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addDirectory(FileEntry("kept")));
  ASSERT_TRUE(a.writer.addDirectory(FileEntry("replaced")));
  ASSERT_TRUE(a.writer.finish());
  WriteFile(out() + "kept", "file");
  WriteFile(out() + "replaced", "file");
  // The answers go in archive order: No keeps the file named "kept", so that folder cannot be
  // made, and Yes replaces "replaced" with a folder.
  ui.replaceAnswers = {ReplaceNo, ReplaceYes};
  EXPECT_EQ(Extract(a.bytes), 9);
  EXPECT_TRUE(ui.hasError("Cannot create folder")) << ui.allLines();
  EXPECT_TRUE(fs::is_regular_file(out() + "kept"));
  EXPECT_TRUE(fs::is_directory(out() + "replaced"));
}

// A folder's stored time is set after everything below it is written, whether the archive lists
// a folder before its contents (as our writer does) or after them.
TEST_F(ExtractorTest, FolderTimesAreSetAfterTheirContents) {
  // Every folder gets the same day and clock time and differs only in its year, so each check
  // matches exactly one entry.
  auto folder = [](const char* name, int year) {
    NewEntry entry = FileEntry(name);
    entry.modified = MakeTime(year, 3, 4, 5, 6, 7);
    return entry;
  };
  struct Item {
    const char* name;
    int year;  // 0: a file
  };
  const std::vector<Item> foldersFirst = {{"top", 2001}, {"top\\sub", 2002}, {"top\\sub\\f.txt", 0},
                                          {"top\\empty", 2003}, {"top\\g.txt", 0}};
  const std::vector<Item> foldersLast = {{"top\\sub\\f.txt", 0}, {"top\\sub", 2002}, {"top\\g.txt", 0},
                                         {"top\\empty", 2003}, {"top", 2001}};
  // Both orders must give the same times. A folder set before its contents would have its time
  // overwritten when files are written into it.
  for (const auto* order : {&foldersFirst, &foldersLast}) {
    SCOPED_TRACE(order == &foldersFirst ? "folders first" : "folders last");
    fs::remove_all(out());
    fs::create_directories(out());
    MemoryArchive a;
    ASSERT_TRUE(a.writer.begin());
    for (const Item& item : *order) {
      if (item.year != 0)
        ASSERT_TRUE(a.writer.addDirectory(folder(item.name, item.year)));
      else
        ASSERT_TRUE(a.writer.addBytes(FileEntry(item.name), "data", 4));
    }
    ASSERT_TRUE(a.writer.finish());
    EXPECT_EQ(Extract(a.bytes), 0) << ui.allLines();
    EXPECT_EQ(ReadFile(out() + "top/sub/f.txt"), Bytes("data"));
    for (const Item& item : *order) {
      if (item.year == 0) continue;
      std::string path = out() + item.name;
      std::replace(path.begin(), path.end(), '\\', '/');
      const uint64_t fileTime = ToFileTime(MakeTime(item.year, 3, 4, 5, 6, 7));
      // ToFileTime counts 100 ns ticks from 1601, so dividing by 10000000 gives seconds and
      // subtracting 11644473600 moves the result to the Unix epoch that st_mtim uses.
      EXPECT_EQ(ModTime(path).tv_sec, time_t(fileTime / 10000000 - 11644473600)) << item.name;
    }
  }
}

TEST_F(ExtractorTest, SolidArchivesDecodeSkippedEntriesWithoutOutput) {
  PackOptions solid;
  solid.solid = true;
  MemoryArchive a(solid);
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("first.txt"), "1", 1));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("second.txt"), "2", 1));
  ASSERT_TRUE(a.writer.finish());
  // Only second.txt matches the mask. Its bytes come out right only when first.txt is still passed
  // over, which is logged as skipping and never written.
  EXPECT_EQ(Extract(a.bytes, {"second.txt"}), 0) << ui.allLines();
  EXPECT_TRUE(ui.hasLine("Skipping first.txt")) << ui.allLines();
  EXPECT_FALSE(testing::Exists(out() + "first.txt"));
  EXPECT_EQ(ReadFile(out() + "second.txt"), Bytes("2"));
}

TEST_F(ExtractorTest, MasksSelectEntries) {
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  ASSERT_TRUE(a.writer.addBytes(FileEntry("docs\\a.txt"), "a", 1));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("docs\\b.bin"), "b", 1));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("src\\c.txt"), "c", 1));
  ASSERT_TRUE(a.writer.finish());
  // The mask includes the folder part: docs\\b.bin fails on its extension and src\\c.txt on its
  // folder. The docs folder appears only because a.txt was written into it.
  EXPECT_EQ(Extract(a.bytes, {"docs\\*.txt"}), 0);
  EXPECT_EQ(Tree(out()), (std::map<std::string, std::string>{{"docs", "<dir>"}, {"docs/a.txt", "a"}}));

  testing::StartSession(ui);
  // A mask matching nothing ends with exit code 1 and extracts no file.
  EXPECT_EQ(Extract(a.bytes, {"nothing*"}), 1);
  EXPECT_EQ(extracted, 0u);
}

TEST_F(ExtractorTest, MasksReadTheNameThatIsWritten) {
  // The header's ANSI name and its Unicode form disagree: the file is written under the Unicode
  // form, so that is the name a mask must choose by.
  MemoryArchive a;
  ASSERT_TRUE(a.writer.begin());
  NewEntry disguised = FileEntry("readme.txt");
  disguised.wideName = u"setup.exe";
  disguised.nameForm = NameForm::Compact;
  ASSERT_TRUE(a.writer.addBytes(disguised, "MZ", 2));
  ASSERT_TRUE(a.writer.addBytes(FileEntry("notes.txt"), "n", 1));
  ASSERT_TRUE(a.writer.finish());
  // Matching goes by the wide name, setup.exe, which "*.txt" rejects even though the narrow name
  // readme.txt would match.
  EXPECT_EQ(Extract(a.bytes, {"*.txt"}), 0) << ui.allLines();
  EXPECT_EQ(Tree(out()), (std::map<std::string, std::string>{{"notes.txt", "n"}}));

  testing::StartSession(ui);
  EXPECT_EQ(Extract(a.bytes, {"setup.exe"}), 0) << ui.allLines();
  EXPECT_EQ(ReadFile(out() + "setup.exe"), Bytes("MZ"));
}

TEST_F(ExtractorTest, ArchivesThatCannotBeOpenedOrRead) {
  // A missing archive ends with code 6 and reports "Cannot open".
  EXPECT_EQ(ExtractFile(scratch / "missing.qiz"), 6);
  EXPECT_TRUE(ui.hasError("Cannot open")) << ui.allLines();

  testing::StartSession(ui);
  // Bytes that are not an archive end with code 1.
  EXPECT_EQ(Extract(Bytes("this is not an archive")), 1);
}

}  // namespace
}  // namespace qiz
