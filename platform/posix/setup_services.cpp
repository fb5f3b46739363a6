// POSIX stand-ins for the shell, registry and COM services of the finishing actions:
//  - installation root: $QIZ_INSTALL_ROOT, else $HOME/.local/opt, else /opt;
//  - special folders: desktop $HOME/Desktop; Start menu and its programs folder
//    $XDG_DATA_HOME/applications; startup folder $XDG_CONFIG_HOME/autostart;
//  - remembered folders: lines "name<TAB>folder" in $XDG_CONFIG_HOME/qiz-sfx/saved-paths;
//  - shortcuts: freedesktop ".desktop" files (a ".lnk" name becomes ".desktop");
//  - programs: started with posix_spawn (no shell), the parameters split into arguments at blanks
//    outside double quotes; a name that does not exist is tried with ".exe" appended; a file that
//    is not executable is handed to "xdg-open"; the "Install" verb has no stand-in and fails;
//  - delete at restart: not available.
#include "platform/setup_services.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qiz {
namespace {

bool CopyBounded(char* out, size_t size, const std::string& text) {
  if (size == 0) return false;
  if (text.size() >= size) {
    out[0] = 0;
    return false;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The logic builds names with backslashes; on POSIX they are folder separators.
std::string NativeName(const char* name) {
  std::string native = name;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  return home != nullptr && *home != 0 ? home : "/";
}

std::string XdgFolder(const char* variable, const char* fallbackBelowHome) {
  const char* value = getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return HomeFolder() + "/" + fallbackBelowHome;
}

bool MakeFolders(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
    if (i < path.size()) partial += path[i];
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string SavedPathsFile() { return XdgFolder("XDG_CONFIG_HOME", ".config") + "/qiz-sfx/saved-paths"; }

bool HasControlCharacters(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 32) return true;
  }
  return false;
}

// Splits parameters into arguments: blanks and tabs outside double quotes separate them, quotes
// group and are dropped, a doubled quote inside quotes is one literal quote.
std::vector<std::string> SplitParameters(const char* parameters) {
  std::vector<std::string> arguments;
  if (parameters == nullptr) return arguments;
  const char* p = parameters;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) break;
    std::string argument;
    bool inQuotes = false;
    for (; *p != 0; ++p) {
      if (*p == '"') {
        if (inQuotes && p[1] == '"') {
          argument += '"';
          ++p;
        } else {
          inQuotes = !inQuotes;
        }
        continue;
      }
      if (!inQuotes && (*p == ' ' || *p == '\t')) break;
      argument += *p;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

bool Spawn(const char* program, const std::vector<std::string>& arguments, bool searchPath,
           pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int result = searchPath ? posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ)
                                : posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ);
  return result == 0;
}

// A value for a .desktop key: control characters dropped, backslash escaped.
std::string DesktopValue(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (static_cast<unsigned char>(*p) < 32) continue;
    if (*p == '\\') out += '\\';
    out += *p;
  }
  return out;
}

// One argument of the Exec key: quoted, with the characters that the key reserves escaped and
// "%" doubled so that no field code is taken from the text.
std::string DesktopExecArgument(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) continue;
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

void ExpandEnvironment(const char* text, char* out, size_t outSize) {
  if (outSize == 0) return;
  std::string result;
  const char* p = text;
  while (*p != 0) {
    if (*p == '%') {
      // As the Windows call does: "%NAME%" with NAME defined is replaced; any other pair of
      // percent signs, "%%" included, stays as written and the scan goes on behind it.
      const char* end = strchr(p + 1, '%');
      if (end != nullptr) {
        const std::string name(p + 1, end);
        const char* value = name.empty() ? nullptr : getenv(name.c_str());
        if (value != nullptr) {
          result += value;
        } else {
          result.append(p, end + 1);
        }
        p = end + 1;
        continue;
      }
    }
    result += *p++;
  }
  size_t n = result.size();
  if (n > outSize - 1) n = outSize - 1;
  memcpy(out, result.data(), n);
  out[n] = 0;
}

bool ReadInstallRoot(char* out, size_t size) {
  const char* root = getenv("QIZ_INSTALL_ROOT");
  if (root != nullptr && *root != 0) return CopyBounded(out, size, root);
  const char* home = getenv("HOME");
  if (home != nullptr && *home != 0) return CopyBounded(out, size, std::string(home) + "/.local/opt");
  return CopyBounded(out, size, "/opt");
}

void GetSpecialFolderPath(char* out, size_t size, int32_t folder) {
  std::string path;
  switch (folder) {
    case FolderDesktop:
      path = HomeFolder() + "/Desktop";
      break;
    case FolderStartMenu:
    case FolderStartPrograms:
      path = XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications";
      break;
    case FolderStartup:
      path = XdgFolder("XDG_CONFIG_HOME", ".config") + "/autostart";
      break;
    default:
      break;
  }
  if (!CopyBounded(out, size, path) && size > 0) out[0] = 0;
}

bool LoadRememberedPath(const char* valueName, char* folder, size_t size) {
  FILE* file = fopen(SavedPathsFile().c_str(), "r");
  if (file == nullptr) return false;
  std::string found;
  bool have = false;
  char line[4096];
  const size_t nameLength = strlen(valueName);
  while (fgets(line, sizeof line, file) != nullptr) {
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
    if (length > nameLength && memcmp(line, valueName, nameLength) == 0 && line[nameLength] == '\t') {
      found = line + nameLength + 1;  // the last entry for a name wins
      have = true;
    }
  }
  fclose(file);
  if (!have || found.size() >= size) return false;
  return CopyBounded(folder, size, found);
}

