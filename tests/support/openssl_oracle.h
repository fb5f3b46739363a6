// The openssl command-line tool as an independent reference for the hash and the cipher.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qiz {
namespace test {

// True when an openssl binary can be run.
bool OpensslAvailable();

// Runs "openssl <arguments>" with `input` on standard input; returns standard output in `output`.
// False when the tool fails.
bool RunOpenssl(const std::string& arguments, const std::vector<uint8_t>& input,
                std::vector<uint8_t>& output);

// Lower-case hexadecimal of bytes, as openssl takes keys and vectors.
std::string ToHex(const uint8_t* data, size_t size);

// Bytes of a hexadecimal string (no separators).
std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace test
}  // namespace qiz
