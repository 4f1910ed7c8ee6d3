// The partition driven by threads (molvard partition): one reader, threads
// splitting its blocks, spills beyond the budget, threads merging and
// writing ranges of files, then the finish.
#include "engine/partition.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/bytes.h"
#include "engine/checksum.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/runs.h"
#include "engine/store_files.h"
#include "file_moves.h"
#include "held_splits.h"
#include "os.h"
#include "staging.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// Removes a spilled run that has been merged; an io Error when it cannot be.
void remove_run(const std::string& path) {
  std::error_code e;
  fs::remove(path, e);
  if (e) throw_io("remove", path, e.value());
}

// Reads an input's header, keeping the bytes read after it.
struct OpenInput {
  std::unique_ptr<InputStream, void (*)(InputStream*)> stream{nullptr, nullptr};
  InputHeader header;
  Bytes rest;  // content read past the header
  bool at_end = false;
};

OpenInput open_with_header(const std::string& name) {
  OpenInput in;
  in.stream = open_input(name);
  Bytes buffer;
  in.header = read_input_header(*in.stream, name, buffer, in.at_end);
  in.rest.assign(buffer.begin() + static_cast<std::ptrdiff_t>(in.header.consumed), buffer.end());
  return in;
}

// Progress on standard error.
struct Progress {
  bool on = false;
  bool terminal = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last{};
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;

  void show(const char* stage, bool force = false) {
    if (!on) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last < std::chrono::milliseconds(500)) return;
    last = now;
    const double s = std::chrono::duration<double>(now - start).count();
    char text[160];
    std::snprintf(text, sizeof text, "molvard: partition: %llu rows, %.1f MB/s, %s%s",
                  static_cast<unsigned long long>(rows),
                  s > 0 ? static_cast<double>(bytes) / s / 1e6 : 0.0, stage,
                  terminal ? "\x1b[K\r" : "\n");
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  void done() {
    if (on && terminal) std::fputs("\n", stderr);
  }
};

// A block handed to a thread, and what comes back.
struct Job {
  std::uint64_t seq;
  std::uint32_t input;
  Bytes data;
  bool at_end;
  BlockSplit room;  // a split to fill, its buffers' room reused
};

struct Done {
  std::uint32_t input;
  BlockSplit split;
  Bytes data;                // the block's buffer, given back for the next read
  std::exception_ptr error;  // what the split threw, if anything
};

