// Records sorted within a memory budget (record_sort.h).
#include "record_sort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "big_blocks.h"
#include "engine/error.h"
#include "os.h"
#include "release_behind.h"

namespace engine::xmatch {

namespace {

// More runs than this are merged into one before more are written, so that
// a merge never opens more files at once.
constexpr std::size_t MAX_RUNS = 64;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  const int e = errno;
  throw Error(ErrorKind::io, what + " " + quoted(path.string()) + ": " + std::strerror(e), e);
}

// Opens a run file to write. Reads and writes go through the run's own
// buffer, in large pieces.
int create_run(const std::filesystem::path& path) {
  const int fd = os::create_file(path.string());
  if (fd < 0) fail("cannot write", path);
  return fd;
}

// Opens a run file to read; with GIVE_BACK, also to give back the storage
// of what was read.
int open_run(const std::filesystem::path& path, bool give_back) {
  const int fd = give_back ? os::open_read_release(path.string()) : os::open_read(path.string());
  if (fd < 0) fail("cannot read", path);
  return fd;
}

// A record in a run file: its key and its payload's size, then the
// payload.
struct RecordHead {
  std::uint64_t k[4];
  std::uint64_t size;
};

// A run file being written, through a buffer of its own.
struct RunWriter {
  int fd = -1;
  std::filesystem::path path;
  std::size_t capacity = 0, used = 0;
  std::unique_ptr<char[]> buffer;

  RunWriter(const std::filesystem::path& p, std::size_t buffer_bytes)
      : fd(create_run(p)),
        path(p),
        capacity(std::max<std::size_t>(buffer_bytes, 1)),
        buffer(new char[capacity]) {}
  RunWriter(const RunWriter&) = delete;
  RunWriter& operator=(const RunWriter&) = delete;
  ~RunWriter() {
    if (fd >= 0) os::close_file(fd);
  }

  void flush() {
    if (used > 0 && !os::write_all(fd, buffer.get(), used)) fail("cannot write", path);
    used = 0;
  }
  void put(const void* data, std::size_t n) {
    if (n > capacity - used) {
      flush();
      if (n >= capacity) {
        if (!os::write_all(fd, static_cast<const char*>(data), n)) fail("cannot write", path);
        return;
      }
    }
    std::memcpy(buffer.get() + used, data, n);
    used += n;
  }
  void record(const SortKey& key, std::string_view payload) {
    RecordHead h;
    std::memcpy(h.k, key.k, sizeof h.k);
    h.size = payload.size();
    put(&h, sizeof h);
    if (!payload.empty()) put(payload.data(), payload.size());
  }
  // Writes what is left and closes the file.
  void close() {
    flush();
    const int f = fd;
    fd = -1;
    if (!os::close_file(f)) fail("cannot write", path);
  }
};

// Gives back the storage of the whole pages of the run taken since the
// last time, a MiB or more at once (or whatever is left, with ALL).
void give_back_taken(RunReader& r, bool all) {
  constexpr std::uint64_t AT_LEAST = std::uint64_t{1} << 20;
  if (!r.behind->release_read(r.fd, r.given, r.base + r.begin, all ? 1 : AT_LEAST))
    r.give_back = false;
}

// At least N bytes of the run in r.buffer from r.begin, read as needed (the
// buffer grows for a record larger than it); false when the file ends
// first.
bool have(RunReader& r, std::size_t n) {
  if (r.end - r.begin >= n) return true;
  if (r.give_back) give_back_taken(r, false);
  r.base += r.begin;
  const std::size_t left = r.end - r.begin;
  if (n > r.capacity) {
    std::unique_ptr<char[]> bigger(new char[n]);
    if (left > 0) std::memcpy(bigger.get(), r.buffer.get() + r.begin, left);
    r.buffer = std::move(bigger);
    r.capacity = n;
  } else if (left > 0) {
    std::memmove(r.buffer.get(), r.buffer.get() + r.begin, left);
  }
  r.begin = 0;
  r.end = left;
  while (r.end < n) {
    const long got = os::read_some(r.fd, r.buffer.get() + r.end, r.capacity - r.end);
    if (got < 0) fail("cannot read", r.path);
    if (got == 0) return false;
    r.end += static_cast<std::size_t>(got);
  }
  return true;
}

// Takes the next record of a run into r; done at its end.
void advance(RunReader& r) {
  if (!have(r, sizeof(RecordHead))) {
    if (r.end != r.begin) fail("cannot read (cut short)", r.path);
    if (r.give_back) give_back_taken(r, true);
    r.done = true;
    r.payload = {};
    return;
  }
  RecordHead h;
  std::memcpy(&h, r.buffer.get() + r.begin, sizeof h);
  if (h.size > SIZE_MAX - sizeof h || !have(r, sizeof h + h.size))
    fail("cannot read (cut short)", r.path);
  std::memcpy(r.key.k, h.k, sizeof h.k);
  r.payload = std::string_view(r.buffer.get() + r.begin + sizeof h, h.size);
  r.begin += sizeof h + h.size;
}

// Heap order: the least key on top, the earlier run first on equal keys
// (runs are written in the order of their records).
struct HeapAfter {
  const std::vector<RunReader>* runs;
  bool operator()(std::size_t a, std::size_t b) const {
    const SortKey& ka = (*runs)[a].key;
    const SortKey& kb = (*runs)[b].key;
    return ka != kb ? kb < ka : b < a;
  }
};

// Moves the top of heap H down to its place (std::make_heap's order).
void sift_down(std::vector<std::size_t>& h, const HeapAfter& after) {
  const std::size_t n = h.size(), top = h.front();
  std::size_t i = 0;
  for (;;) {
    std::size_t c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && after(h[c], h[c + 1])) ++c;
    if (!after(top, h[c])) break;
    h[i] = h[c];
    i = c;
  }
  h[i] = top;
}

