// qiz create: makes an archive of files and folders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/sfx_session.h"
#include "pack/archive_files.h"
#include "pack/archive_writer.h"
#include "pack/disk_tree.h"
#include "extract/wildcards.h"
#include "pack/encryptor.h"
#include "pack/installer_texts.h"
#include "pack/sfx_module.h"
#include "pack/stub_branding.h"
#include "pack/volume_outputs.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/interrupts.h"
#include "platform/memory_wipe.h"
#include "platform/os_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tools/qiz/commands.h"
#include "tools/qiz/password_input.h"
#include "driver/sfx_session.h"
#include "ui/console_interface.h"

namespace qiz {

namespace {

// Below this a volume holds little more than its headers.
constexpr int64_t MinVolumeSize = 64;

// Reads a whole file named on the command line.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  DiskFile file;
  file.failuresFatal = false;
  if (!file.Open(path, nullptr)) return false;
  bytes->clear();
  static uint8_t buffer[1 << 16];
  for (;;) {
    const int32_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
}

// A size in bytes, with an optional k or m suffix (1024 and 1048576 bytes). 0 when not valid.
int64_t ParseSize(const char* text) {
  char* end = nullptr;
  long long value = strtoll(text, &end, 10);
  if (end == text || value <= 0) return 0;
  int64_t unit = 1;
  if (*end == 'k' || *end == 'K') unit = 1024, end++;
  else if (*end == 'm' || *end == 'M') unit = 1024 * 1024, end++;
  if (*end != 0 || value > INT64_MAX / unit) return 0;
  return int64_t(value) * unit;
}

// Prints the reason a create stops; false, for the steps below to return.
bool Complain(const std::string& message) {
  fprintf(stderr, "qiz: %s\n", message.c_str());
  return false;
}

// Wipes the password copies of the create command on every way out.
struct PasswordCopies {
  char typed[MaxPasswordSize] = {};
  std::string* options = nullptr;
  ~PasswordCopies() {
    WipeMemory(typed, sizeof typed);
    if (options != nullptr && !options->empty()) WipeMemory(&(*options)[0], options->size());
  }
};

// A service block given with --stream or --security, for the entry of that name.
struct Attached {
  std::string entry, block, streamName, file;
};

// What the command line asks for.
struct CreateRequest {
  PackOptions options;
  const char* archivePath = nullptr;
  std::vector<const char*> inputs;  // the files and folders to add
  std::string messagesFile;
  bool sfx = false;
  bool askPassword = false;
  const char* passwordFile = nullptr;
  bool passwordArgument = false;
  std::vector<Attached> attached;
  std::vector<std::string> excludes;      // --exclude patterns, folders separated by '\\'
  const char* changeFolder = nullptr;     // -C: the paths are taken relative to this folder
  bool dryRun = false;                    // --dry-run: list what would be stored, write nothing
  Verbosity verbosity = Verbosity::Normal;
  std::vector<std::string> listed;        // the paths read from @listfiles (inputs point here)
  StubBranding branding;  // --icon, --bitmap, --version-info, --execution-level
};

// What the archive holds besides the files and folders, read before anything is written.
struct CreateInputs {
  std::vector<uint8_t> module, comment;
  uint32_t commentFlags = 0;
  struct Block {
    std::string entry, name;
    std::vector<uint8_t> serviceData, data;
  };
  std::vector<Block> attachments;
};

// --stream ENTRY:NAME=FILE
bool ParseStreamOption(const std::string& value, CreateRequest* request) {
  const size_t colon = value.find(':');
  const size_t equals = colon == std::string::npos ? colon : value.find('=', colon);
  if (colon == 0 || equals == std::string::npos || equals == colon + 1 || equals + 1 == value.size())
    return Complain("--stream takes ENTRY:NAME=FILE");
  const std::string name = value.substr(colon + 1, equals - colon - 1);
  if (name.find_first_of(":/\\") != std::string::npos) return Complain("a stream name holds no ':', '/' or '\\'");
  request->attached.push_back({value.substr(0, colon), "STM", ":" + name, value.substr(equals + 1)});
  return true;
}

// --security ENTRY=FILE
bool ParseSecurityOption(const std::string& value, CreateRequest* request) {
  const size_t equals = value.find('=');
  if (equals == 0 || equals == std::string::npos || equals + 1 == value.size())
    return Complain("--security takes ENTRY=FILE");
  request->attached.push_back({value.substr(0, equals), "ACL", "", value.substr(equals + 1)});
  return true;
}

// A pattern or name as the archive stores it: folders separated by backslashes.
std::string StoredForm(const char* name) {
  std::string stored = name;
  for (char& c : stored)
    if (c == '/') c = '\\';
  return stored;
}

// The archive name and the paths to add: "@FILE" stands for the paths in FILE, one a line
// (empty lines skipped, CR LF or LF).
bool TakeOperands(const std::vector<const char*>& operands, CreateRequest* request) {
  request->archivePath = operands[0];
  std::vector<size_t> firstListed;  // per operand: its first path in `listed`
  for (size_t n = 1; n < operands.size(); n++) {
    firstListed.push_back(request->listed.size());
    if (operands[n][0] != '@') continue;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(operands[n] + 1, &bytes)) return Complain(std::string("cannot read the list ") + (operands[n] + 1));
    std::string line;
    for (size_t k = 0; k <= bytes.size(); k++) {
      if (k < bytes.size() && bytes[k] != '\n') {
        line += char(bytes[k]);
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) request->listed.push_back(line);
      line.clear();
    }
  }
  firstListed.push_back(request->listed.size());
  // The list is complete: pointers into it stay valid from here on.
  for (size_t n = 1; n < operands.size(); n++) {
    if (operands[n][0] != '@') {
      request->inputs.push_back(operands[n]);
      continue;
    }
    for (size_t k = firstListed[n - 1]; k < firstListed[n]; k++) request->inputs.push_back(request->listed[k].c_str());
  }
  if (request->inputs.empty()) return Complain("no paths to add");
  return true;
}

// --icon FILE, --bitmap FILE, --version-info KEY=VALUE, --execution-level LEVEL: 1 when
// argv[*i] is one of them (its value taken), -1 when its value is refused (said why), 0 for
// any other argument.
int ParseBrandingOption(char** argv, int argc, int* i, StubBranding* branding) {
  const char* a = argv[*i];
  if (*i + 1 >= argc) return 0;
  std::string problem;
  if (strcmp(a, "--icon") == 0) {
    branding->iconFile = argv[++*i];
  } else if (strcmp(a, "--bitmap") == 0) {
    branding->bitmapFile = argv[++*i];
  } else if (strcmp(a, "--version-info") == 0) {
    if (!AddVersionInfo(branding, argv[++*i], &problem)) return Complain(problem), -1;
  } else if (strcmp(a, "--execution-level") == 0) {
    if (!SetExecutionLevel(branding, argv[++*i], &problem)) return Complain(problem), -1;
  } else {
    return 0;
  }
  return 1;
}

// Options may come before or after the archive name ("--sfx setup.exe --comment s.txt DIR");
// "--" ends them.
bool ParseArguments(int argc, char** argv, CreateRequest* request, PasswordCopies& passwords) {
  PackOptions& options = request->options;
  options.level = 3;  // a balance of speed and size unless -m says otherwise
  bool levelGiven = false, solidGiven = false;
  std::vector<const char*> operands;
  bool optionsEnded = false;
  for (int i = 0; i < argc; i++) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (optionsEnded || a[0] != '-' || a[1] == 0) {
      operands.push_back(a);
    } else if (strcmp(a, "--") == 0) {
      optionsEnded = true;
    } else if (a[1] == 'm' && a[2] >= '0' && a[2] <= '5' && a[3] == 0) {
      options.level = a[2] - '0';
      levelGiven = true;
    } else if (strcmp(a, "--lz") == 0) {
      options.method = PackMethod::Lz;
    } else if (strcmp(a, "--ppm") == 0) {
      options.method = PackMethod::Ppm;
    } else if (strcmp(a, "--solid") == 0 || strcmp(a, "--no-solid") == 0) {
      options.solid = a[2] == 's';
      solidGiven = true;
    } else if (strcmp(a, "-p") == 0 && hasValue) {
      if (!TakePasswordArgument(argv[++i], passwords.typed)) return false;
      request->passwordArgument = true;
    } else if (strcmp(a, "--password-file") == 0 && hasValue) {
      request->passwordFile = argv[++i];
    } else if (strcmp(a, "--ask-password") == 0) {
      request->askPassword = true;
    } else if (strcmp(a, "--encrypt-headers") == 0) {
      options.encryptHeaders = true;
    } else if (strcmp(a, "--key-form") == 0 && hasValue) {
      const char* form = argv[++i];
      if (strcmp(form, "29") != 0 && strcmp(form, "36") != 0) return Complain("--key-form takes 29 or 36");
      options.keyForm = uint8_t(form[0] == '2' ? KeyFormOlder : KeyFormNewer);
    } else if (strcmp(a, "--comment") == 0 && hasValue) {
      options.commentFile = argv[++i];
    } else if (strcmp(a, "--comment-utf16") == 0) {
      options.commentUtf16 = true;
    } else if (strcmp(a, "--volume") == 0 && hasValue) {
      options.volumeSize = ParseSize(argv[++i]);
      if (options.volumeSize < MinVolumeSize)
        return Complain("--volume takes a size of at least " + std::to_string(MinVolumeSize) + " bytes");
    } else if (strcmp(a, "--old-naming") == 0) {
      options.newNumbering = false;
    } else if (strcmp(a, "--stream") == 0 && hasValue) {
      if (!ParseStreamOption(argv[++i], request)) return false;
    } else if (strcmp(a, "--security") == 0 && hasValue) {
      if (!ParseSecurityOption(argv[++i], request)) return false;
    } else if (strcmp(a, "--no-streams") == 0) {
      options.saveStreams = false;
    } else if (strcmp(a, "--save-security") == 0) {
      options.saveSecurity = true;
    } else if (strcmp(a, "--sfx") == 0) {
      request->sfx = true;  // the stub beside the tool
    } else if (strncmp(a, "--sfx=", 6) == 0 && a[6] != 0) {
      request->sfx = true;
      options.sfxModule = a + 6;
    } else if (strcmp(a, "--messages") == 0 && hasValue) {
      request->messagesFile = argv[++i];
    } else if (strcmp(a, "--exclude") == 0 && hasValue) {
      request->excludes.push_back(StoredForm(argv[++i]));
    } else if (strcmp(a, "-C") == 0 && hasValue) {
      request->changeFolder = argv[++i];
    } else if (strcmp(a, "--dry-run") == 0) {
      request->dryRun = true;
    } else if (strcmp(a, "-q") == 0) {
      request->verbosity = Verbosity::Quiet;
    } else if (strcmp(a, "-v") == 0) {
      request->verbosity = Verbosity::Verbose;
    } else if (const int branding = ParseBrandingOption(argv, argc, &i, &request->branding)) {
      if (branding < 0) return false;
    } else {
      return Complain(BadOptionText(a, hasValue));
    }
  }
  if (operands.size() < 2) return Complain("usage: qiz create [options] ARCHIVE PATH...");
  if (!TakeOperands(operands, request)) return false;
  // An installer is unpacked once and whole, so it is packed as one solid stream at the best
  // level unless the command line says otherwise.
  if (request->sfx && !levelGiven) options.level = 5;
  if (request->sfx && !solidGiven) options.solid = true;
  if (request->sfx && options.sfxModule.empty()) {
    options.sfxModule = DefaultSfxStub();
    if (options.sfxModule.empty()) return Complain("cannot find the self-extractor module; name it with --sfx=FILE");
  }
  if (!request->messagesFile.empty() && !request->sfx) return Complain("--messages needs --sfx");
  if (!request->branding.empty() && !request->sfx)
    return Complain("--icon, --bitmap, --version-info and --execution-level need --sfx");
  if (int(request->passwordArgument) + int(request->passwordFile != nullptr) + int(request->askPassword) > 1)
    return Complain("give the password one way only: -p, --password-file or --ask-password");
  return true;
}

