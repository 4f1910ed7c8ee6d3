// Storage given back behind a reader (release_behind.h).
#include "release_behind.h"

#include <system_error>

#include "os.h"
#include "pages_read.h"

namespace engine {

// CLOSING_ is set under the lock, so the thread cannot miss it between its test and its wait. The
// ranges still queued are worked off before the join returns, so their descriptors must still be
// open here.
ReleaseBehind::~ReleaseBehind() {
  {
    std::lock_guard<std::mutex> g(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool ReleaseBehind::release(int fd, std::uint64_t offset, std::uint64_t n) {
  std::unique_lock<std::mutex> g(lock_);
  if (failed_) return false;
  if (!thread_.joinable() && !no_thread_) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  if (no_thread_) {
    // The lock is not held over the slow system call.
    g.unlock();
    const bool done = os::release_range(fd, offset, n);
    g.lock();
    if (!done) failed_ = true;
    return done;
  }
  queue_.push_back(Range{fd, offset, n});
  g.unlock();
  changed_.notify_all();
  return true;
}

bool ReleaseBehind::release_read(int fd, std::uint64_t& given, std::uint64_t read_to,
                                 std::uint64_t at_least) {
  std::uint64_t start = 0, end = 0;
  if (!pages_read(given, read_to, at_least, start, end)) return true;
  if (!release(fd, start, end - start)) return false;
  // GIVEN moves only once the range is accepted: from 5000, read to 20000, pages 8192 to 16384 go
  // and GIVEN becomes 16384.
  given = end;
  return true;
}

void ReleaseBehind::drain() {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait(g, [&] { return queue_.empty() && !busy_; });
}

void ReleaseBehind::run() {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    changed_.wait(g, [&] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const Range r = queue_.front();
    queue_.pop_front();
    // Keeps drain waiting for a range already off the queue.
    busy_ = true;
    // After a failure the rest is only emptied out, so drain still ends.
    const bool skip = failed_;
    g.unlock();
    const bool done = skip || os::release_range(r.fd, r.offset, r.n);
    g.lock();
    busy_ = false;
    if (!done) failed_ = true;
    changed_.notify_all();
  }
}

}  // namespace engine
