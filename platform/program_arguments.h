// The command-line arguments of a console program in the engine's text.
#pragma once
#include <string>
#include <vector>

namespace qiz {

class ProgramArguments {
 public:
  // Reads the arguments; `argv` is what the C runtime gave main. POSIX takes argv as it is.
  // Windows reads the command line as UTF-16 from the system (the runtime's argv went through
  // the ANSI code page, '?' standing for every character outside it) and converts each argument
  // to the ANSI code page, as wide names are converted everywhere else; the qiz tool's manifest
  // makes that code page UTF-8, so no character is lost. False when an argument has no exact
  // form in the code page (refused() tells which), since a name with '?' in it would be another
  // name, or a mask.
  bool Read(int argc, char** argv);
  int count() const { return pointers_.empty() ? 0 : int(pointers_.size()) - 1; }
  // The arguments, argv[0] first, as main's argv (a null pointer after the last).
  char** values() { return pointers_.data(); }
  // The position of the argument Read refused.
  int refused() const { return refused_; }

 private:
  void Keep(std::vector<std::string> texts);
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
  int refused_ = 0;
};

}  // namespace qiz
