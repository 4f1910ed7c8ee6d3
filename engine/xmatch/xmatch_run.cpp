// A cross-match run: left rows kept and filed under the store files within
// the radius of them, store files matched one by one, the output in left
// order (engine/xmatch.h).
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/error.h"
#include "engine/match.h"
#include "engine/xmatch.h"
#include "output_rows.h"
#include "record_sort.h"
#include "tiles/store.h"

namespace engine {

using xmatch::RecordMerge;
using xmatch::RecordSort;
using xmatch::SortKey;

struct XmatchState {
  XmatchOptions options;
  double radius_deg = 0.0;
  // Left rows by number; key[1] is 1 for a row with no position in the
  // store. Payload: the row.
  RecordSort left_rows;
  // A left row filed under a store file: key (tile id, left row, the bits
  // of its right ascension and of its declination), no payload (a pair of
  // tile id and left row is never twice, so the position does not change
  // the order).
  RecordSort requests;
  // A store row found for a left row: key (left row, separation's bits,
  // tile id, store row). Payload: the store row.
  RecordSort candidates;
  XmatchCounts counts;
  // Store files mapped whose rows candidates hold in place, their bytes,
  // and the most they may take.
  std::vector<std::shared_ptr<const MappedFile>> kept;
  std::uint64_t kept_bytes = 0;
  std::uint64_t mapped_room = 0;
  std::vector<std::int64_t> ids;     // files of left rows
  std::vector<std::uint64_t> asked;  // a bit by tile id: a request filed under it
  std::vector<std::size_t> ends;     // of each row's files in ids, for a batch
};

namespace {

constexpr double ARCSEC_PER_DEGREE = 3600.0;
// Left rows matched at once against a store file.
constexpr std::size_t CHUNK = std::size_t{1} << 16;

void delete_state(XmatchState* s) { delete s; }

RecordSort sorter(const std::filesystem::path& dir, const char* name, std::size_t budget) {
  RecordSort s;
  s.dir = dir;
  s.name = name;
  s.budget = budget;
  s.read_once = true;
  return s;
}

// The requests of one store file, a chunk at most.
struct Requests {
  std::int64_t id = -1;
  std::vector<std::uint64_t> left;
  std::vector<double> ra, dec;
  void clear() {
    left.clear();
    ra.clear();
    dec.clear();
  }
};

// Left rows up to which a store file is searched as it is rather than
// organised first: organising costs some 40 ns a store row (the sines and
// cosines of each, the sorts), a left row looks at each store row for a
// nanosecond or two.
constexpr std::size_t FEW_REQUESTS = 16;

// A store file read, and organised for matching unless it is searched for a
// few left rows only.
struct LoadedFile {
  std::int64_t id = -1;
  bool present = false;
  bool organised = false;
  StoreFileRows rows;
  MatchFile index;
};

// Organises a loaded file for more left rows than a few.
void organise_for(LoadedFile& f, std::size_t requests) {
  if (!f.present || f.organised || requests <= FEW_REQUESTS) return;
  f.index = match_file(f.rows.ra, f.rows.dec);
  f.organised = true;
}

void load(LoadedFile& f, std::int64_t id, std::size_t asking, const ReadStoreFile& read) {
  f.id = id;
  // The buffers of the file before are filled again.
  f.rows.bytes.clear();
  f.rows.mapped.reset();
  f.rows.start.clear();
  f.rows.size.clear();
  f.rows.ra.clear();
  f.rows.dec.clear();
  f.present = read(id, asking, f.rows);
  if (f.present) {
    const std::size_t n = f.rows.start.size();
    if (f.rows.size.size() != n || f.rows.ra.size() != n || f.rows.dec.size() != n)
      throw Error(ErrorKind::internal, "store file read with positions not one a row");
  }
  f.organised = false;
}

// Candidates of a chunk of requests against a loaded file, as (key, row
// index) pairs.
void match_chunk(const XmatchState& s, const LoadedFile& f, const Requests& r,
                 std::vector<std::pair<SortKey, std::uint64_t>>& out) {
  out.clear();
  if (!f.present || r.left.empty()) return;
  std::vector<MatchFound> found;
  if (f.organised) {
    const MatchFile* files[] = {&f.index};
    if (s.options.all) {
      match_all(files, r.ra, r.dec, s.radius_deg, found);
    } else {
      match_nearest(files, r.ra, r.dec, s.radius_deg, found);
    }
  } else {
    const MatchRows files[] = {MatchRows{f.rows.ra, f.rows.dec}};
    if (s.options.all) {
      match_rows_all(files, r.ra, r.dec, s.radius_deg, found);
    } else {
      match_rows_nearest(files, r.ra, r.dec, s.radius_deg, found);
    }
  }
  for (const MatchFound& m : found) {
    const SortKey key{{r.left[m.left], std::bit_cast<std::uint64_t>(m.separation_deg),
                       static_cast<std::uint64_t>(f.id), m.row}};
    out.emplace_back(key, m.row);
  }
}

// Mapped files kept at most: each is a mapping of the process, of which
// the system allows some 65,000 (vm.max_map_count), its allocations'
// among them.
constexpr std::size_t MOST_KEPT_FILES = 8192;

// True when the rows FOUND of a mapped file are better left in it, the run
// keeping the file to its end, than copied: they are one in MAPPED_SHARE
// of its bytes at least (else the file's pages cost more than the
// copies), and the files kept fit in the budget's share for store files
// and in MOST_KEPT_FILES.
bool keep_mapped(XmatchState& s, const LoadedFile& f,
                 const std::vector<std::pair<SortKey, std::uint64_t>>& found) {
  const std::shared_ptr<const MappedFile>& file = f.rows.mapped;
  if (!file || found.empty()) return false;
  if (!s.kept.empty() && s.kept.back() == file) return true;  // a chunk before kept it
  std::uint64_t bytes = 0;
  for (const auto& [key, row] : found) bytes += f.rows.size[row];
  if (bytes * MAPPED_SHARE < file->size || s.kept_bytes + file->size > s.mapped_room ||
      s.kept.size() >= MOST_KEPT_FILES)
    return false;
  s.kept.push_back(file);
  s.kept_bytes += file->size;
  return true;
}

void add_candidates(XmatchState& s, const LoadedFile& f,
                    const std::vector<std::pair<SortKey, std::uint64_t>>& found) {
  const std::string_view text = f.rows.text();
  if (keep_mapped(s, f, found)) {
    for (const auto& [key, row] : found)
      add_record_in_place(s.candidates, key, text.substr(f.rows.start[row], f.rows.size[row]));
    return;
  }
  for (const auto& [key, row] : found)
    add_record(s.candidates, key, text.substr(f.rows.start[row], f.rows.size[row]));
}

// Threads that match whole store files whose requests fit in a chunk.
struct Workers {
  XmatchState& s;
  const ReadStoreFile& read;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Requests> queue;
  std::size_t busy = 0;
  bool closing = false;
  std::exception_ptr error;
  std::vector<std::thread> threads;

