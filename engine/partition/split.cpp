// The split of a block of rows into the groups of their files.
#include "engine/split.h"

#include <algorithm>
#include <cstring>

#include "engine/columns.h"
#include "engine/csv.h"
#include "tiles/arrays.h"

namespace engine {

namespace {

// Ids have at most 20 bits: two stable passes of 10.
constexpr unsigned DIGIT_BITS = 10;
constexpr std::uint32_t DIGITS = 1u << DIGIT_BITS;
static_assert(GROUP_COUNT <= DIGITS * DIGITS);

// The tables of one split, kept by each thread from block to block: fresh
// ones would be faulted in again every time.
struct Scratch {
  std::vector<std::uint32_t> start, length, id, positioned, order, tmp, count;
  std::vector<double> ra, dec;
  std::vector<std::int64_t> tile;
};

// The row numbers 0 .. N-1 in increasing order of ID, rows of the same id
// in their order.
void sort_by_id(const std::vector<std::uint32_t>& id, std::vector<std::uint32_t>& order,
                std::vector<std::uint32_t>& tmp, std::vector<std::uint32_t>& count) {
  const std::size_t n = id.size();
  tmp.resize(n);
  order.resize(n);
  count.resize(DIGITS);
  for (unsigned pass = 0; pass < 2; ++pass) {
    const unsigned shift = pass * DIGIT_BITS;
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t i = 0; i < n; ++i) ++count[(id[i] >> shift) & (DIGITS - 1)];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : count) {
      const std::uint32_t k = c;
      c = sum;
      sum += k;
    }
    if (pass == 0) {
      for (std::uint32_t i = 0; i < n; ++i) tmp[count[id[i] & (DIGITS - 1)]++] = i;
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t i = tmp[j];
        order[count[id[i] >> shift]++] = i;
      }
    }
  }
}

}  // namespace

SplitSizes split_sizes(std::size_t budget, unsigned threads) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  SplitSizes s{};
  const std::size_t blocks = budget / (2 * 3 * MIB);
  s.threads = static_cast<unsigned>(
      std::min<std::size_t>(std::max(1u, threads), blocks > 5 ? (blocks - 3) / 2 : std::size_t{1}));
  const std::size_t in_flight = s.threads > 1 ? 2 * std::size_t{s.threads} + 1 : 1;
  s.block = std::clamp<std::size_t>(budget / (12 * in_flight), MIB, 8 * MIB);
  const std::size_t flight = (in_flight + 2) * s.block * 3;
  const std::size_t reserve = 16 * MIB + MAX_ROW_BYTES * 2 + 8 * MIB /* sorting tables */;
  s.hold = budget > flight + reserve ? budget - flight - reserve : budget / 8;
  s.merge = budget / 2;
  return s;
}

std::size_t memory_of(const BlockSplit& b) {
  return b.bytes.capacity() + b.groups.capacity() * sizeof(Group) + sizeof(BlockSplit);
}

BlockCut cut_block(std::span<const char> data, bool at_end, std::size_t block_bytes,
                   std::size_t& used) {
  used = data.size();
  if (at_end) return BlockCut::last;
  const char* const cut = last_row_start(data.data(), data.data() + data.size());
  if (cut == data.data()) {
    return data.size() > MAX_ROW_BYTES + block_bytes ? BlockCut::too_long : BlockCut::more;
  }
  used = static_cast<std::size_t>(cut - data.data());
  return BlockCut::block;
}

std::string too_long_text() {
  return "the row is longer than " + std::to_string(MAX_ROW_BYTES) +
         " bytes (the longest row taken; is a quote left open?)";
}

