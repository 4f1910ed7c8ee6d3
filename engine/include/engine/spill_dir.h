// Directories of spilled data that a run removes when it ends, however it
// ends: normally, by an error, or interrupted (SIGINT, SIGTERM, SIGHUP, or
// a console's Ctrl-C on Windows, once remove_spills_on_interrupt has been
// called). What a run killed outright (SIGKILL, a power cut) leaves is
// removed by the next run that makes one in the same parent directory.
#ifndef ENGINE_SPILL_DIR_H
#define ENGINE_SPILL_DIR_H

#include <filesystem>
#include <functional>
#include <string>

namespace engine {

// A new directory molvard-xmatch-HOST-PID-N under PARENT (empty: the
// system's temporary directory, $TMPDIR on Linux, %TMP% on Windows),
// removed with everything in it when this is destroyed. Making it first
// removes the directories of that pattern left by processes of this host
// that no longer run. Throws an io Error naming the directory when it
// cannot be made (a parent missing, not writable, full).
class SpillDir {
 public:
  explicit SpillDir(const std::filesystem::path& parent = {});
  ~SpillDir();
  SpillDir(const SpillDir&) = delete;
  SpillDir& operator=(const SpillDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// From now on, in this process, an interrupting signal first removes every
// SpillDir alive, then ends the process as the signal does by default (so
// with its conventional status). For a program's main, before it starts
// any thread: the signals are taken by a thread of their own.
void remove_spills_on_interrupt();

// From now on (after remove_spills_on_interrupt) an interrupt, once the
// spills are removed, calls STOP (not in a signal handler) and the process
// goes on, to end by itself; a second interrupt ends it as the signal does.
// An empty STOP undoes this.
void stop_on_interrupt(std::function<void()> stop);

}  // namespace engine

#endif
