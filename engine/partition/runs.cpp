// Run files: written from blocks, merged into run files and into the
// store's files.
#include "engine/runs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/error.h"
#include "os.h"
#include "release_behind.h"
#include "tiles/store.h"

namespace engine {

namespace {

// A run file read in order, through a buffer.
struct RunReader {
  std::string path;
  int fd = -1;
  Bytes buffer;
  std::size_t at = 0, have = 0;
  bool entry_ready = false;
  RunEntry entry{};
  std::uint64_t left = 0;             // bytes of the current entry not yet read
  std::uint64_t unread = UINT64_MAX;  // bytes of the file still to read
  std::uint64_t base = 0;             // file offset of buffer[0]
  bool release = false;               // the storage of what was read is given back
  ReleaseBehind* behind = nullptr;    // by this, before the file is closed
  std::uint64_t released = 0;         // up to this offset
};

// Gives back the storage of the whole pages read since the last time, at
// least AT_LEAST bytes at once: the files written next take the memory (or
// disk) that the run no longer needs. A page that another reader's range
// shares is left whole.
void release_read(RunReader& r, std::uint64_t at_least = std::uint64_t{1} << 18) {
  if (!r.behind->release_read(r.fd, r.released, r.base + r.at, at_least)) r.release = false;
}

void fill(RunReader& r) {
  if (r.release) release_read(r);
  if (r.at < r.have) std::memmove(r.buffer.data(), r.buffer.data() + r.at, r.have - r.at);
  r.have -= r.at;
  r.base += r.at;
  r.at = 0;
  while (r.have < r.buffer.size() && r.unread > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.buffer.size() - r.have, r.unread));
    const long got = os::read_some(r.fd, r.buffer.data() + r.have, want);
    if (got < 0) throw_io("read", r.path, errno);
    if (got == 0) break;
    r.have += static_cast<std::size_t>(got);
    r.unread -= static_cast<std::uint64_t>(got);
  }
}

// Reads the next entry's header; false at the end of the run.
bool next_entry(RunReader& r) {
  if (r.have - r.at < sizeof(RunEntry)) fill(r);
  if (r.have == r.at) {
    if (r.release) release_read(r, 1);
    r.entry_ready = false;
    return false;
  }
  if (r.have - r.at < sizeof(RunEntry))
    throw Error(ErrorKind::io, "the temporary file " + quoted(r.path) + " is cut short");
  std::memcpy(&r.entry, r.buffer.data() + r.at, sizeof(RunEntry));
  r.at += sizeof(RunEntry);
  r.left = r.entry.size;
  r.entry_ready = true;
  return true;
}

// Opens a run to read, its bytes [from, from + length) only; with
// RELEASE, giving back the storage of what was read as it goes (the run is
// read once, and removed after).
void open_reader(RunReader& r, const std::string& path, std::size_t buffer_bytes,
                 std::uint64_t from = 0, std::uint64_t length = UINT64_MAX,
                 ReleaseBehind* release = nullptr) {
  r.path = path;
  r.fd = release != nullptr ? os::open_read_release(path) : os::open_read(path);
  if (r.fd < 0) throw_io("open", path, errno);
  if (from > 0 && !os::seek_to(r.fd, from)) throw_io("read", path, errno);
  r.unread = length;
  r.base = r.released = from;
  r.release = release != nullptr;
  r.behind = release;
  // Reads of a few MiB are as fast as larger ones; more only costs memory.
  constexpr std::size_t MOST_BUFFER = std::size_t{4} << 20;
  r.buffer.resize(std::clamp<std::size_t>(buffer_bytes, 2 * sizeof(RunEntry), MOST_BUFFER));
  next_entry(r);
}

// Hands the bytes of the current entry to SINK in pieces, then reads the
// next entry's header.
template <class Sink>
void copy_entry(RunReader& r, Sink&& sink) {
  bool first = true;
  while (r.left > 0 || first) {
    if (r.at == r.have && r.left > 0) fill(r);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(r.left, r.have - r.at));
    if (n == 0 && r.left > 0)
      throw Error(ErrorKind::io, "the temporary file " + quoted(r.path) + " is cut short");
    // The rows count goes with the last piece of the entry.
    const bool last = n == r.left;
    sink(r.buffer.data() + r.at, n, last ? r.entry.rows : 0u, r.entry.input);
    r.at += n;
    r.left -= n;
    first = false;
  }
  next_entry(r);
}