bool StoreRememberedPath(const char* valueName, const char* folder) {
  if (HasControlCharacters(valueName) || HasControlCharacters(folder)) return false;
  const std::string path = SavedPathsFile();
  if (!MakeFolders(path.substr(0, path.rfind('/')))) return false;
  // Rewrite the file without older entries of this name, then add the new one.
  std::string kept;
  if (FILE* in = fopen(path.c_str(), "r")) {
    char line[4096];
    const size_t nameLength = strlen(valueName);
    while (fgets(line, sizeof line, in) != nullptr) {
      if (strncmp(line, valueName, nameLength) == 0 && line[nameLength] == '\t') continue;
      kept += line;
      if (!kept.empty() && kept.back() != '\n') kept += '\n';
    }
    fclose(in);
  }
  kept += std::string(valueName) + "\t" + folder + "\n";
  const std::string temporary = path + ".new";
  FILE* out = fopen(temporary.c_str(), "w");
  if (out == nullptr) return false;
  const bool written = fwrite(kept.data(), 1, kept.size(), out) == kept.size();
  const bool closed = fclose(out) == 0;
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool CreateShortcutFile(const char* target, const char* linkName, const char* description,
                        const char* arguments, const char* iconFile) {
  std::string name = NativeName(linkName);
  const size_t length = name.size();
  if (length >= 4 && strcasecmp(name.c_str() + length - 4, ".lnk") == 0) name.resize(length - 4);
  name += ".desktop";

  std::string title = name.substr(name.rfind('/') + 1);
  title.resize(title.size() - strlen(".desktop"));
  const std::string targetName = NativeName(target);
  std::string folder = targetName;
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);

  std::string exec = DesktopExecArgument(targetName);
  for (const std::string& argument : SplitParameters(arguments)) exec += " " + DesktopExecArgument(argument);

  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + DesktopValue(title.c_str()) + "\n";
  entry += "Exec=" + exec + "\n";
  if (!folder.empty()) entry += "Path=" + DesktopValue(folder.c_str()) + "\n";
  if (description != nullptr) entry += "Comment=" + DesktopValue(description) + "\n";
  if (iconFile != nullptr) entry += "Icon=" + DesktopValue(iconFile) + "\n";

  FILE* file = fopen(name.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = fwrite(entry.data(), 1, entry.size(), file) == entry.size();
  const bool closed = fclose(file) == 0;
  if (written && closed) chmod(name.c_str(), 0755);
  return written && closed;
}

bool StartProgram(const char* fileName, const char* parameters, const char* verb, bool /*quiet*/,
                  ProgramHandle& program) {
  program.value = 0;
  if (verb != nullptr) return false;
  std::string native = NativeName(fileName);
  struct stat info;
  // As the Windows shell does, a name without its ".exe" finds the program.
  if (stat(native.c_str(), &info) != 0 && stat((native + ".exe").c_str(), &info) == 0) native += ".exe";
  const char* file = native.c_str();
  pid_t pid = 0;
  const bool runnable = stat(file, &info) == 0 && S_ISREG(info.st_mode) && access(file, X_OK) == 0;
  bool started;
  if (runnable) {
    std::vector<std::string> arguments{file};
    for (const std::string& argument : SplitParameters(parameters)) arguments.push_back(argument);
    started = Spawn(file, arguments, false, pid);
  } else {
    if (stat(file, &info) != 0) return false;
    started = Spawn("xdg-open", {"xdg-open", file}, true, pid);
  }
  if (!started) return false;
  program.value = pid;
  return true;
}

void WaitForProgram(ProgramHandle& program) {
  if (program.value <= 0) return;
  const pid_t pid = static_cast<pid_t>(program.value);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      program.ended = true;
      program.exitCode = WIFEXITED(status) ? uint32_t(WEXITSTATUS(status)) : 255u;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    PauseMilliseconds(100);
  }
  program.value = 0;
}

void CloseProgram(ProgramHandle& program) { program.value = 0; }

void PauseMilliseconds(uint32_t milliseconds) {
  struct timespec wait;
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

namespace {

bool RemovePath(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0;
  DIR* folder = opendir(path.c_str());
  if (folder != nullptr) {
    while (struct dirent* item = readdir(folder)) {
      if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
      RemovePath(path + "/" + item->d_name);
    }
    closedir(folder);
  }
  return rmdir(path.c_str()) == 0;
}

}  // namespace

bool RemoveTree(const char* path) {
  if (path == nullptr || *path == 0) return false;
  return RemovePath(NativeName(path));
}

bool IsLink(const char* path) {
  const std::string name = NativeName(path);
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool RenamePath(const char* from, const char* to) {
  const std::string source = NativeName(from);
  const std::string target = NativeName(to);
  struct stat info;
  if (lstat(target.c_str(), &info) == 0) return false;
  return rename(source.c_str(), target.c_str()) == 0;
}

void NotifyFolderChanged(const char* /*folder*/) {}

bool DeleteAtRestart(const char* /*path*/) { return false; }

}  // namespace qiz
