// A FITS binary table written through CFITSIO, a block of rows at a time:
// int64 columns as K with TNULL, doubles as D with NaN for a null, text as
// A of the column's width (a null is an empty string).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cfitsio_functions.h"
#include "engine/error.h"
#include "file_moves.h"
#include "table_writer.h"

namespace engine {

namespace {

// Turns a stream of table rows into a FITS file on disk, or in memory when the path is empty. The
// factory constructs the writer, which opens the output, then calls start for the header; after
// that each row is one value per column followed by end_row, and close finishes the file. Values
// wait in one buffer per column, since CFITSIO is given a column's run of rows in a single call,
// and a full block or close empties them. On disk the rows go to a temporary file that close
// renames; if close is never reached, the destructor removes it.
void remove_quietly(const std::string& path) {
  std::error_code e;
  std::filesystem::remove(path, e);
}

// Rows gathered before they are written.
constexpr std::size_t BLOCK_ROWS = 4096;

// The null of an int64 column: INT64_MIN where no value is that, else
// INT64_MAX where none is that; a column that holds both has none (a usage
// Error).
std::int64_t null_of(const TableField& f) {
  // A column without values has min above max and takes INT64_MIN. With min INT64_MIN and max 7
  // the null is INT64_MAX.
  if (f.min > INT64_MIN || f.min > f.max) return INT64_MIN;
  if (f.max < INT64_MAX) return INT64_MAX;
  throw Error(ErrorKind::usage,
              "--format fits: column " + engine::quoted(f.name) +
                  " holds both the least and the greatest 64-bit integers, so FITS has no "
                  "value left to mark its empty fields: write votable, or make it text with "
                  "partition --type " +
                  f.name + "=text");
}

class FitsWriter final : public FormatWriter {
 public:
  FitsWriter(const TableDescription& d, const std::string& path, TableSink out)
      : path_(path), fields_(d.fields), out_(std::move(out)) {
    // Done before any output is opened, so a column with no possible null throws with nothing to
    // clean up. Other types get an unused 0 to keep the index equal to the column's.
    for (const TableField& t : fields_)
      nulls_.push_back(t.type == ColumnType::int64 ? null_of(t) : 0);
    // CFITSIO keeps the addresses of memory_ and memory_size_ and updates them as the buffer
    // grows, so this object must not move while the file is open.
    if (path_.empty()) {
      // In memory: CFITSIO grows the buffer with realloc and owns it until
      // the file is closed.
      if (cfitsio().create_memfile(&f_, &memory_, &memory_size_, 2880 * 64, std::realloc, &status_))
        fail("create");
      return;
    }
    // A disk file: the name is taken as it is, never as CFITSIO's
    // extended syntax.
    temp_ = temporary_beside(path);
    if (cfitsio().create_diskfile(&f_, temp_.c_str(), &status_)) fail("create");
  }

  ~FitsWriter() override {
    // f_ is still set only when close did not get as far as closing the file, so the output is
    // unfinished and is dropped. The file is closed before the buffer is freed because closing can
    // still write to it. A fresh status is used, as CFITSIO calls do little once status_ holds an
    // error.
    if (f_ != nullptr) {
      int status = 0;
      cfitsio().close_file(f_, &status);
      if (!temp_.empty()) remove_quietly(temp_);
    }
    std::free(memory_);
  }

  // The table's header: once constructed, so that a failure here closes
  // and removes the file.
  void start(const TableDescription& d) {
    std::vector<std::string> forms;
    std::vector<char*> names, form_ptrs, units;
    for (TableField& t : fields_) {
      if (t.type == ColumnType::int64) {
        forms.push_back("1K");
      } else if (t.type == ColumnType::float64) {
        forms.push_back("1D");
      } else {
        // At least one byte, for a column whose values are all empty. The raised width is stored
        // in fields_, as value and write_block size their slots by it.
        t.width = std::max<std::uint64_t>(t.width, 1);
        forms.push_back(std::to_string(t.width) + "A");
      }
    }
    // Pointers are taken only after forms is complete: a later push_back could move the strings
    // and leave them dangling.
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      names.push_back(fields_[k].name.data());
      form_ptrs.push_back(forms[k].data());
      units.push_back(fields_[k].unit.data());
    }
    std::string extname = d.name.empty() ? "molvard" : d.name;
    if (cfitsio().create_tbl(f_, BINARY_TBL, 0, static_cast<int>(fields_.size()), names.data(),
                             form_ptrs.data(), units.data(), extname.data(), &status_))
      fail("write");
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      // FITS numbers columns from 1, so the column at index 2 has TNULL3 and TUCD3.
      const std::string n = std::to_string(k + 1);
      if (fields_[k].type == ColumnType::int64) {
        long long v = nulls_[k];
        cfitsio().write_key(f_, TLONGLONG, ("TNULL" + n).c_str(), &v, "a null value", &status_);
      }
      if (!fields_[k].ucd.empty())
        cfitsio().write_key_str(f_, ("TUCD" + n).c_str(), fields_[k].ucd.c_str(), nullptr,
                                &status_);
    }
    // One check covers the keys above: CFITSIO leaves an error in status_ and later writes return
    // at once.
    if (status_) fail("write");
    ints_.resize(fields_.size());
    doubles_.resize(fields_.size());
    texts_.resize(fields_.size());
  }