struct RunWriter {
  std::string path;
  int fd = -1;
  Bytes buffer;
  std::size_t used = 0;
  std::uint64_t offset = 0;     // bytes put
  RunStarts* starts = nullptr;  // where rings begin, when asked
  std::size_t next_cut = 0;
};

// Notes where the entries of ID begin, before its first is put.
void note_entry(RunWriter& w, std::uint32_t id) {
  if (w.starts == nullptr) return;
  while (w.next_cut < RUN_CUTS && run_cut(w.next_cut) <= id) (*w.starts)[w.next_cut++] = w.offset;
}

void flush(RunWriter& w) {
  if (!os::write_all(w.fd, w.buffer.data(), w.used)) {
    const int e = errno;
    os::close_file(w.fd);
    throw_io("write", w.path, e);
  }
  w.used = 0;
}

void put(RunWriter& w, const char* data, std::size_t n) {
  w.offset += n;
  if (w.used + n > w.buffer.size()) {
    flush(w);
    if (n >= w.buffer.size()) {
      if (!os::write_all(w.fd, data, n)) {
        const int e = errno;
        os::close_file(w.fd);
        throw_io("write", w.path, e);
      }
      return;
    }
  }
  std::memcpy(w.buffer.data() + w.used, data, n);
  w.used += n;
}

void open_writer(RunWriter& w, const std::string& path, std::size_t buffer_bytes,
                 RunStarts* starts) {
  w.path = path;
  w.starts = starts;
  if (starts != nullptr) starts->assign(RUN_CUTS + 1, 0);
  w.fd = os::create_file(path);
  if (w.fd < 0) throw_io("create", path, errno);
  w.buffer.resize(buffer_bytes);
}

void close_writer(RunWriter& w) {
  if (w.starts != nullptr) {
    while (w.next_cut <= RUN_CUTS) (*w.starts)[w.next_cut++] = w.offset;
  }
  flush(w);
  if (!os::close_file(w.fd)) throw_io("write", w.path, errno);
  w.fd = -1;
}

}  // namespace

namespace {

// The groups of BLOCKS in increasing id into OUT (its room reused). A
// counting sort on the id, stable: blocks are taken in order. Its counts
// (8 MB) are kept on each thread from one call to the next: taken afresh
// at every run written, faulting them in cost more than the sort.
void sort_groups(const std::vector<RunBlock>& blocks, std::vector<GroupRef>& out) {
  thread_local std::vector<std::uint32_t> count;
  count.assign(GROUP_COUNT + 1, 0);
  std::size_t total = 0;
  for (const RunBlock& b : blocks) {
    for (const Group& g : b.split->groups) ++count[g.id + 1];
    total += b.split->groups.size();
  }
  for (std::size_t i = 1; i <= GROUP_COUNT; ++i) count[i] += count[i - 1];
  out.resize(total);
  for (std::uint32_t bi = 0; bi < blocks.size(); ++bi) {
    const std::vector<Group>& groups = blocks[bi].split->groups;
    for (std::uint32_t gi = 0; gi < groups.size(); ++gi)
      out[count[groups[gi].id]++] = GroupRef{bi, gi};
  }
}

}  // namespace

std::vector<GroupRef> sorted_groups(const std::vector<RunBlock>& blocks) {
  std::vector<GroupRef> out;
  sort_groups(blocks, out);
  return out;
}

std::uint32_t run_cut(std::size_t k) {
  if (k < static_cast<std::size_t>(tiles::RINGS))
    return static_cast<std::uint32_t>(tiles::ring_first_id(static_cast<int>(k)));
  return k == static_cast<std::size_t>(tiles::RINGS) ? OUTSIDE_GROUP : GROUP_COUNT;
}

std::size_t run_cut_of(std::uint32_t id) {
  return id >= OUTSIDE_GROUP
             ? RUN_CUTS - 1
             : static_cast<std::size_t>(tiles::ring_of_id(static_cast<std::int64_t>(id)));
}

