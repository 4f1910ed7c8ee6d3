// The plan: the inputs read for their identity and headers, the position
// columns chosen, and (for tasks) the inputs cut into blocks at row starts.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

#include "engine/assemble.h"
#include "engine/checksum.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/partition.h"

namespace engine {

namespace fs = std::filesystem;

bool read_header(std::span<const char> content, bool at_end, const std::string& name,
                 InputHeader& out) {
  const char* const data = content.data();
  const char* p = data;
  const char* const end = data + content.size();
  std::uint64_t lines = 0;
  // A UTF-8 byte-order mark, as spreadsheet programs write, before the first
  // line: no part of its first name (the header's bytes keep it, as read).
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  const std::string_view start(data, std::min<std::size_t>(content.size(), BOM.size()));
  if (!at_end && start.size() < BOM.size() && BOM.starts_with(start)) return false;
  const bool bom = start == BOM;
  if (bom && end - p > 3 && p[3] == '#') p += BOM.size();
  // Comment lines before the header.
  while (p < end && *p == '#') {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) {
      if (!at_end) return false;
      p = end;
      break;
    }
    p = static_cast<const char*>(lf) + 1;
    ++lines;
  }
  if (p == end) {
    if (!at_end) return false;
    throw Error(ErrorKind::data, name +
                                     ": no header line (the first line that does not start "
                                     "with # names the columns)");
  }
  // The header row's fields begin after a mark on its line.
  const char* const fields = bom && p == data ? p + BOM.size() : p;
  const RowScan s = scan_row(fields, end, at_end, 0, 0);
  if (s.status == RowStatus::incomplete) {
    if (static_cast<std::size_t>(end - p) > MAX_ROW_BYTES) {
      throw Error(ErrorKind::data, name + ":" + std::to_string(lines + 1) +
                                       ": the header line is longer than " +
                                       std::to_string(MAX_ROW_BYTES) + " bytes");
    }
    return false;
  }
  if (s.status != RowStatus::ok) {
    throw Error(ErrorKind::data,
                name + ":" + std::to_string(lines + 1) + ": header: " + row_status_text(s.status));
  }
  if (static_cast<std::size_t>(s.row_end - p) > MAX_ROW_BYTES) {
    throw Error(ErrorKind::data, name + ":" + std::to_string(lines + 1) +
                                     ": the header line is longer than " +
                                     std::to_string(MAX_ROW_BYTES) + " bytes");
  }
  out.line.assign(p, s.row_end);
  out.names = row_fields(fields, s.row_end);
  out.consumed = static_cast<std::size_t>(s.next - data);
  out.lines = lines + s.line_ends;
  return true;
}

InputHeader read_input_header(InputStream& in, const std::string& name, Bytes& buffer,
                              bool& at_end) {
  InputHeader header;
  buffer.clear();
  for (;;) {
    const std::size_t have = buffer.size();
    const std::size_t want = std::max<std::size_t>(64 * 1024, have);
    buffer.resize(have + want);
    const std::size_t got = read_input(in, {buffer.data() + have, want});
    buffer.resize(have + got);
    at_end = got == 0;
    if (read_header(buffer, at_end, name, header)) return header;
  }
}

void check_same_header(const InputHeader& first, const std::string& first_name,
                       const InputHeader& h, const std::string& name) {
  if (h.names == first.names) return;
  throw Error(ErrorKind::data, name + ": its header differs from that of " + first_name +
                                   " (columns " + name_list(h.names) + ", not " +
                                   name_list(first.names) +
                                   "); the inputs of one catalogue have the same header");
}

namespace {

// The checks every plan makes of O's inputs (some, standard input once,
// no file twice), and the identity it starts from.
Manifest start_identity(const PartitionOptions& o) {
  if (o.inputs.empty()) throw Error(ErrorKind::usage, "give at least one input file");
  if (std::count(o.inputs.begin(), o.inputs.end(), std::string("-")) > 1)
    throw Error(ErrorKind::usage, "standard input (-) can be given once only");
  check_distinct_inputs(o.inputs);
  Manifest m;
  m.version = STORE_FORMAT_VERSION;
  return m;
}

}  // namespace

Plan plan_partition(const PartitionOptions& o, bool checksums) {
  Plan plan;
  plan.identity = start_identity(o);
  Manifest& m = plan.identity;
  InputHeader first;
  for (std::size_t i = 0; i < o.inputs.size(); ++i) {
    const std::string& name = o.inputs[i];
    InputRecord r{name, 0, "", 0};
    if (name != "-") {
      if (checksums) {
        const FileIdentity id = file_identity(name);
        r.size = id.size;
        r.checksum = id.checksum;
      } else {
        std::error_code e;
        r.size = fs::file_size(name, e);
      }
      auto in = open_input(name);
      Bytes buffer;
      bool at_end = false;
      const InputHeader h = read_input_header(*in, name, buffer, at_end);
      if (i == 0) {
        first = h;
      } else if (o.inputs[0] != "-") {
        check_same_header(first, o.inputs[0], h, name);
      }
    }
    m.inputs.push_back(r);
  }
  return plan;
}

namespace {

// Row starts (offsets just after a line feed with an even number of quotes
// before it) found in a plain input read piece by piece.
struct RowStarts {
  bool quoted = false;  // an odd number of quotes so far
  std::vector<std::uint64_t> at;
  std::size_t head = 0;  // at[head...] are those not yet passed by a cut

