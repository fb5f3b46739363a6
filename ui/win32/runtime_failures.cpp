// The C++ runtime's failure paths, replaced for the stub. Built without exceptions, the stub
// reaches them only through a std:: container or string past its limits. The runtime's own
// versions build an exception object and so link the exception machinery (the unwinder, the
// personality routine, the exception classes and the string code they carry, about a fifth of
// the stub); the name demangler comes with its report of an uncaught exception. Here a failed
// allocation ends the run the way operator new does (driver/entry/program_allocation.cpp:
// "Not enough memory", the outputs deleted, exit code 8) and any other failure aborts, which
// is what an uncaught exception would end in.
#include <bits/functexcept.h>

#include <cstdlib>

#include "driver/run_end.h"

namespace std {
void __throw_bad_alloc() { qiz::EndRunOutOfMemory(); }
void __throw_bad_array_new_length() { qiz::EndRunOutOfMemory(); }
void __throw_length_error(const char*) { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_bad_function_call() { abort(); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { abort(); }
}  // namespace __gnu_cxx
