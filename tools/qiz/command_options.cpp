// What the commands say about options they cannot take.
#include <cstring>
#include <string>

#include "tools/qiz/commands.h"

namespace qiz {

namespace {

// The options of every command that take the next argument as their value.
const char* const valueOptions[] = {"-o", "-p", "-C", "--password-file", "--key-form", "--comment", "--volume",
                                    "--stream", "--security", "--messages", "--exclude", "--tail", "--from"};

}  // namespace

std::string BadOptionText(const char* option, bool valueFollows) {
  if (!valueFollows) {
    for (const char* name : valueOptions)
      if (strcmp(option, name) == 0) return std::string("option '") + option + "' needs a value";
  }
  return std::string("unknown option '") + option + "' (see qiz --help)";
}

}  // namespace qiz
