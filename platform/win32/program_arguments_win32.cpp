#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <utility>

#include "platform/program_arguments.h"

namespace qiz {

namespace {

// `wide` in the ANSI code page; false when it has no exact form there (a character replaced by
// '?' or by a look-alike does not convert back to itself).
bool ToAnsi(const wchar_t* wide, std::string* out) {
  const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  out->assign(size_t(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, &(*out)[0], size, nullptr, nullptr) != size) return false;
  out->resize(size_t(size) - 1);
  const int back = MultiByteToWideChar(CP_ACP, 0, out->c_str(), -1, nullptr, 0);
  if (back <= 0) return false;
  std::wstring check(size_t(back), L'\0');
  MultiByteToWideChar(CP_ACP, 0, out->c_str(), -1, &check[0], back);
  return wcscmp(check.c_str(), wide) == 0;
}

}  // namespace

bool ProgramArguments::Read(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    // The system's split differs from the runtime's (it should not): the runtime's argv stays.
    if (wide != nullptr) LocalFree(wide);
    Keep(std::vector<std::string>(argv, argv + argc));
    return true;
  }
  std::vector<std::string> texts(static_cast<size_t>(count));
  refused_ = 0;
  // The program's own name (argument 0) is not a name it acts on: kept as the runtime gave it.
  texts[0] = argv[0];
  for (int i = 1; i < count && refused_ == 0; i++) {
    if (!ToAnsi(wide[i], &texts[size_t(i)])) refused_ = i;
  }
  LocalFree(wide);
  if (refused_ != 0) return false;
  Keep(std::move(texts));
  return true;
}

}  // namespace qiz
