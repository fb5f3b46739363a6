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
  int i = 0;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (a[1] == 'm' && a[2] >= '0' && a[2] <= '5' && a[3] == 0) {
      options.level = a[2] - '0';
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
    } else if (strcmp(a, "--volume") == 0 && hasValue) {
      options.volumeSize = strtoll(argv[++i], nullptr, 10);
    } else if (strcmp(a, "--sfx") == 0 && hasValue) {
      options.sfxModule = argv[++i];
    } else {
      return Fail(std::string("unknown option '") + a + "' (see qiz --help)");
    }
  }
  if (argc - i < 2) return Fail("usage: qiz create [options] ARCHIVE PATH...");
  const char* archivePath = argv[i++];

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
  if (!MakeEntryCoder(options.level)) return Fail("compression level " + std::to_string(options.level) + " is not available in this build");

  std::vector<uint8_t> module, comment;
  if (!options.sfxModule.empty() && !ReadWholeFile(options.sfxModule.c_str(), &module))
    return Fail("cannot read " + options.sfxModule);
  if (!options.commentFile.empty() && !ReadWholeFile(options.commentFile.c_str(), &comment))
    return Fail("cannot read " + options.commentFile);

  std::unique_ptr<WriterOutput> output = OpenFileOutput(archivePath);
  if (!output) return Fail(std::string("cannot create ") + archivePath);
  ArchiveWriter writer(options, std::move(output));
  std::string error;
  bool ok = writer.begin(module);
  if (ok && !comment.empty()) ok = writer.addService("CMT", {}, comment.data(), comment.size());
  for (; ok && i < argc; i++) ok = AddDiskPath(writer, argv[i], &error);
  if (!writer.finish()) ok = false;
  if (!ok) {
    std::remove(archivePath);
    return Fail(error.empty() ? std::string("cannot write ") + archivePath : error);
  }
  return 0;
}

}  // namespace qiz