// The password from its file or the terminal (encrypted headers without a password given ask
// for one), checked and handed to the options.
bool TakePassword(CreateRequest& request, PasswordCopies& passwords) {
  if (request.passwordFile != nullptr) {
    if (!ReadPasswordFile(request.passwordFile, passwords.typed)) return false;
  } else if (request.askPassword || (request.options.encryptHeaders && !request.passwordArgument)) {
    if (!PromptPassword(passwords.typed, true)) return false;
  }
  if (passwords.typed[0] != 0) {
    if (!PasswordUsable(passwords.typed))
      return Complain("the password is longer than " + std::to_string(MaxKeyPasswordLength) +
                      " characters or not valid text");
    request.options.password.assign(passwords.typed);
  }
  return true;
}

// The module with its messages block, the comment and the attached blocks, read and checked
// before the archive is begun.
bool LoadInputs(const CreateRequest& request, CreateInputs* inputs) {
  const PackOptions& options = request.options;
  if (!options.sfxModule.empty() && !ReadWholeFile(options.sfxModule.c_str(), &inputs->module))
    return Complain("cannot read " + options.sfxModule);
  if (!options.commentFile.empty() && !ReadWholeFile(options.commentFile.c_str(), &inputs->comment))
    return Complain("cannot read " + options.commentFile);
  std::string problem;
  if (!ApplyStubBranding(inputs->module, request.branding, &problem)) return Complain(problem);
  if (!request.messagesFile.empty()) {
    std::vector<uint8_t> messages;
    if (!ReadWholeFile(request.messagesFile.c_str(), &messages)) return Complain("cannot read " + request.messagesFile);
    std::string problem;
    std::vector<uint8_t> block;
    if (!PrepareMessagesText(messages, &block, &problem) || !AppendMessagesBlock(inputs->module, block, &problem))
      return Complain(request.messagesFile + ": " + problem);
  }
  if (!inputs->comment.empty()) {
    // A UTF-8 script beyond ASCII goes in as UTF-16, which the stub shows in any code page.
    std::string problem;
    std::vector<uint8_t> text;
    if (!PrepareCommentText(inputs->comment, options.commentUtf16, &text, &inputs->commentFlags, &problem))
      return Complain("the comment in " + options.commentFile + " " + problem);
    inputs->comment.swap(text);
  }
  for (const Attached& b : request.attached) {
    CreateInputs::Block block;
    if (!ReadWholeFile(b.file.c_str(), &block.data)) return Complain("cannot read " + b.file);
    if (!b.streamName.empty()) {
      // The stream name is stored as UTF-16 units, low byte first.
      std::vector<WideChar> wide(b.streamName.size() + 1);
      if (!Utf8ToWide(b.streamName.c_str(), wide.data(), wide.size()))
        return Complain("the stream name " + b.streamName + " is not UTF-8 text");
      block.serviceData = StreamNameField(std::u16string(wide.data()));
    }
    block.entry = b.entry;
    for (char& c : block.entry)
      if (c == '/') c = '\\';
    block.name = b.block;
    inputs->attachments.push_back(std::move(block));
  }
  return true;
}

