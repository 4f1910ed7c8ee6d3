// The store directory before, during and after a run.
#include "staging.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/error.h"
#include "engine/limits.h"
#include "file_moves.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Looks at the name itself and does not follow a symbolic link, so a dangling link counts as
// present. commit_staging needs this, since a rename would replace such a link without a word.
bool exists(const std::string& path) {
  std::error_code e;
  return fs::exists(fs::symlink_status(path, e));
}

// Temporary names of a run, which never make a directory foreign.
bool is_run_leftover(const std::string& name) {
  // Whole names are compared, so a file that merely begins like one of these still makes the
  // directory foreign.
  return name == RUN_NAME || name == std::string(RUN_NAME) + ".tmp" || name == STAGING_NAME ||
         name == FRAMES_NAME || name == std::string(MANIFEST_NAME) + ".tmp";
}

}  // namespace

void test_kill_point(std::size_t move) {
  // The variable is read once, at the first call; a later change to the environment has no effect.
  static const char* const at = std::getenv("MOLVARD_TEST_KILL_AT_MOVE");
  // Text that is not a number reads as 0, which matches no move because callers count from 1.
  // _Exit runs no destructors or exit handlers, so nothing is tidied up, and 137 is 128 + 9, the
  // status a shell reports for SIGKILL.
  if (at != nullptr && std::strtoull(at, nullptr, 10) == move) std::_Exit(137);
}

std::string staging_dir(const std::string& root) { return root + "/" + STAGING_NAME; }
std::string run_path(const std::string& root) { return root + "/" + RUN_NAME; }

// The order of the tests decides the answer. The manifest is looked for before the run's identity
// because a run killed between placing the one and removing the other leaves both, and that store
// is finished.
StoreState store_state(const std::string& root) {
  std::error_code e;
  if (!fs::exists(root, e)) return StoreState::absent;
  if (!fs::is_directory(root, e)) return StoreState::foreign;
  if (exists(root + "/" + MANIFEST_NAME)) return StoreState::finished;
  if (exists(run_path(root))) return StoreState::part_built;
  for (const fs::directory_entry& d : fs::directory_iterator(root, e)) {
    if (!is_run_leftover(d.path().filename().string())) return StoreState::foreign;
  }
  // When the directory cannot be opened the loop runs zero times; without this check it would pass
  // for an empty one.
  if (e) throw Error(ErrorKind::io, "cannot list " + quoted(root) + ": " + e.message());
  return StoreState::empty;
}

// In both states that hold a catalogue, the identities are compared before anything is moved or
// removed, so a refusal leaves the directory as it was.
RunBeginning begin_run(const std::string& root, StoreState state, const Manifest& identity,
                       const std::function<Manifest()>& read_stdin) {
  RunBeginning b;
  switch (state) {
    case StoreState::finished: {
      const Manifest old = read_manifest(root);
      std::vector<std::string> d = identity_differences(old, identity);
      // Standard input can be read just once, so it is left alone when the cheaper comparison has
      // already found a difference.
      if (d.empty() && read_stdin) d = identity_differences(old, read_stdin());
      if (!d.empty()) throw other_catalogue(root, d, false);
      // A run killed after its manifest went into place leaves these.
      roll_back(root, false);
      b.how = RunBegins::unchanged;
      b.manifest = old;
      return b;
    }
    case StoreState::part_built: {
      // A run whose files are all staged is compared by its staged
      // manifest, which has the checksums of what it read. Its files may
      // be moving into place already: it is finished, never rolled back.
      const bool staged = staging_finished(root);
      // With all files staged the staged manifest speaks for the run, otherwise its identity file
      // does.
      const Manifest old =
          read_manifest_file(staged ? staging_dir(root) + "/" + MANIFEST_NAME : run_path(root));
      std::vector<std::string> d = identity_differences(old, identity);
      // An unstaged run leaves standard input unread here, so that the caller can still consume
      // it.
      if (d.empty() && staged && read_stdin) d = identity_differences(old, read_stdin());
      if (!d.empty()) throw other_catalogue(root, d, true);
      if (staged) {
        commit_staging(root);
        b.how = RunBegins::finished;
        // Read from the root, because the commit has just moved the manifest there.
        b.manifest = read_manifest(root);
        return b;
      }
      b.how = RunBegins::resumable;
      return b;
    }
    case StoreState::foreign:
      throw not_a_store(root);
    case StoreState::absent:
      b.absent = true;
      break;
    case StoreState::empty:
      break;
  }
  // Absent and empty directories get here, with the default of RunBegins::fresh.
  return b;
}

