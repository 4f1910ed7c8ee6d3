// The partition driven as tasks (partition_files: Dask workers, any
// process that sees the store): open, split a block, merge rounds, write a
// range of files, finish; each stage safe to run again.
#include "engine/assemble.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "engine/bytes.h"
#include "engine/checksum.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/runs.h"
#include "engine/store_files.h"
#include "file_moves.h"
#include "held_splits.h"
#include "os.h"
#include "positions_parts.h"
#include "staging.h"
#include "tiles/store.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

std::string runs_dir(const std::string& root) { return staging_dir(root) + "/runs"; }
std::string plan_path(const std::string& root) { return runs_dir(root) + "/plan.txt"; }
std::string block_path(const std::string& root, std::size_t k) {
  return runs_dir(root) + "/block-" + std::to_string(k);
}
std::string merge_path(const std::string& root, std::size_t level, std::size_t k) {
  return runs_dir(root) + "/merge-" + std::to_string(level) + "-" + std::to_string(k);
}

// The mark of a write of [first_id, end_id) that gives back what it reads.
constexpr std::string_view GIVEN_BACK = "given-back-";
std::string given_back_path(const std::string& root, std::uint32_t first_id, std::uint32_t end_id) {
  return runs_dir(root) + "/" + std::string(GIVEN_BACK) + std::to_string(first_id) + "-" +
         std::to_string(end_id);
}

bool exists(const std::string& path) {
  std::error_code e;
  return fs::exists(path, e);
}

std::string plan_text(const BlockPlan& plan) {
  std::string t = manifest_json(plan.identity);
  t += "\nspec " + std::to_string(plan.spec.fields) + " " + std::to_string(plan.spec.ra) + " " +
       std::to_string(plan.spec.dec) + " " + (plan.spec.keep_going ? "1" : "0") + "\n";
  for (const BlockRange& b : plan.blocks) {
    t += std::to_string(b.input) + " " + std::to_string(b.begin) + " " + std::to_string(b.end) +
         " " + (b.last ? "1" : "0") + " " + (b.gzip ? "1" : "0") + "\n";
  }
  return t;
}

// The text of a file of the run, empty when there is none.
std::string read_text(const std::string& path) {
  std::string text;
  read_whole_file(path, text);
  return text;
}

// Where the rings of a run file begin, kept beside it so that the
// tasks writing separate ranges of files read only their own part of it.
std::string starts_path(const std::string& run) { return run + ".starts"; }

// Kept before the run is moved into place, so that a run under its final
// name has its own starts, or none (a merged run whose starts were not
// kept): read_starts tells which.
void write_starts(const std::string& run, const RunStarts& starts) {
  write_text_atomically(starts_path(run), std::string(reinterpret_cast<const char*>(starts.data()),
                                                      starts.size() * sizeof(std::uint64_t)));
}

// The starts kept for RUN, or none (empty) when there are none or they do
// not describe the run as it is: then the run is read from its start.
RunStarts read_starts(const std::string& run) {
  const std::string text = read_text(starts_path(run));
  RunStarts s;
  if (text.size() != (RUN_CUTS + 1) * sizeof(std::uint64_t)) return s;
  s.resize(RUN_CUTS + 1);
  std::memcpy(s.data(), text.data(), text.size());
  std::error_code e;
  const std::uintmax_t size = fs::file_size(run, e);
  if (e || s.back() != size || !std::is_sorted(s.begin(), s.end())) s.clear();
  return s;
}

// Starts a run from nothing: the run's identity, the temporary area, the
// plan.
void start_fresh(const std::string& root, const BlockPlan& plan) {
  roll_back(root, false);
  write_file_atomically(run_path(root), manifest_json(plan.identity));
  make_directories(runs_dir(root));
  write_text_atomically(plan_path(root), plan_text(plan));
}

// The bytes of a block, read in pieces.
struct BlockSource {
  std::unique_ptr<InputStream, void (*)(InputStream*)> gzip{nullptr, nullptr};
  std::ifstream plain;
  std::uint64_t left = 0;
  std::string name;

