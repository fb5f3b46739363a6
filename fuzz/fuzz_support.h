// Shared pieces of the fuzz targets: a scratch folder per process with a canary file beside it
// (a target that writes files checks after every input that nothing outside the scratch folder
// changed), and an in-memory channel for the decoders that counts what they deliver.
#pragma once
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/user_interface.h"
#include "unpack/unpack_io.h"

namespace qiz {
namespace fuzz {

// /tmp/qiz-fuzz-<pid>/ holding "canary" and the folder "scratch/" that targets may write into.
class ScratchArea {
 public:
  ScratchArea() {
    root_ = "/tmp/qiz-fuzz-" + std::to_string(getpid()) + "/";
    mkdir(root_.c_str(), 0700);
    scratch_ = root_ + "scratch/";
    mkdir(scratch_.c_str(), 0700);
    canary_ = root_ + "canary";
    FILE* f = fopen(canary_.c_str(), "wb");
    if (f) {
      fputs("canary", f);
      fclose(f);
    }
    atexit([] { Cleanup(); });
  }
  static ScratchArea& Get() {
    static ScratchArea area;
    return area;
  }
  const std::string& root() const { return root_; }
  const std::string& scratch() const { return scratch_; }

  // Aborts (a finding) when the canary beside the scratch folder is gone or changed, or when a
  // new name appeared beside it.
  void checkCanary() const {
    FILE* f = fopen(canary_.c_str(), "rb");
    char text[16] = {};
    size_t n = f ? fread(text, 1, sizeof text - 1, f) : 0;
    if (f) fclose(f);
    if (n != 6 || memcmp(text, "canary", 6) != 0) {
      fprintf(stderr, "write outside the scratch folder: canary changed\n");
      abort();
    }
    DIR* dir = opendir(root_.c_str());
    if (!dir) abort();
    while (dirent* e = readdir(dir)) {
      const char* name = e->d_name;
      if (!strcmp(name, ".") || !strcmp(name, "..") || !strcmp(name, "canary") ||
          !strcmp(name, "scratch") || !strncmp(name, "input", 5))
        continue;
      fprintf(stderr, "write outside the scratch folder: %s appeared beside it\n", name);
      abort();
    }
    closedir(dir);
  }

  // Empties the scratch folder (it stays). Links are removed, never followed.
  void clearScratch() const {
    RemoveTree(scratch_.c_str());
    mkdir(scratch_.c_str(), 0700);
  }

 private:
  // Extracted folders may be read-only: a first walk (parents first) opens them, the second
  // (children first) removes everything.
  static int OpenOne(const char* path, const struct stat* st, int, struct FTW*) {
    if (S_ISDIR(st->st_mode)) chmod(path, 0700);
    return 0;
  }
  static int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
  }
  static void RemoveTree(const char* path) {
    nftw(path, OpenOne, 16, FTW_PHYS);
    nftw(path, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
  static void Cleanup() {
    RemoveTree(Get().root_.c_str());
  }
  std::string root_, scratch_, canary_;
};

// Writes `data` to `path`; false when that fails.
inline bool WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// A front end nobody sits at: no password, no next volume, every question cancelled.
class SilentInterface final : public UserInterface {
 public:
  void logLine(const char*, bool) override {}
  void showProgress(uint32_t) override {}
  void pumpMessage() override {}
  bool passwordPrompt(int32_t, const char*, char*, uint32_t) override { return false; }
  int32_t nextVolumePrompt(char*) override { return 0; }
  int32_t replacePrompt(const char*, uint64_t, uint32_t) override { return ReplaceCancel; }
  int32_t renamePrompt(char*) override { return 0; }
  bool retryPrompt(const char*) override { return false; }
  void messageBox(const char*, const char*) override {}
  void fatalStopWait() override {}
};

// Packed input from memory; output is counted and dropped.
class CountingIo final : public UnpackIo {
 public:
  CountingIo(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t read(uint8_t* buffer, int32_t count) override {
    size_t n = size_ - position_;
    if (n > size_t(count)) n = size_t(count);
    if (n) memcpy(buffer, data_ + position_, n);
    position_ += n;
    return int32_t(n);
  }
  bool write(const uint8_t* bytes, uint32_t count) override {
    // Touch the first and last byte so the sanitizer sees any block handed out past its buffer.
    if (count) checksum += bytes[0] + bytes[count - 1];
    written += count;
    return true;
  }
  void next(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    position_ = 0;
  }
  uint64_t written = 0;
  uint32_t checksum = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace fuzz
}  // namespace qiz
