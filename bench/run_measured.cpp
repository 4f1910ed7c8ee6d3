// Runs one program with standard input from a file and standard output to
// /dev/null, and prints on one line its exit status, user and system CPU time
// in microseconds and peak resident memory in KiB, as wait4 reports them:
//   run_measured INPUT PROGRAM [ARGUMENTS...]
// A plain fork from this small process, so that the child's peak memory is
// its own and not that of a large parent (a Python interpreter, say).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_measured INPUT PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int in = open(argv[1], O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
    close(in);
    close(out);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const long user = usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec;
  const long system = usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec;
  std::printf("%d %ld %ld %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              user, system, usage.ru_maxrss);
  return 0;
}