// The threads that split blocks, results taken back in block order.
class Splitters {
 public:
  // N threads, or as many as the system starts (none: the caller splits).
  Splitters(unsigned n, const SplitSpec& spec) : spec_(spec) {
    // Room first: a thread started is never left behind by a failed growth.
    threads_.reserve(n);
    try {
      for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  ~Splitters() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  bool threaded() const { return !threads_.empty(); }
  std::size_t in_flight() {
    std::lock_guard<std::mutex> l(m_);
    return jobs_.size() + busy_ + done_.size();
  }
  void submit(Job job) {
    {
      std::lock_guard<std::mutex> l(m_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  // The next result in block order; waits for it.
  Done take(std::uint64_t seq) {
    std::unique_lock<std::mutex> l(m_);
    done_cv_.wait(l, [&] { return done_.count(seq) != 0 || lost_; });
    if (done_.count(seq) == 0) std::rethrow_exception(lost_);
    Done d = std::move(done_[seq]);
    done_.erase(seq);
    if (d.error) std::rethrow_exception(d.error);
    return d;
  }
  bool ready(std::uint64_t seq) {
    std::lock_guard<std::mutex> l(m_);
    return done_.count(seq) != 0 || lost_;
  }

 private:
  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
      }
      Done d{job.input, {}, {}, {}};
      try {
        d.split = std::move(job.room);
        split_block(job.data, job.at_end, spec_, d.split);
        d.data = std::move(job.data);
      } catch (...) {
        // Out of memory most likely: given to the reader of this block.
        d.error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> l(m_);
        try {
          done_[job.seq] = std::move(d);
        } catch (...) {
          // No memory for the result's place: the reader waiting for it is
          // given the error instead (an exception must not end a thread).
          if (!lost_) lost_ = std::current_exception();
        }
        --busy_;
      }
      done_cv_.notify_all();
    }
  }

  SplitSpec spec_;
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable cv_, done_cv_;
  std::deque<Job> jobs_;
  std::map<std::uint64_t, Done> done_;
  std::exception_ptr lost_;  // a result that could not be kept
  std::size_t busy_ = 0;
  bool stop_ = false;
};

// The run: split every input's blocks, spilling beyond the budget, then
// write each file once into the staging directory.
class Splitter {
 public:
  Splitter(const PartitionOptions& o, const Plan& plan, const std::string& staging,
           Progress& progress)
      : options_(o), plan_(plan), staging_(staging), progress_(progress) {
    const SplitSizes sizes =
        split_sizes(o.memory_mib * MIB,
                    o.jobs != 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency()));
    jobs_ = sizes.threads;
    block_ = sizes.block;
    hold_ = sizes.hold;
    merge_memory_ = sizes.merge;
    held_.set_limits(hold_, 2 * static_cast<std::size_t>(jobs_) + 4);
    rows_in_.assign(o.inputs.size(), 0);
  }

  // Splits all inputs. OPENED: the first input, already past its header.
  void split_all(OpenInput first) {
    Splitters pool(jobs_ > 1 ? jobs_ : 0, plan_.spec);
    for (std::uint32_t i = 0; i < options_.inputs.size(); ++i) {
      OpenInput in = i == 0 ? std::move(first) : open_with_header(options_.inputs[i]);
      if (i > 0)
        check_same_header(first_header_, options_.inputs[0], in.header, options_.inputs[i]);
      if (i == 0) first_header_ = in.header;
      read_blocks(pool, i, in);
      const InputRecord& known = plan_.identity.inputs[i];
      InputRecord now{known.name, input_raw_size(*in.stream), input_raw_checksum(*in.stream), 0};
      if (!known.checksum.empty() && (now.size != known.size || now.checksum != known.checksum)) {
        throw Error(ErrorKind::data, known.name + ": the file changed while it was read");
      }
      read_identity_.push_back(now);
      line_base_.clear();
    }
    while (taken_ < seq_) take(pool);
  }

  // Writes the files of the store into DIR.
  void write_files(const std::string& dir, const std::string& header) {
    progress_.show("writing files", true);
    spare_data_ = {};
    const std::size_t inputs = options_.inputs.size();
    std::vector<std::unique_ptr<FileTarget>> targets;
    if (runs_.empty()) {
      // Everything in memory: threads write files of separate id ranges.
      const std::vector<RunBlock> blocks = held_.blocks();
      const std::vector<std::uint32_t> cut = id_cuts(std::max(1u, jobs_));
      const unsigned n = static_cast<unsigned>(cut.size() - 1);
      for (unsigned k = 0; k < n; ++k) targets.push_back(target(dir, header, cut[k]));
      on_threads(n, [&](unsigned k) {
        write_blocks(blocks, cut[k], cut[k + 1], *targets[k]);
        end_positions_part(*targets[k]);
      });
    } else {
      spill();
      // The held blocks' memory goes to the merge.
      held_.drop_spares();
      os::return_free_memory();
      // More runs than are merged at once are merged into fewer first, in
      // rounds; the groups of a round on the threads, each into its own
      // file, sharing the merge's memory.
      for (std::size_t level = 0; runs_.size() > MERGE_FAN_IN; ++level) {
        const std::vector<MergeGroup> groups = merge_groups(runs_, [&](std::size_t g) {
          std::string out = staging_ + "/runs/merge-";
          out += std::to_string(level);
          out += '-';
          out += std::to_string(g);
          return out;
        });
        std::vector<RunStarts> next_starts(groups.size());
        const unsigned n =
            static_cast<unsigned>(std::min<std::size_t>(std::max(1u, jobs_), groups.size()));
        std::atomic<std::size_t> taken{0};
        on_threads(n, [&](unsigned) {
          for (std::size_t g; (g = taken++) < groups.size();) {
            const MergeGroup& group = groups[g];
            merge_run_files(group.runs, group.out, merge_memory_ / n / (group.runs.size() + 1),
                            &next_starts[g]);
            for (const std::string& r : group.runs) remove_run(r);
          }
        });
        runs_.clear();
        for (const MergeGroup& g : groups) runs_.push_back(g.out);
        run_starts_ = std::move(next_starts);
      }
      // Threads write the files of separate ranges of rings, each
      // reading its part of every run.
      const std::vector<std::size_t> cut = run_cuts(merge_threads());
      const unsigned n = static_cast<unsigned>(cut.size() - 1);
      for (unsigned k = 0; k < n; ++k) targets.push_back(target(dir, header, run_cut(cut[k])));
      const std::size_t buffer =
          std::max<std::size_t>(merge_memory_ / (runs_.size() * n), 64 * 1024);
      on_threads(n, [&](unsigned k) {
        merge_runs_in_cuts(runs_, run_starts_, cut[k], cut[k + 1], *targets[k], buffer, true);
        end_positions_part(*targets[k]);
      });
      for (const std::string& r : runs_) remove_run(r);
    }
    rows_per_group_.assign(GROUP_COUNT, 0);
    rows_out_.assign(inputs, 0);
    for (const auto& t : targets) {
      for (std::size_t k = 0; k < t->rows.rows.size(); ++k)
        rows_per_group_[t->rows.first + k] += t->rows.rows[k];
      for (std::size_t i = 0; i < inputs; ++i) rows_out_[i] += t->input_rows[i];
    }
  }

  const std::vector<std::uint64_t>& rows_in() const { return rows_in_; }
  const std::vector<std::uint64_t>& rows_out() const { return rows_out_; }
  const std::vector<std::uint64_t>& rows_per_group() const { return rows_per_group_; }
  const std::vector<InputRecord>& read_identity() const { return read_identity_; }
  std::uint64_t rejected() const { return rejected_; }
  std::uint64_t blank_lines() const { return blank_lines_; }
  std::uint64_t not_a_number() const { return not_a_number_; }

 private:
  // A writer of the files from FIRST_ID on, into DIR, with its part of the
  // position index.
  std::unique_ptr<FileTarget> target(const std::string& dir, const std::string& header,
                                     std::uint32_t first_id) const {
    auto t = make_file_target(dir, header, options_.inputs.size());
    add_positions_part(*t, staging_ + "/runs", first_id, plan_.spec.ra, plan_.spec.dec);
    return t;
  }

  // Runs F(k) for k in [0, N) on N threads (on this one when N is 1);
  // the first error is thrown when all are done.
  template <class F>
  static void on_threads(unsigned n, F f) {
    if (n == 1) {
      f(0u);
      return;
    }
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(n);
    const auto part = [&](unsigned k) {
      try {
        f(k);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    };
    for (unsigned k = 0; k < n; ++k) {
      try {
        threads.emplace_back(part, k);
      } catch (const std::system_error&) {
        part(k);  // no thread to be had: this one does the part
      }
    }
    for (std::thread& t : threads) t.join();
    for (std::exception_ptr& e : errors)
      if (e) std::rethrow_exception(e);
  }

  // Threads for the merge: the jobs, as long as each has its own reader of
  // every run without many descriptors open.
  unsigned merge_threads() const {
    constexpr std::size_t MOST_READERS = 256;
    const std::size_t most =
        std::max<std::size_t>(1, MOST_READERS / std::max<std::size_t>(1, runs_.size()));
    return static_cast<unsigned>(std::min<std::size_t>(std::max(1u, jobs_), most));
  }

  // Cuts (run_cut numbers) of the runs into at most N ranges of rings
  // of about equal bytes.
  std::vector<std::size_t> run_cuts(unsigned n) const {
    std::vector<std::uint64_t> bytes(RUN_CUTS, 0);
    for (const RunStarts& s : run_starts_)
      for (std::size_t k = 0; k < RUN_CUTS; ++k) bytes[k] += s[k + 1] - s[k];
    return band_cuts(bytes, n);
  }

  // Cuts of the id space into at most N ranges of about equal bytes, at
  // rings.
  std::vector<std::uint32_t> id_cuts(unsigned n) const {
    std::vector<std::uint64_t> bytes(RUN_CUTS, 0);
    for (const RunBlock& b : held_.blocks()) {
      for (const Group& g : b.split->groups) {
        bytes[run_cut_of(g.id)] += g.size + 4096;  // a file's cost too
      }
    }
    std::vector<std::uint32_t> cut;
    for (const std::size_t k : band_cuts(bytes, n)) cut.push_back(run_cut(k));
    return cut;
  }

  void read_blocks(Splitters& pool, std::uint32_t input, OpenInput& in) {
    Bytes carry = std::move(in.rest);
    bool at_end = in.at_end;
    line_base_.push_back(in.header.lines);
    for (;;) {
      // A block: what was carried, then reads up to the block size.
      Bytes data = take_spare(spare_data_);
      std::size_t have = carry.size();
      data.resize(std::max(block_, have + block_ / 4));
      if (have > 0) std::memcpy(data.data(), carry.data(), have);
      carry.clear();
      while (!at_end && have < data.size()) {
        const std::size_t got = read_input(*in.stream, {data.data() + have, data.size() - have});
        if (got == 0) at_end = true;
        have += got;
        progress_.bytes += got;
      }
      std::size_t used = 0;
      switch (cut_block({data.data(), have}, at_end, block_, used)) {
        case BlockCut::last:
          data.resize(have);
          if (have > 0) submit(pool, input, std::move(data), true);
          // Every block of this input back before the next input's lines.
          while (taken_ < seq_) take(pool);
          return;
        case BlockCut::too_long:
          throw Error(ErrorKind::data, options_.inputs[input] + ":" +
                                           std::to_string(row_line(pool)) + ": " + too_long_text());
        case BlockCut::more:
          // A long row: the block grows, up to the limit.
          data.resize(have);
          carry.swap(data);
          give_spare(spare_data_, std::move(data));
          continue;
        case BlockCut::block:
          break;
      }
      carry.assign(data.begin() + static_cast<std::ptrdiff_t>(used),
                   data.begin() + static_cast<std::ptrdiff_t>(have));
      data.resize(used);
      submit(pool, input, std::move(data), false);
    }
  }

  // The line (from 1) where the next unsplit row of INPUT starts, as far as
  // the blocks taken back tell: for messages about a row too long.
  std::uint64_t row_line(Splitters& pool) {
    // Every block submitted is taken back first, so that its lines count.
    while (taken_ < seq_) take(pool);
    return line_base_.back() + 1;
  }

  void submit(Splitters& pool, std::uint32_t input, Bytes data, bool at_end) {
    if (!pool.threaded()) {
      Done d{input, {}, {}, {}};
      d.split = held_.take_spare();
      split_block(data, at_end, plan_.spec, d.split);
      d.data = std::move(data);
      consume(std::move(d));
      ++seq_;
      ++taken_;
      return;
    }
    pool.submit(Job{seq_++, input, std::move(data), at_end, held_.take_spare()});
    // No more than two blocks a thread ahead: the memory budget.
    while (seq_ - taken_ > 2 * static_cast<std::uint64_t>(jobs_)) take(pool);
    while (taken_ < seq_ && pool.ready(taken_)) take(pool);
  }

  void take(Splitters& pool) {
    consume(pool.take(taken_));
    ++taken_;
  }

  // Buffers are reused, not given back to the system and faulted in again.
  static Bytes take_spare(std::vector<Bytes>& spares) {
    if (spares.empty()) return Bytes();
    Bytes b = std::move(spares.back());
    spares.pop_back();
    b.clear();
    return b;
  }
  void give_spare(std::vector<Bytes>& spares, Bytes b) {
    if (b.capacity() > 0 && spares.size() < 2 * static_cast<std::size_t>(jobs_) + 4)
      spares.push_back(std::move(b));
  }

  void consume(Done d) {
    give_spare(spare_data_, std::move(d.data));
    BlockSplit& s = d.split;
    std::uint64_t& base = line_base_.back();
    if (s.faulty) {
      throw Error(ErrorKind::data, options_.inputs[d.input] + ":" +
                                       std::to_string(base + s.fault_line + 1) + ": " + s.fault);
    }
    base += s.line_ends;
    rows_in_[d.input] += s.rows;
    rejected_ += s.rejected;
    blank_lines_ += s.blank_lines;
    not_a_number_ += s.not_a_number;
    progress_.rows += s.rows;
    progress_.show("splitting");
    if (held_.hold(d.input, std::move(s))) spill();
  }

  void spill() {
    if (held_.empty()) return;
    const std::string path = staging_ + "/runs/run-" + std::to_string(runs_.size());
    run_starts_.emplace_back();
    held_.spill(path, &run_starts_.back());
    runs_.push_back(path);
  }

  const PartitionOptions& options_;
  const Plan& plan_;
  std::string staging_;
  Progress& progress_;
  unsigned jobs_;
  std::size_t block_, hold_, merge_memory_;
  std::uint64_t seq_ = 0, taken_ = 0;
  std::vector<std::uint64_t> line_base_;
  InputHeader first_header_;
  HeldSplits held_;
  std::vector<Bytes> spare_data_;
  std::vector<std::string> runs_;
  std::vector<RunStarts> run_starts_;  // where each run's rings begin
  std::vector<std::uint64_t> rows_in_, rows_out_, rows_per_group_;
  std::vector<InputRecord> read_identity_;
  std::uint64_t rejected_ = 0;
  std::uint64_t blank_lines_ = 0;
  std::uint64_t not_a_number_ = 0;
};

// Standard input's identity, read through to its end once for it alone:
// from FIRST, already past its header, when standard input is the first
// input, else opened here (nothing of it read yet).
InputRecord stdin_identity(const PartitionOptions& o, OpenInput& first) {
  std::unique_ptr<InputStream, void (*)(InputStream*)> opened{nullptr, nullptr};
  InputStream* in = first.stream.get();
  if (o.inputs[0] != "-") {
    opened = open_input("-");
    in = opened.get();
  }
  Bytes buffer(MIB);
  while (read_input(*in, buffer) > 0) {
  }
  return InputRecord{"-", input_raw_size(*in), input_raw_checksum(*in), 0};
}

// The plan's identity with standard input's read in (see stdin_identity).
Manifest with_stdin_identity(const PartitionOptions& o, const Manifest& m, OpenInput& first) {
  Manifest now = m;
  for (InputRecord& r : now.inputs)
    if (r.name == "-") r = stdin_identity(o, first);
  return now;
}

}  // namespace

PartitionResult partition(const PartitionOptions& o) {
  if (o.memory_mib < MIN_MEMORY_MIB) {
    throw Error(ErrorKind::usage, "--memory " + std::to_string(o.memory_mib) + ": give at least " +
                                      std::to_string(MIN_MEMORY_MIB) + " MiB");
  }
  // The inputs' checksums are needed first only to compare with a store
  // there (a finished or staged run); a new run takes them as it reads.
  const StoreState state = store_state(o.store);
  Plan plan = plan_partition(o, state == StoreState::finished ||
                                    (state == StoreState::part_built && staging_finished(o.store)));
  Manifest& m = plan.identity;

  // The first input's header decides the columns (standard input's too:
  // it is read here and its rows follow from what was kept).
  OpenInput first = open_with_header(o.inputs[0]);
  plan.spec = choose_store_columns(first.header, o, m);
  check_type_overrides(o.types, m.columns);

  const std::string& root = o.store;
  const bool has_stdin = std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
  PartitionResult result;
  std::function<Manifest()> read_stdin;
  if (has_stdin) read_stdin = [&] { return with_stdin_identity(o, m, first); };
  const RunBeginning begins = begin_run(root, state, m, read_stdin);
  switch (begins.how) {
    case RunBegins::unchanged:
      result.unchanged = true;
      result.manifest = begins.manifest;
      return result;
    case RunBegins::finished:
      result.manifest = begins.manifest;
      return result;
    case RunBegins::resumable:  // split again from the start: rolled back below
    case RunBegins::fresh:
      break;
  }

  const bool created = begins.absent;
  if (created) make_directories(root);
  try {
    // What a run stopped before its files were staged left (what it
    // spilled is not kept), or one killed before it wrote its identity.
    roll_back(root, false);
    write_file_atomically(run_path(root), manifest_json(m));
    const std::string staging = staging_dir(root);
    make_directories(staging + "/runs");

    Progress progress;
    progress.terminal = os::stderr_is_terminal();
    progress.on = o.progress || progress.terminal;
    Splitter s(o, plan, staging, progress);
    s.split_all(std::move(first));
    s.write_files(staging, m.header + "\n");
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
      m.inputs[i].size = s.read_identity()[i].size;
      m.inputs[i].checksum = s.read_identity()[i].checksum;
    }
    m.blank_lines = s.blank_lines();
    result.outside_not_a_number = s.not_a_number();
    result.counted = true;
    finish_store(
        root, m, s.rows_in(), s.rows_out(), s.rows_per_group(),
        [&](const char* stage) { progress.show(stage, true); }, o.types);
    progress.done();
  } catch (...) {
    roll_back(root, created);
    throw;
  }
  result.manifest = m;
  return result;
}

}  // namespace engine
