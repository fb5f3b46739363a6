// Sends a console control event to a program under test, for the Windows tests (tests/win/).
//
// usage: console_event_probe DELAY_MS PROGRAM [ARGUMENT...]
// Starts PROGRAM on this program's console, waits DELAY_MS milliseconds and sends Ctrl-C to
// every process attached to the console (itself ignoring it), as a user pressing Ctrl-C in the
// console window does; then waits for PROGRAM and ends with its exit code. Prints "sent" when
// the event went out, once PROGRAM has ended: printed at once, it was cut into pieces by what
// PROGRAM writes on the same console when the event arrives. Wine delivers console events only
// on a console it runs on a terminal: the suite starts this program under `script`, which gives
// it one.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: console_event_probe DELAY_MS PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const DWORD delay = DWORD(_wtoi(argv[1]));
  std::wstring line;
  for (int i = 2; i < argc; i++) line += L"\"" + std::wstring(argv[i]) + L"\" ";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  bool ended = WaitForSingleObject(process.hProcess, delay) == WAIT_OBJECT_0;
  bool sent = false;
  DWORD sendError = 0;
  if (!ended) {
    SetConsoleCtrlHandler(nullptr, TRUE);  // the event is for the program, not for this one
    sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    if (!sent) sendError = GetLastError();
  }
  WaitForSingleObject(process.hProcess, 120000);
  if (ended)
    std::fputs("the program ended before the event\n", stderr);
  else if (sent)
    std::fputs("sent\n", stdout);
  else
    std::fprintf(stdout, "not sent (error %lu)\n", sendError);
  std::fflush(stdout);
  DWORD code = 2;
  GetExitCodeProcess(process.hProcess, &code);
  return int(code);
}
