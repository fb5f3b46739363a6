/*
 * Keeps the argument texts and a null-ended array of pointers into them, shaped like main's argv.
 */
#include "platform/program_arguments.h"

#include <utility>

namespace qiz {

void ProgramArguments::Keep(std::vector<std::string> texts) {
  texts_ = std::move(texts);
  pointers_.clear();
  for (std::string& text : texts_) pointers_.push_back(&text[0]);
  pointers_.push_back(nullptr);
}

}  // namespace qiz