  std::size_t read(char* to, std::size_t n) {
    if (gzip) return read_input(*gzip, {to, n});
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
    if (want == 0) return 0;
    plain.read(to, static_cast<std::streamsize>(want));
    const std::size_t got = static_cast<std::size_t>(plain.gcount());
    if (got == 0) {
      throw Error(ErrorKind::data,
                  name + ": the file is shorter than when it was planned; it changed meanwhile");
    }
    left -= got;
    return got;
  }
};

void open_source(BlockSource& s, const std::string& name, const BlockRange& b) {
  s.name = name;
  if (b.gzip) {
    s.gzip = open_input(name);
    // Past the comments and the header.
    Bytes skip(64 * 1024);
    std::uint64_t left = b.begin;
    while (left > 0) {
      const std::size_t got =
          read_input(*s.gzip, {skip.data(), std::min<std::uint64_t>(left, skip.size())});
      if (got == 0) throw Error(ErrorKind::data, name + ": the file changed since it was planned");
      left -= got;
    }
    return;
  }
  s.plain.open(name, std::ios::binary);
  if (!s.plain) throw_io("open", name, errno);
  s.plain.seekg(static_cast<std::streamoff>(b.begin));
  if (!s.plain) throw_io("read", name, errno);
  s.left = b.end - b.begin;
}

// "rows rejected line_ends blank_lines", then "slot:bytes" for the rows of
// the store that have bytes.
std::string record_text(const BlockRecord& r) {
  std::string t = std::to_string(r.rows) + " " + std::to_string(r.rejected) + " " +
                  std::to_string(r.line_ends) + " " + std::to_string(r.blank_lines) + "\n";
  for (std::size_t i = 0; i < r.row_bytes.size(); ++i)
    if (r.row_bytes[i] != 0) t += std::to_string(i) + ":" + std::to_string(r.row_bytes[i]) + " ";
  return t + "\n";
}

void remove_quietly(const std::string& path) {
  std::error_code e;
  fs::remove(path, e);
}

}  // namespace

AssemblyStart open_assembly(const std::string& root, const BlockPlan& plan) {
  AssemblyStart start;
  const RunBeginning begins = begin_run(root, store_state(root), plan.identity, {});
  switch (begins.how) {
    case RunBegins::unchanged:
    case RunBegins::finished:
      start.finished = true;
      start.manifest = begins.manifest;
      return start;
    case RunBegins::resumable:
      // The same plan: the blocks split so far are kept.
      if (read_text(plan_path(root)) != plan_text(plan)) start_fresh(root, plan);
      return start;
    case RunBegins::fresh:
      break;
  }
  if (begins.absent) {
    make_directories(root);
    start.created = true;
  }
  try {
    start_fresh(root, plan);
  } catch (...) {
    roll_back(root, start.created);
    throw;
  }
  return start;
}

// Buffers a thread keeps from one block to the next: a worker splits block
// after block, and memory taken afresh for each is slow to fault in again
// (and is given back at once where the allocator is set to trim eagerly).
// What is kept is at most about a block's splits and two pieces.
struct SplitBuffers {
  HeldSplits held;
  Bytes data, carry;
};

