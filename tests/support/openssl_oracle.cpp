/*
 * Uses the openssl tool as a reference: checks that it can be run, passes data to it through two
 * temporary files, and converts bytes to and from hexadecimal for its key and vector arguments.
 */
#include "tests/support/openssl_oracle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qiz {
namespace test {

// Only the exit status counts; all output is thrown away.
bool OpensslAvailable() { return std::system("openssl version >/dev/null 2>&1") == 0; }

bool RunOpenssl(const std::string& arguments, const std::vector<uint8_t>& input,
                std::vector<uint8_t>& output) {
  char inName[] = "/tmp/qiz-oracle-in-XXXXXX";
  char outName[] = "/tmp/qiz-oracle-out-XXXXXX";
  const int inFd = mkstemp(inName);
  const int outFd = mkstemp(outName);
  if (inFd < 0 || outFd < 0) return false;
  // Only the name of the output file is needed, since the shell writes it through the redirection.
  close(outFd);
  // Empty input needs no write; otherwise the write must take every byte.
  bool ok = input.empty() || write(inFd, input.data(), input.size()) == ssize_t(input.size());
  close(inFd);
  const std::string command =
      "openssl " + arguments + " <" + inName + " >" + outName + " 2>/dev/null";
  ok = ok && std::system(command.c_str()) == 0;
  // Output is read even when the command failed, and both files are unlinked before returning.
  std::ifstream result(outName, std::ios::binary);
  output.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
  unlink(inName);
  unlink(outName);
  return ok;
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; i++) {
    // High nibble first, so byte 0x3c becomes "3c".
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Digits are read in pairs, so a trailing odd digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace test
}  // namespace qiz