// commit_staging moves this manifest last, so the answer stays true through a commit cut short at
// an earlier move, and begin_run then completes it.
bool staging_finished(const std::string& root) {
  return exists(staging_dir(root) + "/" + MANIFEST_NAME);
}

void commit_staging(const std::string& root) {
  const std::string staging = staging_dir(root);
  std::error_code e;
  // The names are gathered before the first rename, since moving entries out of a directory while
  // listing it may make the listing skip some.
  std::vector<std::string> names;
  for (const fs::directory_entry& d : fs::directory_iterator(staging, e)) {
    const std::string name = d.path().filename().string();
    // The manifest is held back for the last move; "runs" stays behind and goes with the staging
    // directory.
    if (name != MANIFEST_NAME && name != "runs") names.push_back(name);
  }
  if (e) throw Error(ErrorKind::io, "cannot list " + quoted(staging) + ": " + e.message());
  std::size_t moves = 0;
  for (const std::string& name : names) {
    const std::string to = root + "/" + name;
    // What an earlier, interrupted commit moved is no longer in staging, so a name found in both
    // places belongs to something else. Renaming onto a file would replace it silently.
    if (exists(to)) {
      throw Error(ErrorKind::refused, quoted(to) +
                                          " is in the way of the store's files; "
                                          "move it away and run again");
    }
    // With three names these are moves 1, 2 and 3, and the manifest below is move 4.
    test_kill_point(++moves);
    rename_or_throw(staging + "/" + name, to);
  }
  test_kill_point(++moves);
  // From this rename on, store_state says finished; until then the run's identity keeps it at
  // part_built.
  rename_or_throw(staging + "/" + MANIFEST_NAME, root + "/" + MANIFEST_NAME);
  // Errors in these two removals are ignored: the store is complete, and begin_run clears such
  // leftovers when it finds the same catalogue.
  fs::remove(run_path(root), e);
  fs::remove_all(staging, e);
}

// Failures are ignored and missing names are no error, so it can be called whatever a run left
// behind.
void roll_back(const std::string& root, bool created) {
  std::error_code e;
  fs::remove_all(staging_dir(root), e);
  fs::remove(run_path(root), e);
  fs::remove(run_path(root) + ".tmp", e);
  if (created) fs::remove(root, e);  // only when empty
}

// The error is returned, not thrown, so the throw stays visible in the caller. Each difference
// goes on an indented line of its own.
Error other_catalogue(const std::string& root, const std::vector<std::string>& differences,
                      bool part_built) {
  std::string what;
  for (const std::string& d : differences) what += "\n  " + d;
  if (!part_built) {
    return Error(
        ErrorKind::refused,
        quoted(root) + " holds another catalogue; nothing was changed. What differs:" + what);
  }
  return Error(ErrorKind::refused,
               quoted(root) +
                   " holds part of another catalogue (a partition not finished); nothing was "
                   "changed. What differs:" +
                   what + "\nRun that partition again to finish it, or give another directory");
}

// store_state gives foreign both for a plain file and for a directory of other files, so the root
// is looked at again to choose the text.
Error not_a_store(const std::string& root) {
  std::error_code e;
  if (std::filesystem::exists(root, e) && !std::filesystem::is_directory(root, e))
    return Error(ErrorKind::refused,
                 quoted(root) + " is a file, not a store; give a new or empty directory");
  return Error(ErrorKind::refused, quoted(root) + " is not empty and holds no store (no " +
                                       MANIFEST_NAME + "); give a new or empty directory");
}

}  // namespace engine