// Room for N bytes in the arena.
char* arena_room(Arena& a, std::size_t n) {
  if (a.blocks.empty() || a.last_size - a.used < n) {
    const bool big = n <= BIG_BLOCK;
    const std::size_t size = big ? BIG_BLOCK : n;
    if (big && !a.spare.empty()) {
      a.blocks.push_back(std::move(a.spare.back()));
      a.spare.pop_back();
    } else {
      a.blocks.emplace_back(big ? big_block() : new char[size], big);
    }
    a.last_size = size;
    a.used = 0;
  }
  char* p = a.blocks.back().data + a.used;
  a.used += n;
  a.total += n;
  return p;
}

bool key_before(const HeldRecord& a, const HeldRecord& b) { return a.key < b.key; }

// Stable sort of the records by the first part of their keys: a radix sort
// of its offset from the least, 12 bits a pass, as many passes as the
// largest offset needs. OTHER: room for the passes.
void radix_by_first(std::vector<HeldRecord>& v, std::vector<HeldRecord>& other) {
  constexpr int BITS = 12;
  constexpr std::size_t DIGITS = std::size_t{1} << BITS;
  std::uint64_t least = v.front().key.k[0], largest = least;
  for (const HeldRecord& h : v) {
    least = std::min(least, h.key.k[0]);
    largest = std::max(largest, h.key.k[0]);
  }
  const std::uint64_t span = largest - least;
  other.resize(v.size());
  std::vector<std::size_t> count(DIGITS);
  for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += BITS) {
    const auto digit = [&](const HeldRecord& h) {
      return static_cast<std::size_t>(((h.key.k[0] - least) >> shift) & (DIGITS - 1));
    };
    std::fill(count.begin(), count.end(), 0);
    for (const HeldRecord& h : v) ++count[digit(h)];
    std::size_t sum = 0;
    for (std::size_t& c : count) {
      const std::size_t k = c;
      c = sum;
      sum += k;
    }
    for (const HeldRecord& h : v) other[count[digit(h)]++] = h;
    v.swap(other);
  }
}

