// qiz create: makes an archive of files and folders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/disk_tree.h"
#include "pack/lz_encoder.h"
#include "tools/qiz/commands.h"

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

}  // namespace

int CreateCommand(int argc, char** argv) {
  RegisterEntryCoderFactory(MakeLzEntryCoder);
  PackOptions options;
  options.level = 3;  // a balance of speed and size unless -m says otherwise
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
      options.password = argv[++i];
    } else if (strcmp(a, "--encrypt-headers") == 0) {
      options.encryptHeaders = true;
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

  if (!options.password.empty() || options.encryptHeaders) return Fail("encryption is not available in this build");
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
