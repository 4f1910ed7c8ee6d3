// The storage of a file read once given back behind its reader, on a
// thread of its own. Shared by the readers of partition's runs and of the
// cross-match's sorted runs.
#ifndef ENGINE_SRC_RELEASE_BEHIND_H
#define ENGINE_SRC_RELEASE_BEHIND_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {

// Ranges of files given back (os::release_range) in the order they were
// asked, while the reader reads on. A filesystem that discards the blocks
// it frees (ext4 mounted with discard) makes each give-back wait for the
// device: some 3 ms a 4 MiB range, 1.7 s of a 20 M-row partition, which
// the reader no longer waits for.
//
// Notes:
// 1) A descriptor must stay open until every range of it asked is given
//    back (drain): closed earlier, its number could name another file.
// 2) A give-back that fails (a filesystem that cannot) ends the asking:
//    release returns false from then on, and the storage goes back when
//    the file is removed, as it would have without giving back.
// 3) Without a thread to be had, each range is given back at once, on
//    the reader's thread.
class ReleaseBehind {
 public:
  ReleaseBehind() = default;
  ReleaseBehind(const ReleaseBehind&) = delete;
  ReleaseBehind& operator=(const ReleaseBehind&) = delete;
  ~ReleaseBehind();

  // Asks for [offset, offset + n) of FD to be given back; false once a
  // give-back has failed.
  bool release(int fd, std::uint64_t offset, std::uint64_t n);

  // Asks for the whole pages of FD between GIVEN and READ_TO (pages_read)
  // once they are AT_LEAST bytes, GIVEN moved past them; false once a
  // give-back has failed (the reader stops asking).
  bool release_read(int fd, std::uint64_t& given, std::uint64_t read_to, std::uint64_t at_least);

  // Returns when every range asked is given back.
  void drain();

 private:
  struct Range {
    int fd;
    std::uint64_t offset, n;
  };
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Range> queue_;
  bool busy_ = false;
  bool closing_ = false;
  bool failed_ = false;
  bool no_thread_ = false;
  std::thread thread_;
};

}  // namespace engine

#endif
