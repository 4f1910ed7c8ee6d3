// The engine's system calls on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "os.h"

namespace engine::os {

namespace {

// O_CLOEXEC keeps the descriptor out of programs the process executes. An open interrupted by a
// signal is tried again; other failures go back as -1 with errno set. No mode is passed, so FLAGS
// must not hold O_CREAT.
int open_retrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int open_read(const std::string& path) { return open_retrying(path, O_RDONLY); }

int open_read_regular(const std::string& path, bool& not_regular) {
  not_regular = false;
  // O_NONBLOCK: opening a FIFO with no writer would wait for one.
  const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    ::close(fd);
    not_regular = true;
    errno = e;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opened for writing too, since fallocate punches holes only through a writable descriptor.
int open_read_release(const std::string& path) { return open_retrying(path, O_RDWR); }

bool release_range(int fd, std::uint64_t offset, std::uint64_t n) {
  return ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(n)) == 0;
}

std::int64_t size_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t regular_file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -2;
  return static_cast<std::int64_t>(st.st_size);
}

int standard_input() { return 0; }

int create_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_write(const std::string& path) { return open_retrying(path, O_WRONLY); }

void return_free_memory() { ::malloc_trim(0); }

bool seek_to(int fd, std::uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

long read_some(int fd, char* to, std::size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, to, n);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

// pread may return less than asked, so the loop goes on from offset + got until N bytes are there
// or a read gives 0. On an error the count so far is dropped and -1 returned.
long long read_at(int fd, std::uint64_t offset, char* to, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, to + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  return static_cast<long long>(got);
}

const char* map_read(int fd, std::size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
}

void unmap(const char* p, std::size_t n) { ::munmap(const_cast<char*>(p), n); }

long long copy_rest(int from, int to) {
  long long total = 0;
  for (;;) {
    // The null offsets make the call use and move both files' own positions. Each call asks for at
    // most 1 GiB, and the loop goes on until one copies nothing.
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    // The buffer loop takes over only while nothing has been copied; the same errors after some
    // progress return -1.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) &&
        total == 0)
      break;  // not between these files: copied through a buffer
    if (n < 0) return -1;
    if (n == 0) return total;
    total += n;
  }
  char buffer[1 << 16];
  for (;;) {
    const long got = read_some(from, buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) return total;
    if (!write_all(to, buffer, static_cast<std::size_t>(got))) return -1;
    total += got;
  }
}

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool write_pieces(int fd, const Piece* pieces, std::size_t count) {
  // Below Linux's limit of 1024 pieces for one writev, beyond which the call fails with EINVAL.
  constexpr std::size_t MOST_AT_ONCE = 512;
  iovec iov[MOST_AT_ONCE];
  while (count > 0) {
    const std::size_t k = std::min(count, MOST_AT_ONCE);
    std::size_t total = 0;
    for (std::size_t i = 0; i < k; ++i) {
      iov[i].iov_base = const_cast<char*>(pieces[i].data);
      iov[i].iov_len = pieces[i].size;
      total += pieces[i].size;
    }
    ssize_t put;
    do {
      put = ::writev(fd, iov, static_cast<int>(k));
    } while (put < 0 && errno == EINTR);
    if (put < 0) return false;
    if (static_cast<std::size_t>(put) != total) {
      // A short write: the rest piece by piece.
      std::size_t skip = static_cast<std::size_t>(put);
      // With pieces of 10, 20 and 30 bytes and 15 written, skip starts at 15: the first piece is
      // passed over and leaves 5, the second is written from its byte 5, the third whole.
      for (std::size_t i = 0; i < k; ++i) {
        if (skip >= pieces[i].size) {
          skip -= pieces[i].size;
          continue;
        }
        if (!write_all(fd, pieces[i].data + skip, pieces[i].size - skip)) return false;
        skip = 0;
      }
    }
    pieces += k;
    count -= k;
  }
  return true;
}

bool sync_file(int fd) { return ::fsync(fd) == 0; }

// Linux has released the descriptor even when close reports EINTR, so that counts as closed; a
// second close could hit a descriptor another thread has just been given.
bool close_file(int fd) { return ::close(fd) == 0 || errno == EINTR; }

bool stderr_is_terminal() { return ::isatty(2) == 1; }

long long process_id() { return static_cast<long long>(::getpid()); }

bool process_runs(long long pid) {
  // kill gives 0 and negative ids other meanings (process groups), and a number too large for
  // pid_t would be cut to some other process's id; both count as unsure.
  if (pid <= 0 || pid != static_cast<pid_t>(pid)) return true;
  // Signal 0 sends nothing and only checks that the process exists; EPERM means it does, but may
  // not be signalled from here.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

void on_interrupt(bool (*cleanup)()) {
  // The signals are blocked here, so in every thread started after, and
  // taken by one thread with sigwait: the cleanup runs as ordinary code,
  // not in a signal handler.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread([set, cleanup] {
    int sig = 0;
    for (bool first = true;; first = false) {
      while (sigwait(&set, &sig) != 0) {
      }
      // CLEANUP is called again at the second signal, so it must bear running twice; its result
      // then no longer matters, as true keeps the process going only the first time.
      if (!cleanup() || !first) break;
    }
    // The signal again, its default action now: the process ends with it.
    ::signal(sig, SIG_DFL);
    // Only the signal taken is unblocked, and only in this thread, so raise delivers it here at
    // once.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }).detach();
}

// RTLD_NOW resolves the library's symbols at the load, so a library with missing functions fails
// here and not at a later call.
void* load_library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* library_function(void* library, const char* name) { return dlsym(library, name); }

}  // namespace engine::os
