// Records sorted within a memory budget (record_sort.h).
#include "record_sort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine::xmatch {

namespace {

// More runs than this are merged into one before more are written, so that
// a merge never opens more files at once.
constexpr std::size_t MAX_RUNS = 64;
constexpr std::size_t IO_BUFFER = std::size_t{1} << 18;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode,
                     std::unique_ptr<char[]>& buffer) {
  std::FILE* f = std::fopen(path.string().c_str(), mode);
  if (f == nullptr) fail(mode[0] == 'r' ? "cannot read" : "cannot write", path);
  buffer.reset(new char[IO_BUFFER]);
  std::setvbuf(f, buffer.get(), _IOFBF, IO_BUFFER);
  return f;
}

void write_bytes(std::FILE* f, const void* data, std::size_t n, const std::filesystem::path& p) {
  if (n > 0 && std::fwrite(data, 1, n, f) != n) fail("cannot write", p);
}

void write_record(std::FILE* f, const SortKey& key, std::string_view payload,
                  const std::filesystem::path& p) {
  const std::uint64_t size = payload.size();
  write_bytes(f, key.k, sizeof key.k, p);
  write_bytes(f, &size, sizeof size, p);
  write_bytes(f, payload.data(), payload.size(), p);
}

void close_written(std::FILE* f, const std::filesystem::path& p) {
  if (std::fflush(f) != 0 || std::ferror(f) != 0) {
    std::fclose(f);
    fail("cannot write", p);
  }
  if (std::fclose(f) != 0) fail("cannot write", p);
}

// Reads the next record of a run into r; done at its end.
void advance(RunReader& r) {
  std::uint64_t size = 0;
  if (std::fread(r.key.k, 1, sizeof r.key.k, r.file) != sizeof r.key.k) {
    if (std::ferror(r.file) != 0) fail("cannot read", r.path);
    r.done = true;
    return;
  }
  if (std::fread(&size, 1, sizeof size, r.file) != sizeof size) fail("cannot read", r.path);
  r.payload.resize(size);
  if (size > 0 && std::fread(r.payload.data(), 1, size, r.file) != size)
    fail("cannot read", r.path);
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

std::filesystem::path run_path(const RecordSort& s, std::size_t n) {
  return s.dir / (s.name + "-" + std::to_string(n) + ".run");
}

void open_runs(const std::vector<std::filesystem::path>& paths, RecordMerge& m) {
  m.runs.clear();
  m.runs.resize(paths.size());
  m.heap.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    RunReader& r = m.runs[i];
    r.path = paths[i];
    r.file = open_file(r.path, "rb", r.buffer);
    advance(r);
    if (!r.done) m.heap.push_back(i);
  }
  std::make_heap(m.heap.begin(), m.heap.end(), HeapAfter{&m.runs});
}

// Merges every run so far into one.
void merge_runs(RecordSort& s) {
  RecordMerge m;
  open_runs(s.runs, m);
  const std::filesystem::path out = run_path(s, s.runs.size()) += ".merged";
  std::unique_ptr<char[]> buffer;
  std::FILE* f = open_file(out, "wb", buffer);
  SortKey key;
  std::string_view payload;
  try {
    while (next_record(m, key, payload)) write_record(f, key, payload, out);
  } catch (...) {
    std::fclose(f);
    end_merge(m);
    throw;
  }
  close_written(f, out);
  end_merge(m);
  for (const auto& p : s.runs) std::filesystem::remove(p);
  const std::filesystem::path first = run_path(s, 0);
  std::filesystem::rename(out, first);
  s.runs.assign(1, first);
}

// Writes the records held as a sorted run.
void spill(RecordSort& s) {
  if (s.runs.size() >= MAX_RUNS) merge_runs(s);
  std::stable_sort(s.held.begin(), s.held.end(),
                   [](const HeldRecord& a, const HeldRecord& b) { return a.key < b.key; });
  const std::filesystem::path p = run_path(s, s.runs.size());
  std::unique_ptr<char[]> buffer;
  std::FILE* f = open_file(p, "wb", buffer);
  try {
    for (const HeldRecord& h : s.held)
      write_record(f, h.key, std::string_view(s.arena.data() + h.offset, h.size), p);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  close_written(f, p);
  s.runs.push_back(p);
  s.held.clear();
  s.arena.clear();
}

std::size_t held_bytes(const RecordSort& s) {
  return s.arena.size() + s.held.size() * sizeof(HeldRecord);
}

}  // namespace

void add_record(RecordSort& s, const SortKey& key, std::string_view payload) {
  if (!s.held.empty() && held_bytes(s) + payload.size() + sizeof(HeldRecord) > s.budget) spill(s);
  s.held.push_back(HeldRecord{key, s.arena.size(), payload.size()});
  s.arena.insert(s.arena.end(), payload.begin(), payload.end());
  ++s.count;
}

void start_merge(RecordSort& s, RecordMerge& m) {
  // With runs on disk, what is held is written as one more, so that the
  // merge treats every record alike; otherwise the records are read from
  // memory.
  if (!s.runs.empty() && !s.held.empty()) spill(s);
  if (s.runs.empty()) {
    std::stable_sort(s.held.begin(), s.held.end(),
                     [](const HeldRecord& a, const HeldRecord& b) { return a.key < b.key; });
    m.memory = &s;
    m.next_held = 0;
    return;
  }
  m.memory = nullptr;
  open_runs(s.runs, m);
}

bool next_record(RecordMerge& m, SortKey& key, std::string_view& payload) {
  if (m.memory != nullptr) {
    if (m.next_held >= m.memory->held.size()) return false;
    const HeldRecord& h = m.memory->held[m.next_held++];
    key = h.key;
    payload = std::string_view(m.memory->arena.data() + h.offset, h.size);
    return true;
  }
  if (m.heap.empty()) return false;
  const HeapAfter after{&m.runs};
  std::pop_heap(m.heap.begin(), m.heap.end(), after);
  const std::size_t i = m.heap.back();
  RunReader& r = m.runs[i];
  key = r.key;
  m.held_payload.swap(r.payload);
  payload = m.held_payload;
  advance(r);
  if (r.done) {
    m.heap.pop_back();
  } else {
    std::push_heap(m.heap.begin(), m.heap.end(), after);
  }
  return true;
}

void end_merge(RecordMerge& m) {
  for (RunReader& r : m.runs) {
    if (r.file != nullptr) std::fclose(r.file);
    r.file = nullptr;
  }
  m.runs.clear();
  m.heap.clear();
}

}  // namespace engine::xmatch
