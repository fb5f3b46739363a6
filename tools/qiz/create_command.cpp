// qiz create: makes an archive of files and folders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/archive_files.h"
#include "pack/archive_writer.h"
#include "pack/disk_tree.h"
#include "pack/encryptor.h"
#include "pack/sfx_module.h"
#include "pack/volume_outputs.h"
#include "platform/disk_file.h"
#include "platform/memory_wipe.h"
#include "platform/text.h"
#include "tools/qiz/commands.h"
#include "tools/qiz/password_input.h"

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
    } else {
      return Complain(std::string("unknown option '") + a + "' (see qiz --help)");
    }
  }
  if (operands.size() < 2) return Complain("usage: qiz create [options] ARCHIVE PATH...");
  request->archivePath = operands[0];
  request->inputs.assign(operands.begin() + 1, operands.end());
  // An installer is unpacked once and whole, so it is packed as one solid stream at the best
  // level unless the command line says otherwise.
  if (request->sfx && !levelGiven) options.level = 5;
  if (request->sfx && !solidGiven) options.solid = true;
  if (request->sfx && options.sfxModule.empty()) {
    options.sfxModule = DefaultSfxStub();
    if (options.sfxModule.empty()) return Complain("cannot find the self-extractor module; name it with --sfx=FILE");
  }
  if (!request->messagesFile.empty() && !request->sfx) return Complain("--messages needs --sfx");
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

// The UTF-8 text of `bytes` as UTF-16 units, low byte first.
bool Utf8ToUtf16Bytes(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* units) {
  const std::string text(bytes.begin(), bytes.end());
  std::vector<WideChar> wide(text.size() + 1);
  if (text.find('\0') != std::string::npos || !Utf8ToWide(text.c_str(), wide.data(), wide.size())) return false;
  units->clear();
  for (size_t k = 0; wide[k] != 0; k++) {
    units->push_back(uint8_t(wide[k] & 0xFF));
    units->push_back(uint8_t(wide[k] >> 8));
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
  if (!request.messagesFile.empty()) {
    std::vector<uint8_t> messages;
    if (!ReadWholeFile(request.messagesFile.c_str(), &messages)) return Complain("cannot read " + request.messagesFile);
    std::string problem;
    if (!AppendMessagesBlock(inputs->module, messages, &problem)) return Complain(request.messagesFile + ": " + problem);
  }
  if (options.commentUtf16 && !inputs->comment.empty()) {
    // The file is UTF-8; the block holds UTF-16 units and says so in bit 0 of its sub-flags.
    if (!Utf8ToUtf16Bytes(inputs->comment, &inputs->comment))
      return Complain("the comment in " + options.commentFile + " is not UTF-8 text");
    inputs->commentFlags = 1;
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

// Writes the whole archive into the temporaries of `files`. False with `error` set.
bool WriteArchive(const CreateRequest& request, const CreateInputs& inputs, ArchiveFiles& files,
                  DiskTreeReport* report, std::string* error) {
  std::unique_ptr<WriterOutput> output = files.openFirst(error);
  if (!output) return false;
  ArchiveWriter writer(request.options, std::move(output));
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

  // A volume set starts with a name the following volumes can be counted from.
  const bool volumes = request.options.volumeSize > 0;
  const std::string firstName =
      volumes ? FirstVolumeName(request.archivePath, request.options.newNumbering) : std::string(request.archivePath);
  ArchiveFiles files(firstName, volumes, request.options.newNumbering);
  DiskTreeReport report;
  std::string error;
  const bool written = WriteArchive(request, inputs, files, &report, &error);
  ShowSkipped(report);
  if (!written) {
    Complain(error);
    return 1;
  }
  return CommitArchive(request, files) ? 0 : 1;
}

}  // namespace qiz
