// Runs the console program as a child process on given standard input and
// collects what it writes and how it ends.
#ifndef TESTS_E2E_PROGRAM_RUNNER_H
#define TESTS_E2E_PROGRAM_RUNNER_H

#include <string>
#include <vector>

struct RunOptions {
  std::string input;                // bytes fed to standard input, then end of input
  std::string stdin_file;           // when set, standard input is this file, opened to read
  std::string stdout_file;          // when set, standard output goes to this file
  bool close_stdin = false;         // start with standard input closed
  bool close_stdout = false;        // start with standard output closed
  bool close_stderr = false;        // start with standard error closed
  bool stdout_reader_gone = false;  // standard output a pipe nobody reads
  // When non-zero, the reader of standard output goes away once it has this
  // many bytes; the input is held back until then.
  std::size_t stdout_reader_leaves_after = 0;
  std::vector<std::string> command;  // when set, run this instead of the program
  int timeout_seconds = 120;         // then the child is killed
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;         // exit status, or -1 when killed by a signal
  int signal = 0;          // the signal that killed it, if any
  bool timed_out = false;  // killed after timeout_seconds
};

// A program's command line: the environment VARIABLE (whitespace-separated,
// e.g. a Windows build under Wine), else FALLBACK; and whether that variable
// runs it under Wine.
std::vector<std::string> command_from_environment(const char* variable, const char* fallback);
bool command_under_wine(const char* variable);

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
