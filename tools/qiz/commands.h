// The commands of the qiz tool. Each returns the process exit code.
#pragma once

namespace qiz {

int CreateCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv, bool testOnly);
int ListCommand(int argc, char** argv);
int ScriptCommand(int argc, char** argv);

// Installs the console front end (log lines and prompts on the terminal). assumeYes / assumeNo
// answer every replace question without asking.
void InstallConsole(bool assumeYes, bool assumeNo);
// The run's exit code, Cancelled for a stopped run that recorded nothing else.
int FinishRun();

}  // namespace qiz