BlockRecord split_block_run(const std::string& root, std::size_t k, const std::string& name,
                            const BlockRange& b, const SplitSpec& spec, std::size_t memory_mib) {
  const std::size_t budget = std::max(memory_mib, MIN_MEMORY_MIB) * MIB;
  const SplitSizes sizes = split_sizes(budget, 1);
  const std::size_t chunk = sizes.block;
  const std::size_t hold = sizes.hold;
  const std::string out = block_path(root, k);

  thread_local SplitBuffers kept;
  BlockSource source;
  open_source(source, name, b);
  BlockRecord record;
  record.row_bytes.assign(RUN_CUTS, 0);
  HeldSplits& held = kept.held;
  // What a task before left held (it stopped on an error) is let go; a
  // piece's splits are few, and all of them are kept as spares.
  held.release();
  held.set_limits(hold, std::size_t{1} << 10);
  std::vector<std::string> spills;
  auto remove_spills = [&] {
    for (const std::string& s : spills) remove_quietly(s);
  };
  auto release_held = [&] { held.release(); };
  auto spill = [&] {
    spills.push_back(temporary_beside(out));
    held.spill(spills.back());
  };
  // Splits DATA; false when a malformed row stops the block.
  auto split = [&](std::span<const char> data, bool at_end) {
    BlockSplit s = held.take_spare();
    split_block(data, at_end, spec, s);
    if (s.faulty) {
      record.faulty = true;
      record.fault_line = record.line_ends + s.fault_line;
      record.fault = s.fault;
      return false;
    }
    record.line_ends += s.line_ends;
    for (const Group& g : s.groups) record.row_bytes[run_cut_of(g.id)] += g.size;
    record.rows += s.rows;
    record.rejected += s.rejected;
    record.blank_lines += s.blank_lines;
    if (held.hold(b.input, std::move(s))) spill();
    return true;
  };

  try {
    Bytes& data = kept.data;
    Bytes& carry = kept.carry;
    carry.clear();
    bool at_end = false;
    for (;;) {
      // The bytes carried over, then as many more as a piece.
      std::swap(data, carry);
      carry.clear();
      std::size_t have = data.size();
      data.resize(std::max(chunk, have + chunk / 4));
      while (!at_end && have < data.size()) {
        const std::size_t got = source.read(data.data() + have, data.size() - have);
        if (got == 0) at_end = true;
        have += got;
      }
      std::size_t used = 0;
      const BlockCut cut = cut_block({data.data(), have}, at_end, chunk, used);
      if (cut == BlockCut::last) {
        data.resize(have);
        if (have > 0 && !split(data, b.last)) {
          release_held();
          remove_spills();
          return record;
        }
        break;
      }
      if (cut == BlockCut::too_long) {
        record.faulty = true;
        record.fault_line = record.line_ends;
        record.fault = too_long_text();
        release_held();
        remove_spills();
        return record;
      }
      if (cut == BlockCut::more) {
        data.resize(have);
        std::swap(data, carry);
        continue;
      }
      carry.assign(data.begin() + static_cast<std::ptrdiff_t>(used),
                   data.begin() + static_cast<std::ptrdiff_t>(have));
      if (!split({data.data(), used}, false)) {
        release_held();
        remove_spills();
        return record;
      }
    }
    const std::string tmp = temporary_beside(out);
    RunStarts starts;
    if (spills.empty()) {
      // The run's file is written even with no split held (a piece with
      // no row).
      write_run(tmp, held.blocks(), &starts);
    } else {
      if (!held.empty()) spill();
      merge_run_files(spills, tmp, std::max<std::size_t>(budget / (spills.size() + 1), 65536),
                      &starts);
      remove_spills();
    }
    release_held();
    // Its starts, the run, then its record: a block with a record is done.
    write_starts(out, starts);
    rename_or_throw(tmp, out);
    write_text_atomically(out + ".rows", record_text(record));
  } catch (...) {
    release_held();
    remove_spills();
    throw;
  }
  return record;
}

bool block_done(const std::string& root, std::size_t k, BlockRecord& out) {
  const std::string text = read_text(block_path(root, k) + ".rows");
  if (text.empty()) return false;
  std::istringstream s(text);
  BlockRecord r;
  std::string counts;
  std::getline(s, counts);
  std::istringstream first(counts);
  if (!(first >> r.rows >> r.rejected >> r.line_ends >> r.blank_lines)) return false;
  r.row_bytes.assign(RUN_CUTS, 0);
  std::size_t slot = 0;
  char colon = 0;
  std::uint64_t bytes = 0;
  while (s >> slot >> colon >> bytes)
    if (colon == ':' && slot < RUN_CUTS) r.row_bytes[slot] = bytes;
  out = r;
  return true;
}

