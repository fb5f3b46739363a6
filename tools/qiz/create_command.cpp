// qiz create: makes an archive of files and folders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/disk_tree.h"
#include "pack/encryptor.h"
#include "pack/sfx_module.h"
#include "pack/volume_outputs.h"
#include "platform/memory_wipe.h"
#include "platform/text.h"
#include "tools/qiz/commands.h"
#include "tools/qiz/password_input.h"

namespace qiz {

namespace {

// Below this a volume holds little more than its headers.
constexpr int64_t MinVolumeSize = 64;

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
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

int Fail(const std::string& message) {
  fprintf(stderr, "qiz: %s\n", message.c_str());
  return 1;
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

}  // namespace

int CreateCommand(int argc, char** argv) {
  PackOptions options;
  PasswordCopies passwords;
  passwords.options = &options.password;
  bool askPassword = false;
  const char* passwordFile = nullptr;
  bool passwordArgument = false;
  options.level = 3;  // a balance of speed and size unless -m says otherwise
  std::string messagesFile;
  bool sfx = false;
  struct Attached {
    std::string entry, block, streamName, file;
  };
  std::vector<Attached> attached;
  // Options may come before or after the archive name ("--sfx setup.exe --comment s.txt DIR");
  // "--" ends them.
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
    } else if (strcmp(a, "--lz") == 0) {
      options.method = PackMethod::Lz;
    } else if (strcmp(a, "--ppm") == 0) {
      options.method = PackMethod::Ppm;
    } else if (strcmp(a, "--solid") == 0) {
      options.solid = true;
    } else if (strcmp(a, "-p") == 0 && hasValue) {
      if (!TakePasswordArgument(argv[++i], passwords.typed)) return 1;
      passwordArgument = true;
    } else if (strcmp(a, "--password-file") == 0 && hasValue) {
      passwordFile = argv[++i];
    } else if (strcmp(a, "--ask-password") == 0) {
      askPassword = true;
    } else if (strcmp(a, "--encrypt-headers") == 0) {
      options.encryptHeaders = true;
    } else if (strcmp(a, "--key-form") == 0 && hasValue) {
      const char* form = argv[++i];
      if (strcmp(form, "29") != 0 && strcmp(form, "36") != 0) return Fail("--key-form takes 29 or 36");
      options.keyForm = uint8_t(form[0] == '2' ? KeyFormOlder : KeyFormNewer);
    } else if (strcmp(a, "--comment") == 0 && hasValue) {
      options.commentFile = argv[++i];
    } else if (strcmp(a, "--comment-utf16") == 0) {
      options.commentUtf16 = true;
    } else if (strcmp(a, "--volume") == 0 && hasValue) {
      options.volumeSize = ParseSize(argv[++i]);
      if (options.volumeSize < MinVolumeSize)
        return Fail(std::string("--volume takes a size of at least ") + std::to_string(MinVolumeSize) + " bytes");
    } else if (strcmp(a, "--old-naming") == 0) {
      options.newNumbering = false;
    } else if (strcmp(a, "--stream") == 0 && hasValue) {
      // ENTRY:NAME=FILE
      const std::string value = argv[++i];
      const size_t colon = value.find(':');
      const size_t equals = colon == std::string::npos ? colon : value.find('=', colon);
      if (colon == 0 || equals == std::string::npos || equals == colon + 1 || equals + 1 == value.size())
        return Fail("--stream takes ENTRY:NAME=FILE");
      const std::string name = value.substr(colon + 1, equals - colon - 1);
      if (name.find_first_of(":/\\") != std::string::npos) return Fail("a stream name holds no ':', '/' or '\\'");
      attached.push_back({value.substr(0, colon), "STM", ":" + name, value.substr(equals + 1)});
    } else if (strcmp(a, "--security") == 0 && hasValue) {
      // ENTRY=FILE
      const std::string value = argv[++i];
      const size_t equals = value.find('=');
      if (equals == 0 || equals == std::string::npos || equals + 1 == value.size())
        return Fail("--security takes ENTRY=FILE");
      attached.push_back({value.substr(0, equals), "ACL", "", value.substr(equals + 1)});
    } else if (strcmp(a, "--no-streams") == 0) {
      options.saveStreams = false;
    } else if (strcmp(a, "--save-security") == 0) {
      options.saveSecurity = true;
    } else if (strcmp(a, "--sfx") == 0) {
      sfx = true;  // the stub beside the tool
    } else if (strncmp(a, "--sfx=", 6) == 0 && a[6] != 0) {
      sfx = true;
      options.sfxModule = a + 6;
    } else if (strcmp(a, "--messages") == 0 && hasValue) {
      messagesFile = argv[++i];
    } else {
      return Fail(std::string("unknown option '") + a + "' (see qiz --help)");
    }
  }
  if (operands.size() < 2) return Fail("usage: qiz create [options] ARCHIVE PATH...");
  const char* archivePath = operands[0];
  if (sfx && options.sfxModule.empty()) {
    options.sfxModule = DefaultSfxStub();
    if (options.sfxModule.empty()) return Fail("cannot find the self-extractor module; name it with --sfx=FILE");
  }
  if (!messagesFile.empty() && !sfx) return Fail("--messages needs --sfx");