  void begin_row() override {}

  void value(std::size_t k, const TableValue& v) override {
    switch (fields_[k].type) {
      case ColumnType::int64:
        ints_[k].push_back(v.null ? nulls_[k] : v.i);
        break;
      case ColumnType::float64:
        doubles_[k].push_back(v.null ? std::nan("") : v.d);
        break;
      case ColumnType::text: {
        // A longer value would run past its slot in the memcpy below.
        if (v.text.size() > fields_[k].width)
          throw Error(ErrorKind::data, "a value of column " + engine::quoted(fields_[k].name) +
                                           " is longer than its width in the store's manifest (" +
                                           std::to_string(fields_[k].width) +
                                           " bytes): run molvard verify");
        std::string& t = texts_[k];
        const std::size_t at = t.size();
        // Slots have a fixed size of width + 1 zero bytes, so each text ends in a NUL. With width
        // 5, the third row's "abc" starts at byte 12 and is followed by three NULs; a null leaves
        // its slot all zero.
        t.resize(at + fields_[k].width + 1, '\0');
        if (!v.null) std::memcpy(t.data() + at, v.text.data(), v.text.size());
        break;
      }
    }
  }

  void end_row() override {
    if (++pending_ == BLOCK_ROWS) write_block();
  }

  void close(const std::vector<std::pair<std::string, std::string>>&) override {
    // Writes the last, partly filled block. If it throws, f_ is still set and the destructor
    // cleans up.
    write_block();
    fitsfile* f = f_;
    // Cleared before the call so that the destructor does not close the file a second time, even
    // when this close fails.
    f_ = nullptr;
    if (cfitsio().close_file(f, &status_)) {
      if (!temp_.empty()) remove_quietly(temp_);
      fail("write");
    }
    if (path_.empty()) {
      out_(static_cast<const char*>(memory_), memory_size_);
      return;
    }
    rename_or_throw(temp_, path_);
  }

 private:
  [[noreturn]] void fail(const char* what) {
    char text[FLEN_STATUS] = "";
    cfitsio().get_errstatus(status_, text);
    throw Error(ErrorKind::io, std::string("cannot ") + what + " " +
                                   (path_.empty() ? std::string("a FITS table in memory")
                                                  : engine::quoted(path_)) +
                                   ": " + text);
  }

  // Relies on each column having received exactly one value per pending row, as n applies to every
  // buffer. Rows count from 1 in CFITSIO: after a first block of 4096, the next starts at row
  // 4097.
  void write_block() {
    if (pending_ == 0) return;
    const auto n = static_cast<LONGLONG>(pending_);
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      const int col = static_cast<int>(k + 1);
      if (fields_[k].type == ColumnType::int64) {
        cfitsio().write_col(f_, TLONGLONG, col, written_ + 1, 1, n, ints_[k].data(), &status_);
        ints_[k].clear();
      } else if (fields_[k].type == ColumnType::float64) {
        cfitsio().write_col(f_, TDOUBLE, col, written_ + 1, 1, n, doubles_[k].data(), &status_);
        doubles_[k].clear();
      } else {
        std::vector<char*> p;
        const std::size_t w = fields_[k].width + 1;
        // The pointers are built here, not in value, because a growing buffer may move.
        for (std::size_t r = 0; r < pending_; ++r) p.push_back(texts_[k].data() + r * w);
        cfitsio().write_col(f_, TSTRING, col, written_ + 1, 1, n, p.data(), &status_);
        texts_[k].clear();
      }
      if (status_) fail("write");
    }
    written_ += n;
    pending_ = 0;
  }

  std::string path_, temp_;
  std::vector<TableField> fields_;
  TableSink out_;
  void* memory_ = nullptr;
  std::size_t memory_size_ = 0;
  fitsfile* f_ = nullptr;
  int status_ = 0;
  std::vector<std::int64_t> nulls_;
  std::vector<std::vector<std::int64_t>> ints_;
  std::vector<std::vector<double>> doubles_;
  std::vector<std::string> texts_;
  std::size_t pending_ = 0;
  LONGLONG written_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> fits_writer(const TableDescription& d, const std::string& path,
                                          TableSink out) {
  auto w = std::make_unique<FitsWriter>(d, path, std::move(out));
  w->start(d);
  return w;
}

}  // namespace engine