// The bytes of file data the writer's coders have coded, on the progress line.
class ProgressLine final : public CodingProgress {
 public:
  void coded(uint64_t bytes) override { ShowProgressBytes(bytes); }
};

// Writes the whole archive into the temporaries of `files`. False with `error` set.
// `bytesToStore`: the bytes of the files the walk will store (0: not counted).
bool WriteArchive(const CreateRequest& request, const CreateInputs& inputs, ArchiveFiles& files,
                  DiskTreeReport* report, uint64_t bytesToStore, std::string* error) {
  std::unique_ptr<WriterOutput> output = files.openFirst(error);
  if (!output) return false;
  ArchiveWriter writer(request.options, std::move(output));
  writer.setFileBytesToCome(bytesToStore);
  // The progress line follows the bytes coded, not the bytes read: the slower coders hold
  // megabytes read before they code them, and would leave the line standing near its end.
  ProgressLine progress;
  writer.setProgress(&progress);
  if (request.options.volumeSize > 0) writer.setVolumeOutputs(&files);
  for (const CreateInputs::Block& b : inputs.attachments) writer.attachService(b.entry, b.name, b.serviceData, b.data);
  bool ok = writer.begin(inputs.module);
  if (ok && !inputs.comment.empty())
    ok = writer.addService("CMT", {}, inputs.comment.data(), inputs.comment.size(), 0, inputs.commentFlags);
  for (size_t n = 0; ok && n < request.inputs.size(); n++)
    ok = AddDiskPath(writer, request.inputs[n], error, nullptr, report, &files);
  if (ok && !writer.unusedAttachments().empty()) {
    *error = "no entry " + writer.unusedAttachments().front() + " for --stream or --security";
    ok = false;
  }
  if (!writer.finish()) ok = false;
  if (!ok && error->empty()) *error = "cannot write " + files.names().back();
  return ok;
}

