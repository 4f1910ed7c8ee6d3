// Child process with pipes on its standard streams, driven by poll(2).
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

// Runs a program as a child process with pipes on its standard streams, and gathers its output and
// the way it ended. The command is the caller's own or comes from an environment variable split at
// whitespace, with a fallback taken as one unsplit argument. After the fork, the child arranges
// its descriptors and executes the command, while the parent feeds input and drains both outputs
// in a single poll loop. That loop ends when both outputs are closed or the deadline passes, and
// the child is then reaped.
std::vector<std::string> command_from_environment(const char* variable, const char* fallback) {
  std::vector<std::string> argv;
  if (const char* command = std::getenv(variable); command && *command) {
    std::istringstream words(command);
    for (std::string w; words >> w;) argv.push_back(w);
  } else {
    argv.push_back(fallback);
  }
  return argv;
}

bool command_under_wine(const char* variable) {
  const char* command = std::getenv(variable);
  return command != nullptr && std::string(command).find("wine") != std::string::npos;
}

std::vector<std::string> program_command() {
  return command_from_environment("QUEMBRANT_PROGRAM", QUEMBRANT_DEFAULT_PROGRAM);
}

bool under_wine() { return command_under_wine("QUEMBRANT_PROGRAM"); }

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The test process itself may have started without standard streams (a CI
// job without input): the pipes made for the child must not take
// descriptors 0 to 2, or arranging the child's streams would close them.
void occupy_standard_descriptors() {
  // Ascending order matters: open returns the lowest free descriptor, so each gap is filled by its
  // own number.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
}

}  // namespace

RunResult run_program(const RunOptions& options) {
  // With SIGPIPE ignored, writing to a child that no longer reads fails with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  occupy_standard_descriptors();
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");

  const std::vector<std::string> command =
      options.command.empty() ? program_command() : options.command;
  // These pointers borrow from the strings in command, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (!options.stdin_file.empty()) {
      const int fd = open(options.stdin_file.c_str(), O_RDONLY);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(in[0], 0);
    }
    if (!options.stdout_file.empty()) {
      const int fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    dup2(err[1], 2);
    // A copy of in[1] kept here would stop the child from ever seeing the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (options.stdout_reader_gone) {
      int gone[2];
      if (pipe(gone) == 0) {
        dup2(gone[1], 1);
        close(gone[0]);
        close(gone[1]);
      }
    }
    // The closes come after the redirections, so they win over a file or pipe chosen above.
    if (options.close_stdin) close(0);
    if (options.close_stdout) close(1);
    if (options.close_stderr) close(2);
    // An ignored signal stays ignored across execv, so the default is restored for the program.
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, reading that output would never report its end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A blocking write could wait on a child that is itself blocked writing output nobody is
  // draining.
  set_nonblocking(in[1]);

  RunResult result;
  std::size_t sent = 0;
  int to_child = in[1];
  if (options.input.empty() || !options.stdin_file.empty()) {
    close(to_child);
    to_child = -1;
  }
  bool input_held = options.stdout_reader_leaves_after > 0;
  bool out_open = true, err_open = true;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  std::vector<char> buffer(1 << 16);
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (to_child >= 0 && !input_held) fds[n++] = {to_child, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline covers the whole run, so steady output does not extend it.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    const int ready = poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t w = write(to_child, options.input.data() + sent, options.input.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        // On an error such as EPIPE the rest counts as sent: the pipe is closed and output is
        // still collected.
        if (w < 0 && errno != EAGAIN) sent = options.input.size();
        if (sent == options.input.size()) {
          close(to_child);
          to_child = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[i].fd, buffer.data(), buffer.size());
      if (r <= 0) {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
        continue;
      }
      std::string& text = fds[i].fd == out[0] ? result.out : result.err;
      text.append(buffer.data(), static_cast<std::size_t>(r));
      // A read can overshoot the threshold: with a limit of 10, a first read of 4096 bytes is kept
      // whole.
      if (input_held && fds[i].fd == out[0] &&
          result.out.size() >= options.stdout_reader_leaves_after) {
        // The reader goes away; only then does the input arrive.
        close(out[0]);
        // The -1 keeps the cleanup after the loop from closing this descriptor twice.
        out[0] = -1;
        out_open = false;
        input_held = false;
      }
    }
  }
  if (to_child >= 0) close(to_child);
  if (out[0] >= 0) close(out[0]);
  close(err[0]);

  int status = 0;
  // A timed-out child is reaped here too, normally giving signal SIGKILL and leaving status at -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