  // The row starts of the N bytes at P, which lie at file offset BASE.
  void scan(const char* p, std::size_t n, std::uint64_t base) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint64_t quotes = 0, feeds = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
        const auto mask = [&](char c) {
          const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
          return static_cast<std::uint64_t>(static_cast<unsigned>(m)) << (16 * k);
        };
        quotes |= mask('"');
        feeds |= mask('\n');
      }
      while (feeds != 0) {
        const int b = std::countr_zero(feeds);
        const std::uint64_t below = (std::uint64_t{1} << b) - 1;
        if (!(quoted ^ ((std::popcount(quotes & below) & 1) != 0)))
          at.push_back(base + i + static_cast<std::uint64_t>(b) + 1);
        feeds &= feeds - 1;
      }
      quoted ^= (std::popcount(quotes) & 1) != 0;
    }
    for (; i < n; ++i) {
      if (p[i] == '"') quoted = !quoted;
      if (p[i] == '\n' && !quoted) at.push_back(base + i + 1);
    }
  }

  // Forgets the row starts at or before OFFSET.
  void drop_through(std::uint64_t offset) {
    while (head < at.size() && at[head] <= offset) ++head;
    if (head > 4096 && head * 2 > at.size()) {
      at.erase(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(head));
      head = 0;
    }
  }
};

// Cuts a plain input into blocks: reads it once, header first, then in
// pieces small enough to stay in the processor's caches while they are
// summed and scanned. A block from POS ends at the last row start at most
// BLOCK_BYTES after POS, once more than that is left; with none there (a
// row longer than a block), at the first row start after, when it comes
// within the longest row taken; otherwise the rest is one block, whose
// split says what is wrong.
InputHeader plan_plain(const std::string& name, std::uint32_t input, std::size_t block_bytes,
                       BlockPlan& plan, InputRecord& record) {
  constexpr std::size_t PIECE = std::size_t{1} << 20;
  auto in = open_input(name);
  Bytes buffer;
  bool at_end = false;
  const InputHeader header = read_input_header(*in, name, buffer, at_end);
  const std::size_t first_block = plan.blocks.size();
  std::uint64_t pos = header.consumed;
  RowStarts starts;
  starts.scan(buffer.data() + header.consumed, buffer.size() - header.consumed, pos);
  std::uint64_t seen = buffer.size();  // bytes read so far
  bool rest_is_one_block = false;
  // Cuts every block that the bytes seen so far decide.
  const auto cut_blocks = [&] {
    while (!rest_is_one_block && seen - pos > block_bytes) {
      // The first row start past the limit; the one before it, if any, is
      // the last within.
      const auto first = starts.at.begin() + static_cast<std::ptrdiff_t>(starts.head);
      const auto past = std::upper_bound(first, starts.at.end(), pos + block_bytes);
      std::uint64_t cut = 0;
      if (past != first) {
        cut = past[-1];
      } else if (past != starts.at.end()) {
        if (*past - pos > block_bytes + MAX_ROW_BYTES) {
          rest_is_one_block = true;
          break;
        }
        cut = *past;
      } else {
        if (seen - pos > block_bytes + MAX_ROW_BYTES) rest_is_one_block = true;
        break;  // the end of the long row not seen yet
      }
      plan.blocks.push_back({input, pos, cut, false, false});
      pos = cut;
      starts.drop_through(pos);
    }
  };
  cut_blocks();
  while (!at_end) {
    buffer.resize(PIECE);
    const std::size_t got = read_input(*in, buffer);
    at_end = got == 0;
    if (!rest_is_one_block) starts.scan(buffer.data(), got, seen);
    seen += got;
    cut_blocks();
  }
  if (seen > pos) plan.blocks.push_back({input, pos, seen, true, false});
  if (plan.blocks.size() > first_block) plan.blocks.back().last = true;
  record.size = input_raw_size(*in);
  record.checksum = input_raw_checksum(*in);
  return header;
}

// A .gz input: its identity, and its header from its content.
InputHeader plan_gzip(const std::string& name, std::uint32_t input, BlockPlan& plan,
                      InputRecord& record) {
  const FileIdentity id = file_identity(name);
  record.size = id.size;
  record.checksum = id.checksum;
  auto in = open_input(name);
  Bytes buffer;
  bool at_end = false;
  const InputHeader header = read_input_header(*in, name, buffer, at_end);
  plan.blocks.push_back({input, header.consumed, 0, true, true});
  return header;
}

}  // namespace

BlockPlan plan_blocks(const PartitionOptions& o, std::size_t block_bytes) {
  BlockPlan plan;
  plan.identity = start_identity(o);
  if (block_bytes == 0) throw Error(ErrorKind::usage, "the block size must be at least 1 byte");
  Manifest& m = plan.identity;
  InputHeader first;
  for (std::uint32_t i = 0; i < o.inputs.size(); ++i) {
    const std::string& name = o.inputs[i];
    if (name == "-") {
      throw Error(ErrorKind::usage,
                  "standard input (-) cannot be cut into blocks; give files (or use partition)");
    }
    InputRecord record{name, 0, "", 0};
    const InputHeader h = is_gzip_name(name) ? plan_gzip(name, i, plan, record)
                                             : plan_plain(name, i, block_bytes, plan, record);
    if (i == 0) {
      first = h;
    } else {
      check_same_header(first, o.inputs[0], h, name);
    }
    plan.header_lines.push_back(h.lines);
    m.inputs.push_back(record);
  }
  plan.spec = choose_store_columns(first, o, m);
  return plan;
}

SplitSpec choose_store_columns(const InputHeader& first, const PartitionOptions& o, Manifest& m) {
  m.header = first.line;
  m.columns = first.names;
  const ColumnChoice c = choose_columns(m.columns, o.ra_column, o.dec_column);
  m.ra_column = c.ra_name;
  m.dec_column = c.dec_name;
  m.ra_field = c.ra;
  m.dec_field = c.dec;
  return SplitSpec{m.columns.size(), c.ra, c.dec, o.keep_going};
}

}  // namespace engine