namespace {

std::vector<BlockRecord> all_records(const std::string& root, const BlockPlan& plan) {
  std::vector<BlockRecord> records(plan.blocks.size());
  for (std::size_t k = 0; k < plan.blocks.size(); ++k) {
    if (!block_done(root, k, records[k])) {
      throw Error(ErrorKind::store, quoted(root) + ": block " + std::to_string(k) + " of " +
                                        plan.identity.inputs[plan.blocks[k].input].name +
                                        " is not split yet; split every block first");
    }
  }
  return records;
}

}  // namespace

std::vector<std::vector<MergeGroup>> merge_rounds(const std::string& root, const BlockPlan& plan) {
  all_records(root, plan);
  std::vector<std::vector<MergeGroup>> rounds;
  std::vector<std::string> level;
  for (std::size_t k = 0; k < plan.blocks.size(); ++k) level.push_back(block_path(root, k));
  for (std::size_t depth = 1; level.size() > MERGE_FAN_IN; ++depth) {
    const std::vector<MergeGroup>& round = rounds.emplace_back(
        merge_groups(level, [&](std::size_t g) { return merge_path(root, depth, g); }));
    level.clear();
    for (const MergeGroup& g : round) level.push_back(g.out);
  }
  return rounds;
}

void merge_run_group(const MergeGroup& g, std::size_t memory_mib) {
  const std::size_t budget = std::max(memory_mib, MIN_MEMORY_MIB) * MIB;
  if (!exists(g.out)) {
    const std::string tmp = temporary_beside(g.out);
    RunStarts starts;
    merge_run_files(g.runs, tmp, std::max<std::size_t>(budget / (g.runs.size() + 1), 65536),
                    &starts);
    write_starts(g.out, starts);
    rename_or_throw(tmp, g.out);
  }
  for (const std::string& r : g.runs) {
    remove_quietly(r);
    remove_quietly(starts_path(r));
  }
}

void clear_stopped_writes(const std::string& root) {
  const std::string staging = staging_dir(root);
  std::error_code e;
  std::vector<fs::path> leftovers;
  for (const fs::directory_entry& d : fs::directory_iterator(staging, e))
    if (d.path().filename() != "runs") leftovers.push_back(d.path());
  // The position index's parts, which the writes make again too.
  for (const fs::directory_entry& d : fs::directory_iterator(runs_dir(root), e))
    if (is_positions_part(d.path().filename().string())) leftovers.push_back(d.path());
  for (const fs::path& p : leftovers) fs::remove_all(p, e);
}

std::vector<std::string> merge_block_runs(const std::string& root, const BlockPlan& plan,
                                          std::size_t memory_mib) {
  const std::vector<std::vector<MergeGroup>> rounds = merge_rounds(root, plan);
  std::vector<std::string> left;
  for (std::size_t k = 0; k < plan.blocks.size(); ++k) left.push_back(block_path(root, k));
  for (const std::vector<MergeGroup>& round : rounds) {
    left.clear();
    for (const MergeGroup& g : round) {
      merge_run_group(g, memory_mib);
      left.push_back(g.out);
    }
  }
  clear_stopped_writes(root);
  return left;
}

std::vector<std::uint32_t> file_cuts(const std::string& root, const BlockPlan& plan,
                                     std::size_t parts) {
  parts = std::max<std::size_t>(parts, 1);
  std::vector<std::uint64_t> bytes(RUN_CUTS, 0);
  for (const BlockRecord& r : all_records(root, plan)) {
    // A file's making costs about as much as some kB of its rows.
    for (std::size_t i = 0; i < RUN_CUTS; ++i)
      bytes[i] += r.row_bytes[i] == 0 ? 0 : r.row_bytes[i] + 4096;
  }
  std::vector<std::uint32_t> cut;
  for (const std::size_t k : band_cuts(bytes, parts)) cut.push_back(run_cut(k));
  cut.insert(cut.end() - 1, parts + 1 - cut.size(), cut[cut.size() - 2]);
  return cut;
}

