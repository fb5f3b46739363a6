// Runs the extractor as the programs do, on an archive file (or the first volume of a set).
#pragma once
#include <cstdint>
#include <string>

namespace qiz {
namespace testing {

// Extracts ('X') or tests ('T') every entry of `archive` below `destFolder` (which ends in a
// separator), with `password` for encrypted entries; returns the run's exit code.
int32_t ExtractAll(const std::string& archive, const std::string& destFolder, const std::string& password = "",
                   char command = 'X');

}  // namespace testing
}  // namespace qiz