// What the walk left out, as warnings.
void ShowSkipped(const DiskTreeReport& report) {
  for (const std::string& skipped : report.skippedStreams)
    fprintf(stderr, "qiz: warning: stream %s left out: its name cannot be restored\n", skipped.c_str());
  for (const std::string& skipped : report.skippedObjects) fprintf(stderr, "qiz: warning: %s\n", skipped.c_str());
}

// Moves the finished archive into place and says what was made.
bool CommitArchive(const CreateRequest& request, ArchiveFiles& files) {
  std::string error;
  if (!files.commit(&error)) return Complain(error);
  const std::vector<std::string>& names = files.names();
  if (request.options.volumeSize > 0) {
    printf("%zu volume%s: %s%s%s\n", names.size(), names.size() == 1 ? "" : "s", names.front().c_str(),
           names.size() > 1 ? " .. " : "", names.size() > 1 ? names.back().c_str() : "");
    for (const std::string& left : files.volumesLeftBehind())
      fprintf(stderr, "qiz: note: %s is left from an earlier set; the new set ends before it\n", left.c_str());
  }
  return true;
}

// What the walk stores: --exclude applied, the entries counted (and listed with -v or
// --dry-run).
class CreateWatch final : public DiskTreeWatch {
 public:
  // Store: the walk of the create (entries listed with -v); List: --dry-run, the entries on
  // standard output; Count: the sizes only, for the progress line.
  enum class Mode { Store, List, Count };
  CreateWatch(const CreateRequest& request, Mode mode) : request_(request), mode_(mode) {}

