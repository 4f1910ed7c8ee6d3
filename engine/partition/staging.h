// The state of a store directory before a run, and the moves that make a
// run's files visible: everything is built under STORE/.molvard-staging,
// then each band directory and file is renamed into place, the manifest
// last.
#ifndef ENGINE_SRC_STAGING_H
#define ENGINE_SRC_STAGING_H

#include <functional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/manifest.h"

namespace engine {

enum class StoreState {
  absent,      // no directory
  empty,       // a directory with nothing of a store (leftover temporary files of a run at most)
  finished,    // a manifest
  part_built,  // the identity of a run, and no manifest
  foreign,     // other files, no manifest, no run
};

StoreState store_state(const std::string& root);

std::string staging_dir(const std::string& root);
std::string run_path(const std::string& root);

// How a run into ROOT, found in STATE (store_state, read once by the
// caller), begins, for a run that would record IDENTITY (its inputs, header
// and position columns).
//   unchanged  ROOT holds that catalogue already (its manifest in MANIFEST);
//              leftovers of a run killed after its manifest went into place
//              are removed
//   finished   a run of it had staged all its files: moved into place now
//              (its manifest in MANIFEST)
//   resumable  a run of it was stopped before its files were staged: its
//              leftovers are there for the caller to keep or roll back
//   fresh      nothing of a store there (ABSENT: not even the directory)
// Another catalogue (finished or part built) is refused, nothing changed;
// so is a directory of other files. READ_STDIN, when given, is the
// identity with standard input read through, for a comparison that needs
// its checksum (a finished or staged run): standard input is read only
// then, once.
enum class RunBegins { unchanged, finished, resumable, fresh };
struct RunBeginning {
  RunBegins how = RunBegins::fresh;
  bool absent = false;
  Manifest manifest;
};
RunBeginning begin_run(const std::string& root, StoreState state, const Manifest& identity,
                       const std::function<Manifest()>& read_stdin);

// A test's kill at a chosen move into place: MOLVARD_TEST_KILL_AT_MOVE=N
// ends the process at once, as SIGKILL would, before the Nth move (from 1).
void test_kill_point(std::size_t move);

// Moves the staged files into ROOT, then the staged manifest, then removes
// the run's identity and the staging directory. Safe to run again after a
// kill: what was moved already stays.
void commit_staging(const std::string& root);

// True when the staging directory holds a finished run (its manifest).
bool staging_finished(const std::string& root);

// Removes the staging directory and the run's identity; removes ROOT too
// when CREATED and nothing else is left in it.
void roll_back(const std::string& root, bool created);

// The refusal of a run into ROOT, which holds another catalogue (finished,
// or PART_BUILT), naming each of DIFFERENCES.
Error other_catalogue(const std::string& root, const std::vector<std::string>& differences,
                      bool part_built);

// The refusal of a run into ROOT, a directory of other files.
Error not_a_store(const std::string& root);

}  // namespace engine

#endif
