// qiz create: makes an archive of files and folders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/memory_wipe.h"
#include "pack/archive_writer.h"
#include "pack/encryptor.h"
#include "platform/text.h"
#include "pack/disk_tree.h"
#include "pack/sfx_module.h"
#include "platform/text.h"
#include "tools/qiz/commands.h"
#include "tools/qiz/password_input.h"

namespace qiz {

namespace {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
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
      options.volumeSize = strtoll(argv[++i], nullptr, 10);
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
  if (options.volumeSize != 0) return Fail("volumes are not available in this build");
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

  std::unique_ptr<WriterOutput> output = OpenFileOutput(archivePath);
  if (!output) return Fail(std::string("cannot create ") + archivePath);
  ArchiveWriter writer(options, std::move(output));
  std::string error;
  bool ok = writer.begin(module);
  if (ok && !comment.empty()) ok = writer.addService("CMT", {}, comment.data(), comment.size(), 0, commentFlags);
  for (size_t n = 1; ok && n < operands.size(); n++) ok = AddDiskPath(writer, operands[n], &error);
  if (!writer.finish()) ok = false;
  if (!ok) {
    std::remove(archivePath);
    return Fail(error.empty() ? std::string("cannot write ") + archivePath : error);
  }
  return 0;
}

}  // namespace qiz
