// A cross-match from the files: the left catalogue read as partition reads
// its input, the store's files read through its manifest and index, the
// spills in a temporary directory of their own (engine/xmatch.h, xmatch).
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/column_types.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/partition.h"
#include "engine/spill_dir.h"
#include "engine/split.h"
#include "engine/store_files.h"
#include "engine/xmatch.h"
#include "output_rows.h"
#include "tiles/arrays.h"
#include "tiles/cells.h"

namespace engine {

namespace {

constexpr std::size_t READ_BLOCK = std::size_t{1} << 22;

// The content of an input, read block by block; BUF holds the bytes not
// yet taken from P on.
struct Reader {
  std::unique_ptr<InputStream, void (*)(InputStream*)> in{nullptr, nullptr};
  std::vector<char> buf;
  std::size_t p = 0;    // first byte not taken
  std::size_t end = 0;  // end of the bytes read
  bool at_end = false;

  // Reads more: the bytes from p kept at the front. False at the end.
  bool more() {
    if (at_end) return false;
    if (end > p) std::memmove(buf.data(), buf.data() + p, end - p);
    end -= p;
    p = 0;
    if (buf.size() - end < READ_BLOCK) buf.resize(end + READ_BLOCK);
    const std::size_t got = read_input(*in, {buf.data() + end, buf.size() - end});
    if (got == 0) at_end = true;
    end += got;
    return true;
  }
};

// The message of a malformed row at P, as partition gives it.
[[noreturn]] void malformed(const std::string& name, std::uint64_t line, const Reader& r,
                            const SplitSpec& spec) {
  BlockSplit b;
  split_block({r.buf.data() + r.p, r.end - r.p}, r.at_end, spec, b);
  const std::string fault = b.faulty ? b.fault : "a malformed row";
  throw Error(ErrorKind::data, name + ":" + std::to_string(line + b.fault_line) + ": " + fault);
}

// The rows of the left catalogue after its header, one by one.
struct LeftRows {
  std::string name;
  Reader r;
  InputHeader header;
  ColumnChoice c{};
  SplitSpec spec{};
  std::uint64_t line = 0;  // of the row at r.p

  LeftRows(const std::string& input, const std::string& ra_column, const std::string& dec_column)
      : name(input) {
    r.in = open_input(name);
    while (!read_header({r.buf.data(), r.end}, r.at_end, name, header)) r.more();
    r.p = header.consumed;
    c = choose_columns(header.names, ra_column, dec_column);
    spec = SplitSpec{header.names.size(), c.ra, c.dec, false};
    line = header.lines + 1;
  }

  // The next row, its bytes without the line end in ROW and its scan in S
  // (both valid until the next call): false at the end. A malformed row
  // throws.
  bool next(std::string_view& row, RowScan& s) {
    for (;;) {
      if (r.p == r.end) {
        if (r.at_end) return false;
        r.more();
        continue;
      }
      const char* p = r.buf.data() + r.p;
      s = scan_row(p, r.buf.data() + r.end, r.at_end, c.ra, c.dec);
      if (s.status == RowStatus::incomplete) {
        if (r.end - r.p > MAX_ROW_BYTES) malformed(name, line, r, spec);
        r.more();
        continue;
      }
      if (is_blank_line(p, s, spec.fields)) {
        line += s.line_ends;
        r.p = static_cast<std::size_t>(s.next - r.buf.data());
        continue;
      }
      if (s.status != RowStatus::ok || static_cast<std::size_t>(s.row_end - p) > MAX_ROW_BYTES ||
          s.fields != spec.fields)
        malformed(name, line, r, spec);
      row = std::string_view(p, static_cast<std::size_t>(s.row_end - p));
      line += s.line_ends;
      r.p = static_cast<std::size_t>(s.next - r.buf.data());
      return true;
    }
  }
};

// Reads the left catalogue into the run, in input order, a batch of rows at
// a time: their tile ids and the files within the radius of them are found
// for the whole batch (one floating-point environment, whole arrays); the
// rows are copied aside meanwhile only when the run keeps them.
std::uint64_t read_left(LeftRows& left, Xmatch& x, bool keep_rows) {
  constexpr std::size_t BATCH = 4096;
  std::vector<double> ra, dec;
  std::vector<char> number;  // both coordinates read as numbers
  std::vector<std::int64_t> ids(BATCH);
  std::string kept;               // the rows of the batch, when kept
  std::vector<std::size_t> ends;  // where each ends in kept
  std::vector<std::string_view> rows;
  ra.reserve(BATCH);
  dec.reserve(BATCH);
  number.reserve(BATCH);
  const auto add_batch = [&] {
    const std::size_t n = ra.size();
    tiles::tile_ids_degrees(ra, dec, ids);
    for (std::size_t i = 0; i < n; ++i)
      if (number[i] == 0) ids[i] = tiles::NOT_IN_STORE;
    rows.clear();
    if (keep_rows) {
      std::size_t from = 0;
      for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(std::string_view(kept).substr(from, ends[i] - from));
        from = ends[i];
      }
    }
    add_left_rows(x, rows, {ids.data(), n}, ra, dec);
    ra.clear();
    dec.clear();
    number.clear();
    kept.clear();
    ends.clear();
  };
  std::string_view row;
  RowScan s{};
  std::uint64_t rows_read = 0;
  std::uint64_t numeric = 0;
  std::string first_column, first_value;  // the first row's field that is no number
  for (; left.next(row, s); ++rows_read) {
    double r = 0.0, d = 0.0;
    const bool read_ra = read_degrees(s.a, r);
    const bool read = read_ra && read_degrees(s.b, d);
    numeric += read ? 1 : 0;
    if (rows_read == 0 && !read) {
      first_column = read_ra ? left.c.dec_name : left.c.ra_name;
      first_value = read_ra ? s.b : s.a;
    }
    ra.push_back(r);
    dec.push_back(d);
    number.push_back(read ? 1 : 0);
    if (keep_rows) {
      kept += row;
      ends.push_back(kept.size());
    }
    if (ra.size() == BATCH) add_batch();
  }
  add_batch();
  // Not one position that reads as numbers: the wrong columns, most likely.
  if (rows_read > 0 && numeric == 0) {
    throw Error(ErrorKind::data,
                left.name + ": no row's position reads as numbers (the first row has " +
                    engine::quoted(first_value) + " in the column " + engine::quoted(first_column) +
                    "); give --ra and --dec the columns of the position in degrees");
  }
  return rows_read;
}

// Size and time of last change of a regular file, to tell that it is the
// same when it is read again.
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of NAME when it is a regular file that open_input reads as it
// stands (not standard input, not gzip), so that it can be read twice.
bool rereadable(const std::string& name, FileStamp& stamp) {
  if (name == "-" || is_gzip_name(name)) return false;
  std::error_code e;
  if (!std::filesystem::is_regular_file(name, e) || e) return false;
  stamp.size = std::filesystem::file_size(name, e);
  if (e) return false;
  stamp.time = std::filesystem::last_write_time(name, e);
  return !e;
}

// Matches the left rows of X against STORE's files (manifest M), the
// store's listing and position index read for the tiles they ask for only.
void match_store_files(Xmatch& x, const std::string& store, const Manifest& m) {
  const std::vector<tiles::TileRange> asked = xmatch_tiles(x);
  const ListedFiles files = listed_files(store, m, asked);
  const std::optional<PositionsIndex> positions = store_positions(store, m, asked);
  match_store(x, [&](std::int64_t id, std::size_t asking, StoreFileRows& out) {
    if (positions) return map_tile_rows(store, m, files, id, out, *positions, asking);
    return read_tile_rows(store, m, files, id, out);
  });
}

}  // namespace