// The records held in key order, equal keys in the order added: a radix
// sort by the first part of the key, then each run of equal first parts
// sorted by the whole key unless it is in order already (often it was added
// in order).
void sort_held(RecordSort& s) {
  std::vector<HeldRecord>& v = s.held;
  if (std::is_sorted(v.begin(), v.end(), key_before)) return;
  if (v.size() < 256) {
    std::stable_sort(v.begin(), v.end(), key_before);
    return;
  }
  {
    std::lock_guard<std::mutex> g(s.room->lock);
    radix_by_first(v, s.room->records);
  }
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i + 1;
    while (j < v.size() && v[j].key.k[0] == v[i].key.k[0]) ++j;
    const auto first = v.begin() + static_cast<std::ptrdiff_t>(i);
    const auto last = v.begin() + static_cast<std::ptrdiff_t>(j);
    if (j - i > 1 && !std::is_sorted(first, last, key_before))
      std::stable_sort(first, last, key_before);
    i = j;
  }
}

std::filesystem::path run_path(const RecordSort& s, std::size_t n) {
  return s.dir / (s.name + "-" + std::to_string(n) + ".run");
}

void open_runs(const std::vector<std::filesystem::path>& paths, std::size_t buffer_bytes,
               bool give_back, RecordMerge& m) {
  m.runs.clear();
  m.runs.resize(paths.size());
  m.heap.clear();
  m.taken = false;
  if (give_back && !m.behind) m.behind = std::make_shared<ReleaseBehind>();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    RunReader& r = m.runs[i];
    r.path = paths[i];
    r.fd = open_run(r.path, give_back);
    r.give_back = give_back;
    r.behind = give_back ? m.behind.get() : nullptr;
    r.capacity = std::max<std::size_t>(buffer_bytes, 1);
    r.buffer.reset(new char[r.capacity]);
    advance(r);
    if (!r.done) m.heap.push_back(i);
  }
  std::make_heap(m.heap.begin(), m.heap.end(), HeapAfter{&m.runs});
}

// Merges every run so far into one.
void merge_runs(RecordSort& s) {
  RecordMerge m;
  // Runs merged into one are read once, whatever the sort.
  open_runs(s.runs, s.io_buffer, true, m);
  const std::filesystem::path out = run_path(s, s.runs.size()) += ".merged";
  try {
    RunWriter w(out, s.io_buffer);
    SortKey key;
    std::string_view payload;
    while (next_record(m, key, payload)) w.record(key, payload);
    w.close();
  } catch (...) {
    end_merge(m);
    throw;
  }
  end_merge(m);
  for (const auto& p : s.runs) std::filesystem::remove(p);
  const std::filesystem::path first = run_path(s, 0);
  std::filesystem::rename(out, first);
  s.runs.assign(1, first);
}

// Writes the records held as a sorted run.
void spill(RecordSort& s) {
  if (s.runs.size() >= MAX_RUNS) merge_runs(s);
  sort_held(s);
  const std::filesystem::path p = run_path(s, s.runs.size());
  RunWriter w(p, s.io_buffer);
  for (const HeldRecord& h : s.held) w.record(h.key, std::string_view(h.data, h.size));
  w.close();
  s.runs.push_back(p);
  s.held.clear();
  for (ArenaBlock& b : s.arena.blocks)
    if (b.big) s.arena.spare.push_back(std::move(b));
  s.arena.blocks.clear();
  s.arena.used = s.arena.last_size = s.arena.total = 0;
}

// The bytes the records held take, the room of the sort that orders them
// (as many records again) included.
std::size_t held_bytes(const RecordSort& s) {
  return s.arena.total + 2 * s.held.size() * sizeof(HeldRecord);
}

}  // namespace

ArenaBlock& ArenaBlock::operator=(ArenaBlock&& o) noexcept {
  if (this != &o) {
    this->~ArenaBlock();
    data = o.data;
    big = o.big;
    o.data = nullptr;
  }
  return *this;
}

ArenaBlock::~ArenaBlock() {
  if (data == nullptr) return;
  if (big) {
    free_big_block(data);
  } else {
    delete[] data;
  }
}