std::vector<MergeGroup> merge_groups(const std::vector<std::string>& runs,
                                     const std::function<std::string(std::size_t)>& out_name) {
  std::vector<MergeGroup> groups;
  for (std::size_t k = 0; k < runs.size(); k += MERGE_FAN_IN) {
    const auto first = runs.begin() + static_cast<std::ptrdiff_t>(k);
    groups.push_back(MergeGroup{
        out_name(groups.size()),
        std::vector<std::string>(
            first, first + static_cast<std::ptrdiff_t>(std::min(MERGE_FAN_IN, runs.size() - k)))});
  }
  return groups;
}

std::vector<std::size_t> band_cuts(std::span<const std::uint64_t> cost, std::size_t parts) {
  parts = std::max<std::size_t>(parts, 1);
  std::uint64_t total = 0;
  for (const std::uint64_t c : cost) total += c;
  std::vector<std::size_t> cut{0};
  std::uint64_t sum = 0;
  for (int ring = 0; ring < tiles::RINGS && cut.size() < parts; ++ring) {
    sum += cost[static_cast<std::size_t>(ring)];
    if (ring < tiles::CAP_FILES || ring >= tiles::RINGS - tiles::CAP_FILES - 1) continue;
    if (sum * parts >= total * cut.size()) cut.push_back(static_cast<std::size_t>(ring) + 1);
  }
  cut.push_back(RUN_CUTS);
  return cut;
}

void write_run(const std::string& path, const std::vector<RunBlock>& blocks, RunStarts* starts) {
  // The writer's buffer and the sorted groups, like the counts, kept on
  // each thread from one run to the next.
  thread_local Bytes buffer;
  thread_local std::vector<GroupRef> refs;
  RunWriter w;
  std::swap(w.buffer, buffer);
  open_writer(w, path, std::size_t{1} << 20, starts);
  sort_groups(blocks, refs);
  auto group = [&](const GroupRef& r) -> const Group& {
    return blocks[r.block].split->groups[r.group];
  };
  // The groups of one id and one input make one entry: their rows follow
  // each other in the input.
  for (std::size_t i = 0; i < refs.size();) {
    const Group& first = group(refs[i]);
    const std::uint32_t input = blocks[refs[i].block].input;
    RunEntry e{first.id, input, 0, 0, 0};
    std::size_t j = i;
    for (; j < refs.size(); ++j) {
      const Group& g = group(refs[j]);
      if (g.id != first.id || blocks[refs[j].block].input != input || e.rows > UINT32_MAX - g.rows)
        break;
      e.rows += g.rows;
      e.size += g.size;
    }
    note_entry(w, e.id);
    put(w, reinterpret_cast<const char*>(&e), sizeof e);
    for (; i < j; ++i) {
      const Group& g = group(refs[i]);
      put(w, blocks[refs[i].block].split->bytes.data() + g.offset, g.size);
    }
  }
  close_writer(w);
  std::swap(w.buffer, buffer);
}

void write_blocks(const std::vector<RunBlock>& blocks, std::uint32_t first_id, std::uint32_t end_id,
                  FileTarget& t) {
  const std::vector<GroupRef> refs = sorted_groups(blocks);
  auto id_of = [&](const GroupRef& r) { return blocks[r.block].split->groups[r.group].id; };
  auto it = std::lower_bound(refs.begin(), refs.end(), first_id,
                             [&](const GroupRef& r, std::uint32_t id) { return id_of(r) < id; });
  std::vector<RowPiece> pieces;
  while (it != refs.end() && id_of(*it) < end_id) {
    const std::uint32_t id = id_of(*it);
    pieces.clear();
    for (; it != refs.end() && id_of(*it) == id; ++it) {
      const BlockSplit& b = *blocks[it->block].split;
      const Group& g = b.groups[it->group];
      pieces.push_back(
          RowPiece{b.bytes.data() + g.offset, g.size, g.rows, blocks[it->block].input});
    }
    write_group_file(t, id, pieces);
  }
}