void split_block(std::span<const char> block, bool at_end, const SplitSpec& spec, BlockSplit& out) {
  const char* const data = block.data();
  const std::size_t size = block.size();
  // The buffers of OUT are kept for their room: a caller may reuse them.
  Bytes bytes = std::move(out.bytes);
  std::vector<Group> groups = std::move(out.groups);
  bytes.clear();
  groups.clear();
  out = BlockSplit();
  out.bytes = std::move(bytes);
  out.groups = std::move(groups);
  thread_local Scratch scratch;
  std::vector<std::uint32_t>& start = scratch.start;
  std::vector<std::uint32_t>& length = scratch.length;
  std::vector<std::uint32_t>& id = scratch.id;
  std::vector<double>& ra = scratch.ra;
  std::vector<double>& dec = scratch.dec;
  std::vector<std::uint32_t>& positioned = scratch.positioned;  // rows whose two numbers read
  start.clear();
  length.clear();
  id.clear();
  ra.clear();
  dec.clear();
  positioned.clear();

  const char* p = data;
  const char* const end = data + size;
  std::uint64_t line = 0;
  while (p < end) {
    const RowScan s = scan_row(p, end, at_end, spec.ra, spec.dec);
    if (is_blank_line(p, s, spec.fields)) {
      ++out.blank_lines;
      line += s.line_ends;
      p = s.next;
      continue;
    }
    std::string fault;
    bool stops = s.status == RowStatus::incomplete;
    if (s.status == RowStatus::incomplete) {
      // Only a block cut inside a row gets here.
      fault = "the block ends inside a row";
    } else if (s.status != RowStatus::ok) {
      fault = row_status_text(s.status);
    } else if (static_cast<std::size_t>(s.row_end - p) > MAX_ROW_BYTES) {
      // Too long stops the run, --keep-going or not, however long: the
      // rows after it cannot be trusted to start where they seem to.
      fault = too_long_text();
      stops = true;
    } else if (s.fields != spec.fields) {
      fault = std::to_string(s.fields) + (s.fields == 1 ? " field" : " fields") +
              " where the header has " + std::to_string(spec.fields);
    }
    std::uint32_t group = OUTSIDE_GROUP;
    if (!fault.empty()) {
      if (!spec.keep_going || stops) {
        out = BlockSplit();
        out.faulty = true;
        out.fault_line = line;
        out.fault = fault;
        return;
      }
      group = REJECTED_GROUP;
      ++out.rejected;
    } else {
      double r, d;
      if (read_degrees(s.a, r) && read_degrees(s.b, d)) {
        positioned.push_back(static_cast<std::uint32_t>(id.size()));
        ra.push_back(r);
        dec.push_back(d);
      } else {
        ++out.not_a_number;
      }
    }
    start.push_back(static_cast<std::uint32_t>(p - data));
    length.push_back(static_cast<std::uint32_t>(s.row_end - p));
    id.push_back(group);
    line += s.line_ends;
    p = s.next;
  }
  out.rows = id.size();
  out.line_ends = line;

  std::vector<std::int64_t>& tile = scratch.tile;
  tile.resize(positioned.size());
  tiles::tile_ids_degrees({ra.data(), tile.size()}, {dec.data(), tile.size()}, tile);
  for (std::size_t k = 0; k < positioned.size(); ++k) {
    if (tile[k] >= 0) id[positioned[k]] = static_cast<std::uint32_t>(tile[k]);
    if (tile[k] == tiles::INVALID_POSITION) ++out.not_a_number;  // NaN, infinite, trapping
  }

  std::vector<std::uint32_t>& order = scratch.order;
  sort_by_id(id, order, scratch.tmp, scratch.count);
  std::size_t total = 0;
  for (std::uint32_t len : length) total += len + 1;
  out.bytes.resize(total);
  char* o = out.bytes.data();
  const std::size_t n = order.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Rows are gathered out of order: their bytes are asked for early.
    constexpr std::size_t AHEAD = 8;
    if (k + AHEAD < n) {
      const char* ahead = data + start[order[k + AHEAD]];
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    const std::uint32_t i = order[k];
    if (out.groups.empty() || out.groups.back().id != id[i]) {
      out.groups.push_back(Group{id[i], 0, static_cast<std::uint64_t>(o - out.bytes.data()), 0});
    }
    Group& g = out.groups.back();
    std::memcpy(o, data + start[i], length[i]);
    o += length[i];
    *o++ = '\n';
    ++g.rows;
    g.size += length[i] + 1;
  }
}

std::vector<std::size_t> block_starts(std::span<const char> rows, std::size_t target) {
  const char* const data = rows.data();
  const std::size_t size = rows.size();
  std::vector<std::size_t> starts{0};
  if (target == 0) target = 1;
  std::size_t at = 0;
  while (size - at > target) {
    const char* s = last_row_start(data + at, data + at + target);
    if (s == data + at) {
      // No row start within TARGET: the block holds the whole long row.
      s = next_row_start(data + at, data + size);
      if (s == nullptr || s == data + size) break;
    }
    at = static_cast<std::size_t>(s - data);
    starts.push_back(at);
  }
  return starts;
}

}  // namespace engine
