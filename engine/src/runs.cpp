// Run files: written from blocks, merged into run files and into the
// store's files.
#include "engine/runs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/error.h"
#include "os.h"

namespace engine {

namespace {

// A run file read in order, through a buffer.
struct RunReader {
  std::string path;
  int fd = -1;
  std::vector<char> buffer;
  // The bytes not yet consumed are buffer[at, have).
  std::size_t at = 0, have = 0;
  // False once the run is at its end; the merges then pass this reader over.
  bool entry_ready = false;
  RunEntry entry{};
  std::uint64_t left = 0;  // bytes of the current entry not yet read
};

// Moves the unread bytes to the front and reads until the buffer is full or the file ends. It can
// be called with bytes left over, so a header split between two reads comes together.
void fill(RunReader& r) {
  if (r.at < r.have) std::memmove(r.buffer.data(), r.buffer.data() + r.at, r.have - r.at);
  r.have -= r.at;
  r.at = 0;
  while (r.have < r.buffer.size()) {
    const long got = os::read_some(r.fd, r.buffer.data() + r.have, r.buffer.size() - r.have);
    if (got < 0) throw_io("read", r.path, errno);
    if (got == 0) break;
    r.have += static_cast<std::size_t>(got);
  }
}

// Reads the next entry's header; false at the end of the run.
bool next_entry(RunReader& r) {
  // After the refill, no bytes at all is a proper end of the run, while fewer than a header's
  // worth means a file cut short.
  if (r.have - r.at < sizeof(RunEntry)) fill(r);
  if (r.have == r.at) {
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

// Leaves the first entry's header loaded, as the merges compare headers before they copy anything.
void open_reader(RunReader& r, const std::string& path, std::size_t buffer_bytes) {
  r.path = path;
  r.fd = os::open_read(path);
  if (r.fd < 0) throw_io("open", path, errno);
  // Room for at least two headers, however small the buffer asked for, so that fill can always
  // complete one.
  r.buffer.resize(std::max<std::size_t>(buffer_bytes, 2 * sizeof(RunEntry)));
  next_entry(r);
}

// Hands the bytes of the current entry to SINK in pieces, then reads the
// next entry's header.
template <class Sink>
void copy_entry(RunReader& r, Sink&& sink) {
  // Makes the loop run once for an entry of size 0, so that SINK still gets its row count.
  bool first = true;
  while (r.left > 0 || first) {
    if (r.at == r.have && r.left > 0) fill(r);
    // An entry of 10 bytes with 4 left in the buffer goes out as 4 bytes with 0 rows, then, if the
    // refill brings the rest, as 6 bytes with the entry's rows. A sink that adds up rows thus
    // counts them once.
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
  // Overwrites r.entry, so a caller that needs the old header must copy it beforehand.
  next_entry(r);
}

struct RunWriter {
  std::string path;
  int fd = -1;
  std::vector<char> buffer;
  std::size_t used = 0;
};

void flush(RunWriter& w) {
  if (!os::write_all(w.fd, w.buffer.data(), w.used)) {
    // Kept before the close, which may change errno.
    const int e = errno;
    os::close_file(w.fd);
    throw_io("write", w.path, e);
  }
  w.used = 0;
}

// Gathers small pieces in the buffer. A piece that does not fit has the buffer flushed first,
// which keeps the bytes in order; one as large as the whole buffer is then written directly.
void put(RunWriter& w, const char* data, std::size_t n) {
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

void open_writer(RunWriter& w, const std::string& path, std::size_t buffer_bytes) {
  w.path = path;
  w.fd = os::create_file(path);
  if (w.fd < 0) throw_io("create", path, errno);
  w.buffer.resize(buffer_bytes);
}

// Must be called for the last buffered bytes to reach the file. A failed close is reported as a
// failed write.
void close_writer(RunWriter& w) {
  flush(w);
  if (!os::close_file(w.fd)) throw_io("write", w.path, errno);
  w.fd = -1;
}

}  // namespace

// Orders the groups of all blocks by id; groups of equal id keep block order, then their order
// within the block. Ids must be below GROUP_COUNT, the size of the counting table.
std::vector<GroupRef> sorted_groups(const std::vector<RunBlock>& blocks) {
  // Counting sort on the id, stable: blocks are taken in order.
  std::vector<std::uint32_t> count(GROUP_COUNT + 1, 0);
  std::size_t total = 0;
  for (const RunBlock& b : blocks) {
    // Counted one place up, so that the running sums give each id's first slot. Ids 2, 0, 2 give
    // count[1] = 1 and count[3] = 2; summed, id 0 starts at slot 0 and id 2 at slot 1.
    for (const Group& g : b.split->groups) ++count[g.id + 1];
    total += b.split->groups.size();
  }
  for (std::size_t i = 1; i <= GROUP_COUNT; ++i) count[i] += count[i - 1];
  std::vector<GroupRef> out(total);
  for (std::uint32_t bi = 0; bi < blocks.size(); ++bi) {
    const std::vector<Group>& groups = blocks[bi].split->groups;
    for (std::uint32_t gi = 0; gi < groups.size(); ++gi)
      out[count[groups[gi].id]++] = GroupRef{bi, gi};
  }
  return out;
}

// Writes each group as a header followed by its bytes, in rising id order, which the merges rely
// on to find equal ids at the heads of the runs.
void write_run(const std::string& path, const std::vector<RunBlock>& blocks) {
  RunWriter w;
  open_writer(w, path, std::size_t{1} << 20);
  for (const GroupRef& ref : sorted_groups(blocks)) {
    const BlockSplit& b = *blocks[ref.block].split;
    const Group& g = b.groups[ref.group];
    const RunEntry e{g.id, blocks[ref.block].input, g.rows, 0, g.size};
    put(w, reinterpret_cast<const char*>(&e), sizeof e);
    put(w, b.bytes.data() + g.offset, g.size);
  }
  close_writer(w);
}

// Writes the groups with ids in [first_id, end_id) straight to the store's files, with no run file
// between. The pieces point into the blocks' own bytes, so the blocks must stay in place during
// the call.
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

// Joins runs into one larger run. Entries of equal id are not combined but follow one another in
// the order of RUNS, so a later merge sees the same sequence of rows.
void merge_run_files(const std::vector<std::string>& runs, const std::string& out,
                     std::size_t buffer_bytes) {
  std::vector<RunReader> readers(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) open_reader(readers[i], runs[i], buffer_bytes);
  RunWriter w;
  open_writer(w, out, buffer_bytes);
  for (;;) {
    RunReader* least = nullptr;
    // The strict comparison lets the earlier run win a tie.
    for (RunReader& r : readers)
      if (r.entry_ready && (least == nullptr || r.entry.id < least->entry.id)) least = &r;
    if (least == nullptr) break;
    // Copied and written first, since copy_entry ends by loading the next header into the same
    // reader.
    const RunEntry e = least->entry;
    put(w, reinterpret_cast<const char*>(&e), sizeof e);
    copy_entry(*least, [&](const char* data, std::size_t n, std::uint32_t, std::uint32_t) {
      put(w, data, n);
    });
  }
  close_writer(w);
  for (RunReader& r : readers) os::close_file(r.fd);
}

void merge_runs(const std::vector<std::string>& runs, FileTarget& t, std::size_t buffer_bytes) {
  std::vector<RunReader> readers(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) open_reader(readers[i], runs[i], buffer_bytes);
  for (;;) {
    // GROUP_COUNT lies above every valid id, so it remains only when all the readers are at their
    // end.
    std::uint32_t id = GROUP_COUNT;
    for (const RunReader& r : readers)
      if (r.entry_ready) id = std::min(id, r.entry.id);
    if (id == GROUP_COUNT) break;
    GroupFile f;
    open_group_file(t, id, f);
    // Runs in block order, each run's entries of this id in order.
    for (RunReader& r : readers) {
      // A run made by merge_run_files can hold several entries of one id in a row; all must go
      // into this file before it is closed.
      while (r.entry_ready && r.entry.id == id) {
        copy_entry(r,
                   [&](const char* data, std::size_t n, std::uint32_t rows, std::uint32_t input) {
                     append_group_file(t, f, RowPiece{data, n, rows, input});
                   });
      }
    }
    close_group_file(f);
  }
  for (RunReader& r : readers) os::close_file(r.fd);
}

}  // namespace engine
