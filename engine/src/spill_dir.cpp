// Spill directories: made under a parent, listed while they live, removed
// at the end, on an interrupt, or by a later run once their process is gone.
#include "engine/spill_dir.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#include "engine/error.h"
#include "os.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = "molvard-xmatch-";

std::mutex& live_mutex() {
  static std::mutex m;
  return m;
}
std::vector<fs::path>& live() {
  static std::vector<fs::path> paths;
  return paths;
}

// This host's name as it goes into a directory's name: letters, digits,
// '.' and '_' kept, anything else '_'.
std::string host_tag() {
  std::string h = os::host_name();
  for (char& c : h) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_';
    if (!keep) c = '_';
  }
  return h.empty() ? std::string("host") : h;
}

// Removes PARENT's directories prefix-HOST-PID-N whose process PID no
// longer runs. Anything else, and what cannot be removed, is left.
void remove_stale(const fs::path& parent, const std::string& host) {
  const std::string mine = std::string(PREFIX) + host + "-";
  std::error_code e;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(parent, e), end; !e && it != end; it.increment(e)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, mine.size(), mine) != 0) continue;
    const std::string_view rest = std::string_view(name).substr(mine.size());
    long long pid = 0;
    const auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || p == rest.data() || p == rest.data() + rest.size() || *p != '-' ||
        pid <= 0)
      continue;
    std::error_code d;
    if (!it->is_directory(d) || it->is_symlink(d)) continue;
    if (!os::process_runs(pid)) stale.push_back(it->path());
  }
  for (const fs::path& p : stale) fs::remove_all(p, e);
}

void remove_live() {
  std::lock_guard<std::mutex> l(live_mutex());
  for (const fs::path& p : live()) {
    std::error_code e;
    // Twice: a thread may have made a file between the listing and the
    // removal of its directory.
    if (fs::remove_all(p, e) == static_cast<std::uintmax_t>(-1)) fs::remove_all(p, e);
  }
}

}  // namespace

SpillDir::SpillDir(const fs::path& parent) {
  fs::path base = parent;
  if (base.empty()) {
    std::error_code e;
    base = fs::temp_directory_path(e);
    if (e)
      throw Error(ErrorKind::io, "cannot use the temporary directory (TMPDIR): " + e.message(),
                  e.value());
  }
  const std::string host = host_tag();
  remove_stale(base, host);
  std::string stem(PREFIX);
  stem += host;
  stem += '-';
  stem += std::to_string(os::process_id());
  stem += '-';
  std::random_device seed;
  for (int attempt = 0;; ++attempt) {
    const fs::path p = base / (stem + std::to_string(seed()));
    std::error_code e;
    if (fs::create_directory(p, e)) {
      std::lock_guard<std::mutex> l(live_mutex());
      live().push_back(p);
      path_ = p;
      return;
    }
    if (e || attempt > 100)
      throw Error(ErrorKind::io,
                  "cannot make a directory for the spills under " + quoted(base.string()) + ": " +
                      (e ? e.message() : std::string("names taken")) +
                      (parent.empty() ? "; give --temp-dir DIR (or set TMPDIR)" : ""),
                  e.value());
  }
}

SpillDir::~SpillDir() {
  std::error_code e;
  fs::remove_all(path_, e);
  std::lock_guard<std::mutex> l(live_mutex());
  auto& v = live();
  v.erase(std::remove(v.begin(), v.end(), path_), v.end());
}

namespace {

std::mutex& stop_mutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& stop_action() {
  static std::function<void()> f;
  return f;
}

// The spills removed, then the program's stop where it has one.
bool on_interrupt() {
  remove_live();
  std::function<void()> stop;
  {
    std::lock_guard<std::mutex> l(stop_mutex());
    stop = stop_action();
  }
  if (!stop) return false;
  stop();
  return true;
}

}  // namespace

void remove_spills_on_interrupt() { os::on_interrupt(on_interrupt); }

void stop_on_interrupt(std::function<void()> stop) {
  std::lock_guard<std::mutex> l(stop_mutex());
  stop_action() = std::move(stop);
}

}  // namespace engine