PositionMatches xmatch_positions(const std::string& store, std::span<const double> ra,
                                 std::span<const double> dec, const XmatchOptions& options) {
  if (ra.size() != dec.size())
    throw Error(ErrorKind::usage, "ra and dec of different lengths (" + std::to_string(ra.size()) +
                                      " and " + std::to_string(dec.size()) + ")");
  const Manifest m = read_manifest(store);
  const SpillDir temp(options.temp_parent);
  XmatchOptions o = options;
  o.temp_dir = temp.path();
  o.keep_left_rows = false;
  o.left = false;
  Xmatch x = start_xmatch(o);
  constexpr std::size_t BATCH = 4096;
  std::vector<std::int64_t> ids(BATCH);
  for (std::size_t from = 0; from < ra.size(); from += BATCH) {
    const std::size_t n = std::min(BATCH, ra.size() - from);
    const std::span<const double> a = ra.subspan(from, n), d = dec.subspan(from, n);
    tiles::tile_ids_degrees(a, d, {ids.data(), n});
    add_left_rows(x, {}, {ids.data(), n}, a, d);
  }
  match_store_files(x, store, m);
  PositionMatches out;
  for_each_match(x, [&](std::uint64_t left, std::string_view row, double separation_arcsec) {
    out.left.push_back(left);
    out.separation_arcsec.push_back(separation_arcsec);
    out.rows += row;
    out.rows += '\n';
  });
  return out;
}

XmatchLeftColumns xmatch_left_columns(const XmatchCommand& command) {
  LeftRows left(command.input, command.ra_column, command.dec_column);
  std::vector<ColumnStats> stats(left.header.names.size());
  std::string_view row;
  RowScan s;
  for (std::uint64_t line = left.line; left.next(row, s); line = left.line)
    add_row_types(stats, row.data(), row.data() + row.size(), ValuePlace{0, line});
  XmatchLeftColumns out;
  out.ra = left.c.ra;
  out.dec = left.c.dec;
  out.columns =
      column_infos(left.header.names, stats, {}, [](std::size_t, ValuePlace, const char*) {});
  return out;
}

XmatchCounts run_xmatch(const XmatchCommand& command, const WriteOutput& write) {
  const Manifest m = read_manifest(command.store);
  const SpillDir temp(command.options.temp_parent);
  XmatchOptions o = command.options;
  o.temp_dir = temp.path();
  // A regular file is read again for the output instead of its rows being
  // kept: they are written as they are read.
  FileStamp stamp;
  o.keep_left_rows = !rereadable(command.input, stamp);
  Xmatch x = start_xmatch(o);
  std::string header;
  std::uint64_t rows = 0;
  {
    LeftRows left(command.input, command.ra_column, command.dec_column);
    rows = read_left(left, x, o.keep_left_rows);
    header = xmatch::output_header(left.header.line, left.header.names, m.header, m.columns) + "\n";
  }
  match_store_files(x, command.store, m);
  if (o.keep_left_rows) return write_xmatch(x, header, m.columns.size(), write);
  FileStamp now;
  const auto changed = [&] {
    return Error(ErrorKind::data, command.input + ": changed while it was being matched");
  };
  if (!rereadable(command.input, now) || !(now == stamp)) throw changed();
  LeftRows again(command.input, command.ra_column, command.dec_column);
  RowScan s{};
  std::uint64_t given = 0;
  return write_xmatch(
      x, header, m.columns.size(),
      [&](std::string_view& row) {
        const bool more = given < rows && again.next(row, s);
        if (more) {
          ++given;
        } else if (given < rows || again.next(row, s)) {
          throw changed();
        }
        return more;
      },
      write);
}

}  // namespace engine