  bool take(const std::string& storedName, bool folder, uint64_t size) override {
    if (Excluded(storedName)) return false;
    entries++;
    if (!folder) bytesIn += size;
    std::string shown = storedName;
    for (char& c : shown)
      if (c == '\\') c = NativeSeparator;
    if (mode_ == Mode::List)
      printf("%s%s\n", ShownText(shown.c_str()).c_str(), folder ? std::string(1, NativeSeparator).c_str() : "");
    if (mode_ == Mode::Store && request_.verbosity == Verbosity::Verbose) ShowEntryLine(("Adding " + shown).c_str());
    // Only the create reads the files; the other walks go through the folders.
    return folder || mode_ == Mode::Store;
  }

  uint32_t entries = 0;
  uint64_t bytesIn = 0;

 private:
  // A pattern is matched against the stored name and against each of its tails that starts
  // behind a separator: "*.tmp" leaves out every .tmp file at any depth, "docs/old" the folder
  // old in any folder docs.
  bool Excluded(const std::string& storedName) const {
    for (const std::string& pattern : request_.excludes) {
      for (size_t start = 0; start != std::string::npos;) {
        if (MatchWild(pattern.c_str(), storedName.c_str() + start)) return true;
        start = storedName.find('\\', start);
        if (start != std::string::npos) start++;
      }
    }
    return false;
  }

  const CreateRequest& request_;
  Mode mode_;
};

// The writer's output in a dry run: counts the bytes and keeps none.
class NullOutput final : public WriterOutput {
 public:
  bool write(const void*, size_t size) override {
    position_ += int64_t(size);
    return true;
  }
  bool writeAt(int64_t, const void*, size_t) override { return true; }
  int64_t position() const override { return position_; }
  bool close() override { return true; }

 private:
  int64_t position_ = 0;
};

// Walks the inputs as the create would, storing nothing: lists them (--dry-run) or counts the
// bytes the progress line stands for.
bool WalkWithoutWriting(const CreateRequest& request, CreateWatch& watch, std::string* error) {
  PackOptions options = request.options;
  options.volumeSize = 0;
  ArchiveWriter writer(options, std::unique_ptr<WriterOutput>(new NullOutput));
  DiskTreeReport report;
  report.watch = &watch;
  bool ok = writer.begin();
  for (size_t n = 0; ok && n < request.inputs.size(); n++) ok = AddDiskPath(writer, request.inputs[n], error, nullptr, &report);
  writer.finish();
  return ok;
}

// The total length of the files `names`.
uint64_t TotalLength(const std::vector<std::string>& names) {
  uint64_t total = 0;
  for (const std::string& name : names) {
    DiskFile file;
    file.failuresFatal = false;
    if (file.Open(name.c_str(), nullptr)) total += uint64_t(file.GetLength());
  }
  return total;
}