  if (int(passwordArgument) + int(passwordFile != nullptr) + int(askPassword) > 1)
    return Fail("give the password one way only: -p, --password-file or --ask-password");
  // Encrypted headers without a password given: ask for one.
  if (passwordFile != nullptr) {
    if (!ReadPasswordFile(passwordFile, passwords.typed)) return 1;
  } else if (askPassword || (options.encryptHeaders && !passwordArgument)) {
    if (!PromptPassword(passwords.typed, true)) return 1;
  }
  if (passwords.typed[0] != 0) {
    if (!PasswordUsable(passwords.typed))
      return Fail("the password is longer than " + std::to_string(MaxKeyPasswordLength) + " characters or not valid text");
    options.password.assign(passwords.typed);
  }
  if (!MakeEntryCoder(options)) return Fail("compression level " + std::to_string(options.level) + " is not available in this build");

  std::vector<uint8_t> module, comment;
  if (!options.sfxModule.empty() && !ReadWholeFile(options.sfxModule.c_str(), &module))
    return Fail("cannot read " + options.sfxModule);
  if (!options.commentFile.empty() && !ReadWholeFile(options.commentFile.c_str(), &comment))
    return Fail("cannot read " + options.commentFile);
  if (!messagesFile.empty()) {
    std::vector<uint8_t> messages;
    if (!ReadWholeFile(messagesFile.c_str(), &messages)) return Fail("cannot read " + messagesFile);
    std::string problem;
    if (!AppendMessagesBlock(module, messages, &problem)) return Fail(messagesFile + ": " + problem);
  }
  uint32_t commentFlags = 0;
  if (options.commentUtf16 && !comment.empty()) {
    // The file is UTF-8; the block holds UTF-16 units, low byte first, and says so in bit 0 of
    // its sub-flags.
    std::string text(comment.begin(), comment.end());
    std::vector<WideChar> wide(text.size() + 1);
    if (text.find('\0') != std::string::npos || !Utf8ToWide(text.c_str(), wide.data(), wide.size()))
      return Fail("the comment in " + options.commentFile + " is not UTF-8 text");
    comment.clear();
    for (size_t k = 0; wide[k] != 0; k++) {
      comment.push_back(uint8_t(wide[k] & 0xFF));
      comment.push_back(uint8_t(wide[k] >> 8));
    }
    commentFlags = 1;
  }

  // A volume set starts with a name the following volumes can be counted from.
  const std::string firstName =
      options.volumeSize > 0 ? FirstVolumeName(archivePath, options.newNumbering) : std::string(archivePath);
  FileVolumeOutputs volumes(firstName, options.newNumbering);
  std::unique_ptr<WriterOutput> output = OpenFileOutput(firstName);
  if (!output) return Fail("cannot create " + firstName);
  bool ok;
  std::string error;
  {
    ArchiveWriter writer(options, std::move(output));
    if (options.volumeSize > 0) writer.setVolumeOutputs(&volumes);
    for (const Attached& b : attached) {
      std::vector<uint8_t> data, serviceData;
      if (!ReadWholeFile(b.file.c_str(), &data)) return Fail("cannot read " + b.file);
      if (!b.streamName.empty()) {
        // The stream name is stored as UTF-16 units, low byte first.
        std::vector<WideChar> wide(b.streamName.size() + 1);
        if (!Utf8ToWide(b.streamName.c_str(), wide.data(), wide.size()))
          return Fail("the stream name " + b.streamName + " is not UTF-8 text");
        serviceData = StreamNameField(std::u16string(wide.data()));
      }
      std::string entry = b.entry;
      for (char& c : entry)
        if (c == '/') c = '\\';
      writer.attachService(entry, b.block, serviceData, data);
    }
    ok = writer.begin(module);
    if (ok && !comment.empty()) ok = writer.addService("CMT", {}, comment.data(), comment.size(), 0, commentFlags);
    DiskTreeReport report;
    for (size_t n = 1; ok && n < operands.size(); n++) ok = AddDiskPath(writer, operands[n], &error, nullptr, &report);
    for (const std::string& skipped : report.skippedStreams)
      fprintf(stderr, "qiz: warning: stream %s left out: its name cannot be restored\n", skipped.c_str());
    if (ok && !writer.unusedAttachments().empty()) {
      error = "no entry " + writer.unusedAttachments().front() + " for --stream or --security";
      ok = false;
    }
    if (!writer.finish()) ok = false;
  }
  if (!ok) {
    for (const std::string& name : volumes.names()) std::remove(name.c_str());
    return Fail(error.empty() ? "cannot write " + volumes.names().back() : error);
  }
  if (options.volumeSize > 0)
    printf("%zu volume%s: %s%s%s\n", volumes.names().size(), volumes.names().size() == 1 ? "" : "s",
           firstName.c_str(), volumes.names().size() > 1 ? " .. " : "",
           volumes.names().size() > 1 ? volumes.names().back().c_str() : "");
  return 0;
}

}  // namespace qiz
