// The engine's system calls on Windows (the C runtime's descriptors).
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "os.h"

namespace engine::os {

namespace {

// One call of the runtime moves at most this much.
constexpr std::size_t MAX_CALL = std::size_t{1} << 30;

}  // namespace

// Binary mode matters to everything built on these descriptors: in text mode the runtime turns CR
// LF into LF and takes Ctrl-Z as the end, so byte counts and offsets would no longer match the
// file.
int open_read(const std::string& path) { return ::_open(path.c_str(), _O_RDONLY | _O_BINARY); }

// Opens first and then asks the descriptor, so the kind tested is that of the very file opened. On
// -1 the caller must look at NOT_REGULAR before errno: errno tells the reason only when
// NOT_REGULAR is false. A failed _fstat64 counts as not regular too.
int open_read_regular(const std::string& path, bool& not_regular) {
  not_regular = false;
  const int fd = open_read(path);
  if (fd < 0) return -1;
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    ::_close(fd);
    not_regular = true;
    return -1;
  }
  return fd;
}

// The same as open_read, since release_range gives nothing back here and so needs no other access.
int open_read_release(const std::string& path) { return open_read(path); }

// The storage of a file's bytes is given back when it is removed.
bool release_range(int, std::uint64_t, std::uint64_t) { return false; }

std::int64_t size_of(int fd) {
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Two failures are kept apart: -1 when the path cannot be examined, -2 when it names something
// other than a regular file, such as a directory.
std::int64_t regular_file_size(const std::string& path) {
  struct _stat64 st;
  if (::_stat64(path.c_str(), &st) != 0) return -1;
  if ((st.st_mode & _S_IFMT) != _S_IFREG) return -2;
  return static_cast<std::int64_t>(st.st_size);
}

// Descriptor 0 is switched to binary before it is handed out, so piped bytes arrive unchanged.
int standard_input() {
  ::_setmode(0, _O_BINARY);
  return 0;
}

// An existing file is emptied at once; open_write instead needs the file to exist and keeps its
// bytes.
int create_file(const std::string& path) {
  return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int open_write(const std::string& path) { return ::_open(path.c_str(), _O_WRONLY | _O_BINARY); }

void return_free_memory() { ::_heapmin(); }

bool seek_to(int fd, std::uint64_t offset) {
  return ::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) != -1;
}

// May return fewer bytes than asked, 0 at the end and -1 on failure. The cap keeps N within the
// runtime's unsigned count and the result within a 32-bit long.
long read_some(int fd, char* to, std::size_t n) {
  return ::_read(fd, to, static_cast<unsigned>(std::min(n, MAX_CALL)));
}

long long read_at(int fd, std::uint64_t offset, char* to, std::size_t n) {
  // Each read names its offset (not the descriptor's position, which other
  // threads reading the same file move).
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return -1;
  std::size_t got = 0;
  // ReadFile may deliver less than asked, so the loop goes on until N bytes or the file's end; a
  // result below N therefore means the end was reached.
  while (got < n) {
    const std::uint64_t at = offset + got;
    OVERLAPPED o{};
    // The offset goes in as two 32-bit halves: 5 GiB (0x140000000) gives OffsetHigh 1 and Offset
    // 0x40000000.
    o.Offset = static_cast<DWORD>(at);
    o.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD k = 0;
    if (!::ReadFile(h, to + got, static_cast<DWORD>(std::min(n - got, MAX_CALL)), &k, &o)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      // ReadFile does not set errno, which callers report after a -1.
      errno = EIO;
      return -1;
    }
    if (k == 0) break;
    got += k;
  }
  return static_cast<long long>(got);
}

// Files are read, not mapped, here.
const char* map_read(int, std::size_t) { return nullptr; }

void unmap(const char*, std::size_t) {}

// Copies from the current positions of both descriptors to the end of FROM. After a -1, TO may
// already hold part of the bytes.
long long copy_rest(int from, int to) {
  const std::unique_ptr<char[]> room(new char[1 << 16]);
  long long total = 0;
  for (;;) {
    const long got = read_some(from, room.get(), 1 << 16);
    if (got < 0) return -1;
    if (got == 0) return total;
    if (!write_all(to, room.get(), static_cast<std::size_t>(got))) return -1;
    total += got;
  }
}

// _write may take only part of the data, hence the loop; on false an unknown part may be written.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const int put = ::_write(fd, data, static_cast<unsigned>(std::min(n, MAX_CALL)));
    if (put < 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool write_pieces(int fd, const Piece* pieces, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!write_all(fd, pieces[i].data, pieces[i].size)) return false;
  return true;
}

bool sync_file(int fd) { return ::_commit(fd) == 0; }

bool close_file(int fd) { return ::_close(fd) == 0; }

bool stderr_is_terminal() { return ::_isatty(2) != 0; }

long long process_id() { return static_cast<long long>(::GetCurrentProcessId()); }

bool process_runs(long long pid) {
  // Any doubt is answered with true: a number that cannot be a Windows process id is taken as
  // running.
  if (pid <= 0 || pid > 0xFFFFFFFFll) return true;
  const HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // ERROR_INVALID_PARAMETER is how OpenProcess says that no process has this id; another error,
  // such as access denied, leaves the process counted as running.
  if (h == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool runs = ::GetExitCodeProcess(h, &code) == 0 || code == STILL_ACTIVE;
  ::CloseHandle(h);
  return runs;
}

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // SIZE goes in as the room in NAME and comes back as the length without the closing null.
  DWORD size = sizeof name;
  if (::GetComputerNameA(name, &size) == 0) return "";
  return std::string(name, size);
}

namespace {

bool (*interrupt_cleanup)() = nullptr;

// Runs on a thread of the system's own; FALSE lets the next handler, the
// default one, end the process.
BOOL WINAPI on_console_event(DWORD) {
  static std::atomic<bool> once{false};
  // The cleanup runs at each event. Only the first time it returns true is the event swallowed; a
  // second one passes on and ends the process.
  if (interrupt_cleanup != nullptr && interrupt_cleanup() && !once.exchange(true)) return TRUE;
  return FALSE;
}

}  // namespace

void on_interrupt(bool (*cleanup)()) {
  // Set before the handler is registered, so that an event arriving at once finds it.
  interrupt_cleanup = cleanup;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void* load_library(const char* name) { return reinterpret_cast<void*>(::LoadLibraryA(name)); }

void* library_function(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace engine::os
