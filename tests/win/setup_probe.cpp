// A stand-in setup program for the Windows tests: writes what it was started with into the file
// named by its first argument (or "setup_probe.txt" in its current folder): the variable
// "sfxname", the current folder, the command line and the arguments as the C runtime split them. Waits a little so that a caller that does
// not wait for it would be caught removing its folder too early.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* report = argc > 1 ? argv[1] : "setup_probe.txt";
  char sfxName[1024] = "";
  char folder[1024] = "";
  GetEnvironmentVariableA("sfxname", sfxName, sizeof sfxName);
  GetCurrentDirectoryA(sizeof folder, folder);
  Sleep(1500);
  // The folder must still be there after the pause: the installer waits for us.
  bool folderKept = GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES;
  FILE* file = fopen(report, "w");
  if (file == nullptr) return 1;
  fprintf(file, "sfxname=%s\nfolder=%s\nfolderKept=%d\ncommandLine=%s\n", sfxName, folder,
          folderKept ? 1 : 0, GetCommandLineA());
  fprintf(file, "arguments=%d\n", argc - 1);
  for (int i = 1; i < argc; ++i) fprintf(file, "arg%d=%s\n", i, argv[i]);
  fclose(file);
  // "exit=N" among the arguments: end with that code, as a failing setup program would.
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "exit=", 5) == 0) return atoi(argv[i] + 5);
  }
  return 0;
}
