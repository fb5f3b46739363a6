#include "platform/program_arguments.h"

namespace qiz {

// The arguments are bytes, which file names are too: nothing to convert.
bool ProgramArguments::Read(int argc, char** argv) {
  Keep(std::vector<std::string>(argv, argv + argc));
  return true;
}

}  // namespace qiz
