// Runs the console program as a child process on given standard input and
// collects what it writes and how it ends.
#ifndef TESTS_E2E_PROGRAM_RUNNER_H
#define TESTS_E2E_PROGRAM_RUNNER_H

#include <string>
#include <vector>

struct RunOptions {
  std::string input;                // bytes fed to standard input, then end of input
  std::string stdout_file;          // when set, standard output goes to this file
  bool close_stdin = false;         // start with standard input closed
  bool close_stdout = false;        // start with standard output closed
  bool close_stderr = false;        // start with standard error closed
  bool stdout_reader_gone = false;  // standard output a pipe nobody reads
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that killed it, if any
};

// The program's command line: QUEMBRANT_PROGRAM from the environment
// (whitespace-separated, e.g. a Windows build under Wine), else the program
// of this build.
std::vector<std::string> program_command();

RunResult run_program(const RunOptions& options);
inline RunResult run_program(const std::string& input) {
  RunOptions options;
  options.input = input;
  return run_program(options);
}

// True when QUEMBRANT_PROGRAM runs the program under Wine.
bool under_wine();

#endif
