// CSV rows to a table of another format: rows found in the pieces given,
// each field read as its column's type and handed to the format's writer.
#include "engine/table_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/bytes.h"
#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "file_moves.h"
#include "os.h"
#include "table_writer.h"

namespace engine {

// Turns CSV bytes that arrive in pieces of any size into a table of another format. open_table
// picks the writer and where its output goes, add_table_csv is then called once per piece, and
// close_table ends the table and must come last. Between pieces the TableWriter keeps the start of
// a row not yet whole in carry, so put_row sees whole rows. CSV output takes a shorter path: its
// bytes go to the sink unparsed, header line included. Output to a file other than FITS is built
// under a temporary name and renamed in close_table.
std::optional<TableFormat> table_format_of_name(std::string_view name) {
  if (name == "csv") return TableFormat::csv;
  if (name == "votable") return TableFormat::votable;
  if (name == "votable-binary2") return TableFormat::votable_binary2;
  if (name == "fits") return TableFormat::fits;
  return std::nullopt;
}

std::vector<TableField> store_table_fields(const Manifest& m) {
  std::vector<TableField> fields;
  for (std::size_t k = 0; k < m.columns.size(); ++k) {
    TableField f;
    f.name = m.columns[k];
    // A manifest may give fewer types than columns; the columns past the end keep TableField's
    // defaults.
    if (k < m.column_types.size()) {
      f.type = m.column_types[k].type;
      f.width = m.column_types[k].width;
      f.ascii = m.column_types[k].ascii;
      f.min = m.column_types[k].min;
      f.max = m.column_types[k].max;
    }
    if (k == m.ra_field || k == m.dec_field) {
      f.unit = "deg";
      f.ucd = k == m.ra_field ? "pos.eq.ra;meta.main" : "pos.eq.dec;meta.main";
    }
    fields.push_back(f);
  }
  return fields;
}

struct TableWriter {
  TableFormat format;
  TableDescription description;
  TableSink out;
  // The file written, when there is one (not for FITS, written by CFITSIO,
  // but to a device), and its temporary name (none for a device).
  std::string path, temp;
  int fd = -1;
  // The name of the file FD writes.
  const std::string& written_name() const { return temp.empty() ? path : temp; }
  ~TableWriter() {
    if (fd >= 0) {
      os::close_file(fd);
      std::error_code e;
      if (!temp.empty()) std::filesystem::remove(temp, e);
    }
  }
  std::unique_ptr<FormatWriter> writer;
  bool header_done = false;
  Bytes carry;  // the start of a row cut between pieces
  std::string scratch;
  std::uint64_t rows = 0;
  std::uint64_t limit = UINT64_MAX;
  bool full = false;                   // a row beyond the limit came: the rest is dropped
  std::vector<std::size_t> out_index;  // of each CSV field; SIZE_MAX: omitted
};

// With a limit of 2 the third data row throws TableFull; the header row is not counted. CSV output
// is not parsed, so the limit has no effect on it.
void limit_table_rows(TableWriter& w, std::uint64_t limit) { w.limit = limit; }

// Defined here because delete needs the complete type to run the destructor, and TableWriter is
// complete in this file alone.
void TableWriterDelete::operator()(TableWriter* w) const { delete w; }

TableWriterPtr open_table(TableFormat format, const TableDescription& description,
                          const std::string& path, TableSink out) {
  TableWriterPtr w(new TableWriter);
  w->format = format;
  w->description = description;
  // The writers see the fields that are written only.
  TableDescription written = description;
  written.fields.clear();
  for (const TableField& f : description.fields) {
    w->out_index.push_back(f.omit ? SIZE_MAX : written.fields.size());
    if (!f.omit) written.fields.push_back(f);
  }
  const bool to_file = !path.empty() && path != "-";
  // A device or a FIFO (/dev/null, say) is written to as it is, never
  // replaced by a file renamed over it. A file is written under a
  // temporary name and renamed when whole (FITS to a file: by CFITSIO).
  const bool to_device = to_file && os::regular_file_size(path) == -2;
  const bool fits_to_file = format == TableFormat::fits && to_file && !to_device;
  if (to_device || (to_file && !fits_to_file)) {
    w->path = path;
    if (!to_device) w->temp = temporary_beside(path);
    w->fd = to_device ? os::open_write(path) : os::create_file(w->temp);
    if (w->fd < 0) throw_io(to_device ? "open" : "create", w->written_name(), errno);
    TableWriter* const self = w.get();
    out = [self](const char* data, std::size_t n) {
      if (!os::write_all(self->fd, data, n)) throw_io("write", self->written_name(), errno);
    };
  }
  if (format == TableFormat::fits) {
    w->writer = fits_writer(written, fits_to_file ? path : std::string(), std::move(out));
    return w;
  }
  w->out = std::move(out);
  if (format == TableFormat::votable || format == TableFormat::votable_binary2)
    w->writer = votable_writer(written, format == TableFormat::votable_binary2, w->out);
  return w;
}

namespace {

void put_row(TableWriter& w, const char* p, const char* row_end) {
  if (!w.header_done) {
    w.header_done = true;
    return;
  }
  if (w.rows == w.limit) {
    w.full = true;
    throw TableFull{};
  }
  const std::vector<TableField>& fields = w.description.fields;
  std::size_t n = 0;
  w.writer->begin_row();
  for_each_field(p, row_end, w.scratch, [&](std::size_t k, std::string_view v) {
    n = k + 1;
    if (k >= fields.size() || fields[k].omit) return;
    TableValue x;
    x.null = v.empty();
    x.text = v;
    bool ok = true;
    if (!x.null && fields[k].type == ColumnType::int64) ok = read_int64(v, x.i);
    if (!x.null && fields[k].type == ColumnType::float64) ok = read_degrees(v, x.d);
    if (!ok)
      throw Error(ErrorKind::data,
                  "the value " + engine::quoted(std::string(v)) + " of column " +
                      engine::quoted(fields[k].name) + " is not " +
                      (fields[k].type == ColumnType::int64 ? "an int64" : "a double") +
                      " as the store's manifest says: run molvard verify");
    w.writer->value(w.out_index[k], x);
  });
  if (n != fields.size())
    throw Error(ErrorKind::data, "a row of " + std::to_string(n) + " fields in a table of " +
                                     std::to_string(fields.size()) + " columns");
  w.writer->end_row();
  ++w.rows;
}

// The rows wholly in [p, end); returns where the first one not whole starts.
const char* put_rows(TableWriter& w, const char* p, const char* end, bool at_end) {
  while (p < end) {
    const RowScan s = scan_row(p, end, at_end, SIZE_MAX, SIZE_MAX);
    if (s.status == RowStatus::incomplete) return p;
    if (s.status != RowStatus::ok)
      throw Error(ErrorKind::data, std::string("a malformed row: ") + row_status_text(s.status));
    if (w.format == TableFormat::csv) {
      // A CSV table cut at its limit: each row's bytes as they came.
      if (w.header_done && w.rows == w.limit) {
        w.full = true;
        throw TableFull{};
      }
      w.out(p, static_cast<std::size_t>(s.next - p));
      if (w.header_done) ++w.rows;
      w.header_done = true;
    } else {
      put_row(w, p, s.row_end);
    }
    p = s.next;
  }
  return p;
}

}  // namespace

void add_table_csv(TableWriter& w, const char* data, std::size_t size) {
  if (w.full) throw TableFull{};
  if (w.format == TableFormat::csv && w.limit == UINT64_MAX) {
    w.out(data, size);
    return;
  }
  if (!w.carry.empty()) {
    // Enough bytes to end the row cut, then the rest straight from DATA.
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
    while (nl != nullptr) {
      const std::size_t kept = w.carry.size();
      const std::size_t take = static_cast<std::size_t>(nl - data) + 1;
      w.carry.insert(w.carry.end(), data, data + take);
      const char* const b = w.carry.data();
      const RowScan s = scan_row(b, b + w.carry.size(), false, SIZE_MAX, SIZE_MAX);
      if (s.status != RowStatus::incomplete) {
        put_rows(w, b, s.next, false);
        const std::size_t used = static_cast<std::size_t>(s.next - b) - kept;
        w.carry.clear();
        data += used;
        size -= used;
        break;
      }
      w.carry.resize(kept);
      nl = static_cast<const char*>(std::memchr(nl + 1, '\n', size - take));
    }
    if (nl == nullptr) {
      w.carry.insert(w.carry.end(), data, data + size);
      return;
    }
  }
  const char* const rest = put_rows(w, data, data + size, false);
  w.carry.assign(rest, data + size);
}

std::uint64_t close_table(TableWriter& w,
                          const std::vector<std::pair<std::string, std::string>>& trailing_infos) {
  if (!w.carry.empty() && !w.full) {
    const char* const b = w.carry.data();
    put_rows(w, b, b + w.carry.size(), true);
    w.carry.clear();
  }
  if (w.writer) w.writer->close(trailing_infos);
  if (w.fd >= 0) {
    const int fd = w.fd;
    w.fd = -1;
    if (!os::close_file(fd)) throw_io("write", w.written_name(), errno);
    if (!w.temp.empty()) rename_or_throw(w.temp, w.path);
  }
  return w.rows;
}

}  // namespace engine