  Workers(XmatchState& state, const ReadStoreFile& reader) : s(state), read(reader) {}

  void run() {
    LoadedFile f;
    std::vector<std::pair<SortKey, std::uint64_t>> found;
    for (;;) {
      Requests job;
      {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
        ++busy;
      }
      try {
        load(f, job.id, job.left.size(), read);
        organise_for(f, job.left.size());
        match_chunk(s, f, job, found);
        std::lock_guard<std::mutex> g(lock);
        if (f.present) ++s.counts.store_files;
        add_candidates(s, f, found);
      } catch (...) {
        std::lock_guard<std::mutex> g(lock);
        if (!error) error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> g(lock);
        --busy;
      }
      changed.notify_all();
    }
  }
};

// Requests in store order, each file's handed to the workers or, for a file
// with more than a chunk of them, matched here chunk by chunk.
void match_requests(XmatchState& s, const ReadStoreFile& read, Workers* workers) {
  RecordMerge m;
  start_merge(s.requests, m);
  // The requests sorted, the candidates are held in the sort's room.
  hold_in_room(s.candidates);
  Requests r;
  LoadedFile here;  // a file matched on this thread
  std::vector<std::pair<SortKey, std::uint64_t>> found;
  const auto match_here = [&] {
    const bool fresh = here.id != r.id;
    if (fresh) load(here, r.id, r.left.size(), read);
    organise_for(here, r.left.size());
    match_chunk(s, here, r, found);
    std::unique_lock<std::mutex> g;
    if (workers != nullptr) g = std::unique_lock<std::mutex>(workers->lock);
    if (fresh && here.present) ++s.counts.store_files;
    add_candidates(s, here, found);
    r.clear();
  };
  const auto end_file = [&] {
    if (r.id < 0) return;
    if (here.id == r.id || workers == nullptr) {
      match_here();
    } else if (!r.left.empty()) {
      std::unique_lock<std::mutex> g(workers->lock);
      workers->changed.wait(g, [&] { return workers->queue.size() < 2 * workers->threads.size(); });
      workers->queue.push_back(std::move(r));
      g.unlock();
      workers->changed.notify_all();
      r = Requests{};
    }
    here.id = -1;
  };
  SortKey key;
  std::string_view payload;
  try {
    while (next_record(m, key, payload)) {
      const auto id = static_cast<std::int64_t>(key.k[0]);
      if (id != r.id) {
        end_file();
        r.clear();
        r.id = id;
      }
      r.left.push_back(key.k[1]);
      r.ra.push_back(std::bit_cast<double>(key.k[2]));
      r.dec.push_back(std::bit_cast<double>(key.k[3]));
      if (r.left.size() >= CHUNK) match_here();
    }
    end_file();
  } catch (...) {
    end_merge(m);
    throw;
  }
  end_merge(m);
}

}  // namespace

void add_store_row(StoreFileRows& r, std::string_view row, double ra, double dec) {
  r.start.push_back(r.bytes.size());
  r.size.push_back(row.size());
  r.bytes += row;
  r.ra.push_back(ra);
  r.dec.push_back(dec);
}

Xmatch start_xmatch(const XmatchOptions& options) {
  if (!(options.radius_arcsec >= 0.0 && options.radius_arcsec <= XMATCH_MAX_RADIUS_ARCSEC))
    throw Error(ErrorKind::usage, "radius outside [0, 3600] arcseconds");
  Xmatch x{std::unique_ptr<XmatchState, void (*)(XmatchState*)>(new XmatchState, delete_state)};
  XmatchState& s = *x.state;
  s.options = options;
  s.radius_deg = options.radius_arcsec / ARCSEC_PER_DEGREE;
  // An equal share of the budget to each kind of record the run keeps (the
  // left rows only when they are not read again); one more share for the
  // store files being matched and the buffers of the runs.
  const std::size_t share = options.memory_bytes / (options.keep_left_rows ? 4 : 3);
  s.left_rows = sorter(options.temp_dir, "left", options.keep_left_rows ? share : 0);
  s.requests = sorter(options.temp_dir, "requests", share);
  s.candidates = sorter(options.temp_dir, "candidates", share);
  // One room for their sorts, which come one after the other.
  s.requests.room = s.candidates.room = s.left_rows.room;
  s.asked.assign(static_cast<std::size_t>(tiles::STORE_SIZE / 64 + 1), 0);
  return x;
}

namespace {

// Keeps a left row (when the run keeps them) and counts it; false for one
// with no position in the store.
bool keep_left_row(XmatchState& s, std::string_view row, std::int64_t tile_id) {
  const std::uint64_t i = s.counts.left_rows++;
  if (s.options.keep_left_rows)
    add_record(s.left_rows, SortKey{{i, tile_id < 0 ? 1u : 0u, 0, 0}}, row);
  if (tile_id >= 0) return true;
  ++s.counts.not_in_store;
  return false;
}

// Files the request of left row I (the last counted) under each of IDS.
void file_requests(XmatchState& s, std::span<const std::int64_t> ids, double ra, double dec) {
  const std::uint64_t i = s.counts.left_rows - 1;
  const std::uint64_t ra_bits = std::bit_cast<std::uint64_t>(ra);
  const std::uint64_t dec_bits = std::bit_cast<std::uint64_t>(dec);
  for (const std::int64_t id : ids) {
    add_record(s.requests, SortKey{{static_cast<std::uint64_t>(id), i, ra_bits, dec_bits}}, {});
    ++s.counts.requests;
    const auto u = static_cast<std::uint64_t>(id);
    if (u / 64 < s.asked.size()) s.asked[u / 64] |= std::uint64_t{1} << (u % 64);
  }
}

}  // namespace

void add_left_row(Xmatch& x, std::string_view row, std::int64_t tile_id, double ra, double dec) {
  XmatchState& s = *x.state;
  if (!keep_left_row(s, row, tile_id)) return;
  target_files(tile_id, ra, dec, s.radius_deg, s.ids);
  file_requests(s, s.ids, ra, dec);
}

void add_left_rows(Xmatch& x, std::span<const std::string_view> rows,
                   std::span<const std::int64_t> tile_ids, std::span<const double> ra,
                   std::span<const double> dec) {
  XmatchState& s = *x.state;
  if (tile_ids.size() != ra.size() || ra.size() != dec.size() ||
      (s.options.keep_left_rows && rows.size() != ra.size()))
    throw Error(ErrorKind::internal, "left rows given in a batch of arrays of different sizes");
  target_files_of(tile_ids, ra, dec, s.radius_deg, s.ids, s.ends);
  std::size_t from = 0;
  for (std::size_t k = 0; k < ra.size(); ++k) {
    const std::span<const std::int64_t> ids(s.ids.data() + from, s.ends[k] - from);
    from = s.ends[k];
    if (keep_left_row(s, rows.empty() ? std::string_view{} : rows[k], tile_ids[k]))
      file_requests(s, ids, ra[k], dec[k]);
  }
}

std::vector<tiles::TileRange> xmatch_tiles(const Xmatch& x) {
  const std::vector<std::uint64_t>& asked = x.state->asked;
  std::vector<tiles::TileRange> out;
  for (std::size_t w = 0; w < asked.size(); ++w) {
    for (std::uint64_t bits = asked[w]; bits != 0; bits &= bits - 1) {
      const auto id =
          static_cast<std::int64_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      if (!out.empty() && out.back().end == id) {
        ++out.back().end;
      } else {
        out.push_back(tiles::TileRange{id, id + 1, false});
      }
    }
  }
  return out;
}

namespace {

// Bytes a thread matching store files holds: a store file and its matches.
constexpr std::size_t PER_THREAD = std::size_t{4} << 20;

// The threads that match store files: no more than the budget feeds, out
// of the quarter of the budget left for them.
unsigned match_jobs(const XmatchOptions& o) {
  return static_cast<unsigned>(
      std::min<std::size_t>(o.jobs, std::max<std::size_t>(1, o.memory_bytes / 4 / PER_THREAD)));
}

}  // namespace

void match_store(Xmatch& x, const ReadStoreFile& read) {
  XmatchState& s = *x.state;
  const unsigned jobs = match_jobs(s.options);
  // Mapped store files kept: the share of the budget for store files, less
  // the threads' buffers and some room for the program itself (its code and
  // libraries, outside every share).
  constexpr std::size_t PROGRAM = std::size_t{16} << 20;
  const std::size_t share = s.options.memory_bytes / (s.options.keep_left_rows ? 4 : 3);
  const std::size_t taken = jobs * PER_THREAD + PROGRAM;
  s.mapped_room = share > taken ? share - taken : 0;
  if (jobs <= 1) {
    match_requests(s, read, nullptr);
  } else {
    Workers w(s, read);
    try {
      for (unsigned t = 0; t < jobs; ++t) w.threads.emplace_back([&w] { w.run(); });
    } catch (const std::system_error&) {
      // As many threads as the system starts; none: this one matches.
    }
    std::exception_ptr error;
    try {
      match_requests(s, read, w.threads.empty() ? nullptr : &w);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(w.lock);
      w.closing = true;
      if (error) w.queue.clear();
    }
    w.changed.notify_all();
    for (std::thread& t : w.threads) t.join();
    if (error) std::rethrow_exception(error);
    if (w.error) std::rethrow_exception(w.error);
  }
  // The requests' list becomes the room of the candidates' sort.
  leave_to_room(s.requests);
  s.requests = sorter(s.options.temp_dir, "requests-done", 0);
}

namespace {

// The output, the left rows taken from NEXT_LEFT (true and the row, or
// false at the end).
template <class NextLeft>
XmatchCounts write_lines(XmatchState& s, std::string_view header, std::size_t store_columns,
                         NextLeft&& next_left, const WriteOutput& write) {
  constexpr std::size_t FLUSH_AT = std::size_t{1} << 20;
  std::string out(header);
  out.reserve(FLUSH_AT + (std::size_t{1} << 16));
  RecordMerge cm;
  start_merge(s.candidates, cm);
  SortKey ck;
  std::string_view row, store_row;
  bool more = next_record(cm, ck, store_row);
  try {
    for (std::uint64_t i = 0; next_left(row); ++i) {
      bool found = false;
      while (more && ck.k[0] == i) {
        if (!found || s.options.all) {
          xmatch::append_match(out, row, store_row,
                               std::bit_cast<double>(ck.k[1]) * ARCSEC_PER_DEGREE);
          ++s.counts.lines;
        }
        found = true;
        more = next_record(cm, ck, store_row);
      }
      if (found) {
        ++s.counts.matched;
      } else if (s.options.left) {
        xmatch::append_unmatched(out, row, store_columns);
        ++s.counts.lines;
      }
      if (out.size() >= FLUSH_AT) {
        write(out);
        out.clear();
      }
    }
  } catch (...) {
    end_merge(cm);
    throw;
  }
  end_merge(cm);
  write(out);
  return s.counts;
}

}  // namespace

XmatchCounts for_each_match(Xmatch& x, const FoundMatch& found) {
  XmatchState& s = *x.state;
  RecordMerge cm;
  start_merge(s.candidates, cm);
  SortKey ck;
  std::string_view store_row;
  try {
    bool any = false;
    std::uint64_t last = 0;
    while (next_record(cm, ck, store_row)) {
      const bool first = !any || ck.k[0] != last;
      if (first) ++s.counts.matched;
      if (first || s.options.all) {
        found(ck.k[0], store_row, std::bit_cast<double>(ck.k[1]) * ARCSEC_PER_DEGREE);
        ++s.counts.lines;
      }
      any = true;
      last = ck.k[0];
    }
  } catch (...) {
    end_merge(cm);
    throw;
  }
  end_merge(cm);
  return s.counts;
}

XmatchCounts write_xmatch(Xmatch& x, std::string_view header, std::size_t store_columns,
                          const WriteOutput& write) {
  XmatchState& s = *x.state;
  if (!s.options.keep_left_rows)
    throw Error(ErrorKind::internal,
                "write_xmatch without the left rows of a run that did not keep them");
  RecordMerge lm;
  start_merge(s.left_rows, lm);
  SortKey lk;
  try {
    const XmatchCounts c = write_lines(
        s, header, store_columns, [&](std::string_view& row) { return next_record(lm, lk, row); },
        write);
    end_merge(lm);
    return c;
  } catch (...) {
    end_merge(lm);
    throw;
  }
}

XmatchCounts write_xmatch(Xmatch& x, std::string_view header, std::size_t store_columns,
                          const ReadLeftRow& left, const WriteOutput& write) {
  XmatchState& s = *x.state;
  if (s.options.keep_left_rows) return write_xmatch(x, header, store_columns, write);
  std::uint64_t given = 0;
  const auto next = [&](std::string_view& row) {
    if (!left(row)) {
      if (given != s.counts.left_rows)
        throw Error(ErrorKind::data,
                    "the left catalogue changed while it was read: fewer rows the second time");
      return false;
    }
    if (++given > s.counts.left_rows)
      throw Error(ErrorKind::data,
                  "the left catalogue changed while it was read: more rows the second time");
    return true;
  };
  return write_lines(s, header, store_columns, next, write);
}

}  // namespace engine