namespace {

// Room for as many records as the budget could hold, asked for once (only
// what is used is touched): the list never moves as it grows.
void reserve_held(RecordSort& s) {
  if (s.held.capacity() == 0) {
    const std::size_t most =
        std::min(s.budget / (2 * sizeof(HeldRecord) + 8) + 1, std::size_t{1} << 26);
    s.held.reserve(most);
    prefer_huge_pages(s.held.data(), most * sizeof(HeldRecord));
    std::lock_guard<std::mutex> g(s.room->lock);
    if (s.room->records.capacity() < most) {
      s.room->records.reserve(most);
      prefer_huge_pages(s.room->records.data(), most * sizeof(HeldRecord));
    }
  }
}

}  // namespace

void add_record(RecordSort& s, const SortKey& key, std::string_view payload) {
  if (!s.held.empty() && held_bytes(s) + payload.size() + sizeof(HeldRecord) > s.budget) spill(s);
  reserve_held(s);
  char* data = arena_room(s.arena, payload.size());
  if (!payload.empty()) std::memcpy(data, payload.data(), payload.size());
  s.held.push_back(HeldRecord{key, data, payload.size()});
  ++s.count;
}

void add_record_in_place(RecordSort& s, const SortKey& key, std::string_view payload) {
  if (!s.held.empty() && held_bytes(s) + sizeof(HeldRecord) > s.budget) spill(s);
  reserve_held(s);
  s.held.push_back(HeldRecord{key, payload.data(), payload.size()});
  ++s.count;
}

void hold_in_room(RecordSort& s) {
  std::lock_guard<std::mutex> g(s.room->lock);
  if (!s.held.empty() || s.held.capacity() >= s.room->records.capacity()) return;
  s.held.swap(s.room->records);
  s.held.clear();
}

void leave_to_room(RecordSort& from) {
  std::lock_guard<std::mutex> g(from.room->lock);
  from.held.clear();
  if (from.held.capacity() > from.room->records.capacity()) from.room->records.swap(from.held);
  from.held = std::vector<HeldRecord>();
}

void start_merge(RecordSort& s, RecordMerge& m) {
  // With runs on disk, what is held is written as one more, so that the
  // merge treats every record alike; otherwise the records are read from
  // memory.
  if (!s.runs.empty() && !s.held.empty()) spill(s);
  if (s.runs.empty()) {
    sort_held(s);
    m.memory = &s;
    m.next_held = 0;
    return;
  }
  m.memory = nullptr;
  open_runs(s.runs, s.io_buffer, s.read_once, m);
}

bool next_record(RecordMerge& m, SortKey& key, std::string_view& payload) {
  if (m.memory != nullptr) {
    if (m.next_held >= m.memory->held.size()) return false;
    const std::vector<HeldRecord>& held = m.memory->held;
    // The payloads lie where they were added, not in key order: the one a
    // few records on is asked of memory now, so that it is there when its
    // turn comes.
    constexpr std::size_t AHEAD = 8;
    if (m.next_held + AHEAD < held.size()) {
      const HeldRecord& later = held[m.next_held + AHEAD];
      if (later.size > 0) {
        __builtin_prefetch(later.data);
        __builtin_prefetch(later.data + later.size - 1);
      }
    }
    const HeldRecord& h = held[m.next_held++];
    key = h.key;
    payload = std::string_view(h.data, h.size);
    return true;
  }
  const HeapAfter after{&m.runs};
  std::vector<std::size_t>& h = m.heap;
  if (m.taken) {
    // The run of the record given last, on top, moves on now that its
    // payload is no longer in use, and sinks to its place.
    m.taken = false;
    RunReader& r = m.runs[h.front()];
    advance(r);
    if (r.done) {
      h.front() = h.back();
      h.pop_back();
    }
    if (!h.empty()) sift_down(h, after);
  }
  if (h.empty()) return false;
  const RunReader& r = m.runs[h.front()];
  key = r.key;
  payload = r.payload;
  m.taken = true;
  return true;
}

void end_merge(RecordMerge& m) {
  if (m.behind) m.behind->drain();
  for (RunReader& r : m.runs) {
    if (r.fd >= 0) os::close_file(r.fd);
    r.fd = -1;
  }
  m.runs.clear();
  m.heap.clear();
  m.taken = false;
}

}  // namespace engine::xmatch