void merge_run_files(const std::vector<std::string>& runs, const std::string& out,
                     std::size_t buffer_bytes, RunStarts* starts) {
  std::vector<RunReader> readers(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) open_reader(readers[i], runs[i], buffer_bytes);
  RunWriter w;
  open_writer(w, out, buffer_bytes, starts);
  for (;;) {
    RunReader* least = nullptr;
    for (RunReader& r : readers)
      if (r.entry_ready && (least == nullptr || r.entry.id < least->entry.id)) least = &r;
    if (least == nullptr) break;
    const RunEntry e = least->entry;
    note_entry(w, e.id);
    put(w, reinterpret_cast<const char*>(&e), sizeof e);
    copy_entry(*least, [&](const char* data, std::size_t n, std::uint32_t, std::uint32_t) {
      put(w, data, n);
    });
  }
  close_writer(w);
  for (RunReader& r : readers) os::close_file(r.fd);
}

namespace {

// Writes the files of the entries READERS hold with ids below END_ID, in
// increasing id, each once:
// runs in block order, each run's entries of an id in order.
void write_merged(std::vector<RunReader>& readers, FileTarget& t,
                  std::uint32_t end_id = GROUP_COUNT) {
  GroupFile f;  // one buffer for every file
  for (;;) {
    std::uint32_t id = GROUP_COUNT;
    for (const RunReader& r : readers)
      if (r.entry_ready) id = std::min(id, r.entry.id);
    if (id >= end_id) break;
    open_group_file(t, id, f);
    for (RunReader& r : readers) {
      while (r.entry_ready && r.entry.id == id) {
        copy_entry(r,
                   [&](const char* data, std::size_t n, std::uint32_t rows, std::uint32_t input) {
                     append_group_file(t, f, RowPiece{data, n, rows, input});
                   });
      }
    }
    close_group_file(f);
  }
  for (RunReader& r : readers) {
    if (r.behind != nullptr) r.behind->drain();
    os::close_file(r.fd);
  }
}

}  // namespace

void merge_runs_in_cuts(const std::vector<std::string>& runs, const std::vector<RunStarts>& starts,
                        std::size_t first_cut, std::size_t end_cut, FileTarget& t,
                        std::size_t buffer_bytes, bool release_read) {
  ReleaseBehind behind;
  std::vector<RunReader> readers(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::uint64_t from = starts[i][first_cut];
    open_reader(readers[i], runs[i], buffer_bytes, from, starts[i][end_cut] - from,
                release_read ? &behind : nullptr);
  }
  write_merged(readers, t);
}

void merge_runs_between(const std::vector<std::string>& runs, const std::vector<RunStarts>& starts,
                        std::uint32_t first_id, std::uint32_t end_id, FileTarget& t,
                        std::size_t buffer_bytes, bool release_read) {
  // The rings that hold [first_id, end_id): from the last cut at or
  // below FIRST_ID to the first cut at or above END_ID.
  std::size_t first_cut = 0;
  while (first_cut + 1 <= RUN_CUTS && run_cut(first_cut + 1) <= first_id) ++first_cut;
  std::size_t end_cut = first_cut;
  while (end_cut < RUN_CUTS && run_cut(end_cut) < end_id) ++end_cut;
  // Only a range of whole rings is read without a byte of the ranges
  // beside it, which other processes may be reading at the same time.
  const bool release = release_read && run_cut(first_cut) == first_id &&
                       run_cut(end_cut) == std::min<std::uint32_t>(end_id, GROUP_COUNT);
  ReleaseBehind behind;
  std::vector<RunReader> readers(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i < starts.size() && starts[i].size() == RUN_CUTS + 1) {
      const std::uint64_t from = starts[i][first_cut];
      open_reader(readers[i], runs[i], buffer_bytes, from, starts[i][end_cut] - from,
                  release ? &behind : nullptr);
    } else {
      open_reader(readers[i], runs[i], buffer_bytes);
    }
  }
  const auto skip = [](const char*, std::size_t, std::uint32_t, std::uint32_t) {};
  for (RunReader& r : readers)
    while (r.entry_ready && r.entry.id < first_id) copy_entry(r, skip);
  write_merged(readers, t, end_id);
}

}  // namespace engine
