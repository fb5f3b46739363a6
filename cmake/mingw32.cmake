# Cross build for 32-bit Windows with the Debian MinGW-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The win32 thread-model variant: nothing here starts a thread, and the POSIX-threads runtime of
# the other variant would be linked into every program (about 30 KB of the stub).
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# The archiver and index tool that understand link-time-optimisation objects (the engine library).
set(CMAKE_AR /usr/bin/i686-w64-mingw32-gcc-ar-win32)
set(CMAKE_RANLIB /usr/bin/i686-w64-mingw32-gcc-ranlib-win32)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
