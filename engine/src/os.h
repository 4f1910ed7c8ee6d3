// What the engine asks of the operating system beyond std::filesystem:
// plain file descriptors for reading and for making many small files fast,
// and whether standard error is a terminal. os_linux.cpp and
// os_windows.cpp implement it; errno tells why a call failed.
#ifndef ENGINE_SRC_OS_H
#define ENGINE_SRC_OS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::os {

// A file opened to read; -1 on failure.
int open_read(const std::string& path);
// A regular file opened to read, never waiting on the open (a FIFO, a
// device or a socket in its place is not read: NOT_REGULAR set, -1); -1 on
// failure, errno telling why.
int open_read_regular(const std::string& path, bool& not_regular);
// The size in bytes of a regular file opened to read; -1 on failure.
std::int64_t size_of(int fd);
// The size in bytes of the file at PATH when it is a regular file (links
// followed), in one call; -1 when there is none or it cannot be reached
// (errno tells), -2 when it is no regular file.
std::int64_t regular_file_size(const std::string& path);
// Standard input, in binary mode.
int standard_input();
// A new file, truncated if it exists, opened to write; -1 on failure.
int create_file(const std::string& path);
// A file that exists opened to write as it is (a device, a FIFO): never
// made nor truncated; -1 on failure.
int open_write(const std::string& path);
// A temporary file opened to read, and to give back the storage of what
// was read (release_range); -1 on failure.
int open_read_release(const std::string& path);
// Gives back the storage of bytes [offset, offset + n) of a file opened
// with open_read_release, which no one reads again: they read as zeros
// after, the size unchanged. The memory or disk it frees serves the writes
// that follow. False where the system cannot; nothing changes then.
bool release_range(int fd, std::uint64_t offset, std::uint64_t n);
// Moves a file opened to read to byte OFFSET; false on failure.
bool seek_to(int fd, std::uint64_t offset);
// One read of at most N bytes (retried on EINTR): the count, 0 at the end,
// -1 on failure.
long read_some(int fd, char* to, std::size_t n);
// Reads N bytes at OFFSET into TO, or as many as the file has there: the
// bytes read (fewer than N only at its end), -1 on failure. Where the file
// position is left is not said; threads may read one descriptor so at once.
long long read_at(int fd, std::uint64_t offset, char* to, std::size_t n);
// The first N bytes (N > 0) of the file open on FD mapped for reading: the
// system's cached pages themselves, neither copied nor cleared; they stay
// mapped after FD is closed, until unmap. nullptr where the system cannot
// (the caller then reads the file).
const char* map_read(int fd, std::size_t n);
void unmap(const char* p, std::size_t n);
// Appends the rest of the file open to read on FROM, from its position, to
// the file open to write on TO at its position, inside the system where it
// can (no copy through the caller's memory): the bytes copied, -1 on
// failure. Both positions move past what was copied.
long long copy_rest(int from, int to);
// Writes all N bytes; false on failure.
bool write_all(int fd, const char* data, std::size_t n);
// Writes the pieces in order; false on failure.
struct Piece {
  const char* data;
  std::size_t size;
};
bool write_pieces(int fd, const Piece* pieces, std::size_t count);
// Makes what was written durable before a rename publishes it.
bool sync_file(int fd);
bool close_file(int fd);
// Gives the memory freed so far back to the system, where the allocator
// keeps it otherwise (large blocks freed inside the heap).
void return_free_memory();
// True when standard error is a terminal.
bool stderr_is_terminal();
// This process's id, and whether process PID of this host still runs
// (true when unsure).
long long process_id();
bool process_runs(long long pid);
// This host's name; empty when unknown.
std::string host_name();
// From now on an interrupt (SIGINT, SIGTERM, SIGHUP; a console's Ctrl-C,
// Ctrl-Break or close on Windows) runs CLEANUP on a thread of its own, then
// ends the process as it would have ended without it, unless CLEANUP
// returns true (it has asked the program to end by itself): the process
// then goes on, and only a second interrupt ends it so. Called before any
// thread starts, once.
void on_interrupt(bool (*cleanup)());
// A shared library loaded by its file name (searched for as the system
// searches for a program's libraries), for a capability only some runs
// use; nullptr when there is none. Never unloaded.
void* load_library(const char* name);
// The address of function NAME in LIBRARY; nullptr when it has none.
void* library_function(void* library, const char* name);

}  // namespace engine::os

#endif