FilesWritten write_files_between(const std::string& root, const std::string& header,
                                 std::size_t inputs, const std::vector<std::string>& runs,
                                 std::uint32_t first_id, std::uint32_t end_id,
                                 std::size_t memory_mib, bool give_back) {
  const std::size_t budget = std::max(memory_mib, MIN_MEMORY_MIB) * MIB;
  auto target = make_file_target(staging_dir(root), header + "\n", inputs);
  // The position columns as the run's identity records them.
  const Manifest identity = read_manifest_file(run_path(root));
  add_positions_part(*target, runs_dir(root), first_id, identity.ra_field, identity.dec_field);
  if (!runs.empty() && first_id < end_id) {
    std::vector<RunStarts> starts;
    for (const std::string& r : runs) starts.push_back(read_starts(r));
    // The mark goes first: a write killed after it gave back a byte leaves
    // it behind.
    if (give_back) write_text_atomically(given_back_path(root, first_id, end_id), "");
    merge_runs_between(runs, starts, first_id, end_id, *target,
                       std::max<std::size_t>(budget / (runs.size() + 1), 65536), give_back);
  }
  end_positions_part(*target);
  FilesWritten w;
  for (std::uint32_t id = first_id; id < end_id && id < GROUP_COUNT; ++id) {
    const std::uint64_t rows = target->rows.of(id);
    if (rows == 0) continue;
    w.ids.push_back(id);
    w.rows.push_back(rows);
  }
  w.input_rows = target->input_rows;
  return w;
}

bool runs_given_back(const std::string& root, std::uint32_t first_id, std::uint32_t end_id) {
  std::error_code e;
  for (const fs::directory_entry& d : fs::directory_iterator(runs_dir(root), e)) {
    const std::string name = d.path().filename().string();
    if (!name.starts_with(GIVEN_BACK) || name.find(".tmp-") != std::string::npos) continue;
    std::uint32_t first = 0, end = 0;
    char dash = 0;
    std::istringstream s(name.substr(GIVEN_BACK.size()));
    // A mark that does not read as a range could be any range.
    if (!(s >> first >> dash >> end) || dash != '-') return true;
    if (first < end_id && first_id < end) return true;
  }
  return false;
}

void forget_block_runs(const std::string& root) {
  std::error_code e;
  std::vector<fs::path> runs;
  for (const fs::directory_entry& d : fs::directory_iterator(runs_dir(root), e))
    if (d.path().filename() != "plan.txt") runs.push_back(d.path());
  for (const fs::path& p : runs) {
    fs::remove_all(p, e);
    if (e) throw Error(ErrorKind::io, "cannot remove " + quoted(p.string()) + ": " + e.message());
  }
}

Manifest finish_assembly(const std::string& root, const BlockPlan& plan,
                         const std::vector<FilesWritten>& written,
                         const std::function<void(const char*)>& stage) {
  const std::size_t inputs = plan.identity.inputs.size();
  std::vector<std::uint64_t> rows_in(inputs, 0);
  const std::vector<BlockRecord> records = all_records(root, plan);
  for (std::size_t k = 0; k < plan.blocks.size(); ++k)
    rows_in[plan.blocks[k].input] += records[k].rows;
  std::vector<std::uint64_t> rows_out(inputs, 0);
  std::vector<std::uint64_t> rows_per_group(GROUP_COUNT, 0);
  for (const FilesWritten& w : written) {
    for (std::size_t i = 0; i < w.ids.size() && i < w.rows.size(); ++i)
      if (w.ids[i] < GROUP_COUNT) rows_per_group[w.ids[i]] += w.rows[i];
    for (std::size_t i = 0; i < inputs && i < w.input_rows.size(); ++i)
      rows_out[i] += w.input_rows[i];
  }
  Manifest m = plan.identity;
  for (const BlockRecord& r : records) m.blank_lines += r.blank_lines;
  try {
    finish_store(root, m, rows_in, rows_out, rows_per_group, stage);
  } catch (const Error& error) {
    // Rows lost or doubled: nothing of this run can be trusted.
    if (error.kind == ErrorKind::io && store_state(root) == StoreState::part_built &&
        !staging_finished(root))
      roll_back(root, false);
    throw;
  }
  return m;
}

void abandon_assembly(const std::string& root, bool created) { roll_back(root, created); }

}  // namespace engine