// -C: the current folder for the walk, the previous one back when it ends.
class FolderChange {
 public:
  bool enter(const char* folder) {
    if (folder == nullptr) return true;
    if (!GetCurrentFolder(previous_, sizeof previous_) || !SetCurrentFolder(folder, nullptr)) return false;
    entered_ = true;
    return true;
  }
  ~FolderChange() {
    if (entered_) SetCurrentFolder(previous_, nullptr);
  }

 private:
  char previous_[MaxPathSize] = {};
  bool entered_ = false;
};

// --dry-run: the entries the archive would hold, in its order, and their count and size.
int DryRun(const CreateRequest& request) {
  CreateWatch watch(request, CreateWatch::Mode::List);
  std::string error;
  if (!WalkWithoutWriting(request, watch, &error)) {
    Complain(error);
    return 1;
  }
  printf("%u entr%s, %llu bytes\n", unsigned(watch.entries), watch.entries == 1 ? "y" : "ies",
         static_cast<unsigned long long>(watch.bytesIn));
  return 0;
}

// The bytes of the files the create will read, for the progress line (0 when the walk fails:
// the create then reports why).
uint64_t BytesToStore(const CreateRequest& request) {
  CreateWatch watch(request, CreateWatch::Mode::Count);
  std::string error;
  return WalkWithoutWriting(request, watch, &error) ? watch.bytesIn : 0;
}

}  // namespace

int CreateCommand(int argc, char** argv) {
  CreateRequest request;
  PasswordCopies passwords;
  passwords.options = &request.options.password;
  if (!ParseArguments(argc, argv, &request, passwords) || !TakePassword(request, passwords)) return 1;
  if (!MakeEntryCoder(request.options)) {
    Complain("compression level " + std::to_string(request.options.level) + " is not available in this build");
    return 1;
  }
  CreateInputs inputs;
  if (!LoadInputs(request, &inputs)) return 1;
  // The engine's own reports (the coders' "Not enough memory") go to the console as well.
  ResetSession();
  InstallConsole(false, false, request.verbosity);
  request.options.run = &Session();
  // -C: the paths are found below the folder; the archive stays where it was named.
  char archivePath[MaxPathSize];
  if (request.changeFolder != nullptr) {
    FullPathOf(request.archivePath, archivePath, sizeof archivePath);
    request.archivePath = archivePath;
  }
  FolderChange folder;
  if (!folder.enter(request.changeFolder)) {
    Complain(std::string("cannot enter the folder ") + request.changeFolder);
    return 1;
  }
  if (request.dryRun) return DryRun(request);

  // A volume set starts with a name the following volumes can be counted from.
  const bool volumes = request.options.volumeSize > 0;
  const std::string firstName =
      volumes ? FirstVolumeName(request.archivePath, request.options.newNumbering) : std::string(request.archivePath);
  // Interrupted, the run unwinds: the temporaries of `files` go and the old archive stays.
  InstallInterruptStop(uint32_t(ExitCode::Cancelled));
  ArchiveFiles files(firstName, volumes, request.options.newNumbering);
  DiskTreeReport report;
  std::string error;
  CreateWatch watch(request, CreateWatch::Mode::Store);
  report.watch = &watch;
  // A solid run's coders size the decoder's model by the bytes the run will hold.
  const bool countBytes = ProgressShown() || (request.options.solid && request.options.level > 0);
  const uint64_t bytesToStore = countBytes ? BytesToStore(request) : 0;
  StartProgress(ProgressShown() ? bytesToStore : 0);
  const bool written = WriteArchive(request, inputs, files, &report, bytesToStore, &error);
  if (InterruptRequested()) {
    Complain("interrupted; " + firstName + " was left as it was");
    return int(ExitCode::Cancelled);
  }
  ShowSkipped(report);
  // A coder that could not get its memory has said so and stopped the run: its code, not the
  // generic failure's.
  if (!written && RunStopped(Session())) return int(StopCode(Session()));
  if (!written) {
    Complain(error);
    return 1;
  }
  if (!CommitArchive(request, files)) return 1;
  ShowSummary(watch.entries, watch.bytesIn, TotalLength(files.names()), false);
  return 0;
}

}  // namespace qiz
