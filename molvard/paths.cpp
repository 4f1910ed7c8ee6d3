// molvard paths [FILE]: one result line per position line, streaming. The
// input is read in blocks; the positions of a block go through the array
// functions of the library a batch at a time, and the results are written
// in the order of the lines.
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "arguments.h"
#include "engine/limits.h"
#include "position_lines.h"
#include "tiles/arrays.h"
#include "tiles/store.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace molvard {

namespace {

// Input block: the longest line of positions.
constexpr std::size_t BLOCK = engine::MAX_POSITION_LINE_BYTES;
// Positions per call of the library.
constexpr std::size_t BATCH = 1024;

const std::string TOO_LONG = "the line is longer than " + std::to_string(BLOCK) + " bytes";

constexpr const char* TRAP =
    "the console stops on a floating-point trap at this position (NaN, infinite, or a "
    "magnitude of about 2.3e18 degrees or more)";

// Bytes of IN as they come: what a pipe has now, or a block of a file.
long read_some(std::FILE* in, char* to, std::size_t n) {
#ifdef _WIN32
  return _read(_fileno(in), to, static_cast<unsigned>(n));
#else
  ssize_t got;
  do {
    got = ::read(fileno(in), to, n);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
#endif
}

// One line of the batch: a position (the next one of the arrays), or a bad
// line when error is set (bad_field then names the field that is wrong).
struct Entry {
  std::uint64_t line;
  std::string_view ra_text;  // the bad field for a bad line
  std::string_view dec_text;
  const char* error;
};

// Paths of up to this length are copied in one fixed-size move.
constexpr std::size_t SHORT_PATH = 64;

class Writer {
 public:
  Writer(const PathsOptions& options, const tiles::StoreLayout& layout, Output& out)
      : options_(options),
        layout_(layout),
        out_(out),
        ra_(new double[BATCH]),
        dec_(new double[BATCH]),
        entries_(new Entry[BATCH]),
        ids_(new std::int64_t[BATCH]),
        offsets_(new std::size_t[BATCH + 1]),
        paths_size_(BATCH * (layout.root.size() + tiles::POSITION_PATH_EXTRA)),
        paths_(new char[paths_size_ + SHORT_PATH]()) {}

  bool full() const { return entries_count_ == BATCH; }

  void add_position(std::uint64_t line, const PositionLine& p) {
    entries_[entries_count_++] = Entry{line, p.ra_text, p.dec_text, nullptr};
    ra_[positions_] = p.ra;
    dec_[positions_++] = p.dec;
  }

  void add_bad(std::uint64_t line, const char* error, std::string_view bad_field = {}) {
    entries_[entries_count_++] = Entry{line, bad_field, {}, error};
  }

  // Writes the lines of the batch. Returns false when the run ends here: a
  // bad line without keep_going, or standard output gone.
  bool write_batch() {
    const std::size_t n = positions_;
    if (options_.ids) {
      tiles::tile_ids_degrees({ra_.get(), n}, {dec_.get(), n}, {ids_.get(), n});
    } else {
      tiles::paths_degrees({ra_.get(), n}, {dec_.get(), n}, layout_, {paths_.get(), paths_size_},
                           {offsets_.get(), n + 1});
    }
    bool going = true;
    std::size_t position = 0;
    for (std::size_t k = 0; k < entries_count_; ++k) {
      const Entry& e = entries_[k];
      if (e.error == nullptr && write_result(e, position++)) continue;
      std::string text = "line " + std::to_string(e.line) + ": ";
      if (e.error != nullptr && !e.ra_text.empty()) text += in_quotes(e.ra_text) + " ";
      text += e.error != nullptr ? e.error : TRAP;
      message(text);
      if (!options_.keep_going) {
        going = false;
        break;
      }
      ++bad_lines_;
      put(out_, '\n');
    }
    positions_ = 0;
    entries_count_ = 0;
    return going && !out_.failed;
  }

  std::uint64_t bad_lines() const { return bad_lines_; }

 private:
  // Writes the result of the position I of the batch; false (nothing
  // written) where the console would trap.
  bool write_result(const Entry& e, std::size_t i) {
    char number[24];
    std::string_view result;
    if (options_.ids) {
      if (ids_[i] == tiles::INVALID_POSITION) return false;
      result = std::string_view(
          number,
          static_cast<std::size_t>(std::to_chars(number, number + 24, ids_[i]).ptr - number));
    } else {
      if (offsets_[i] == offsets_[i + 1]) return false;
      result = std::string_view(paths_.get() + offsets_[i], offsets_[i + 1] - offsets_[i]);
    }
    const std::size_t input = options_.with_input ? e.ra_text.size() + e.dec_text.size() + 2 : 0;
    const std::size_t need = input + std::max(result.size(), SHORT_PATH) + 1;
    char* p =
        Output::BUFFER_SIZE - out_.used >= need ? out_.buffer.get() + out_.used : room(out_, need);
    char* const start = p;
    if (options_.with_input) {
      std::memcpy(p, e.ra_text.data(), e.ra_text.size());
      p += e.ra_text.size();
      *p++ = ',';
      std::memcpy(p, e.dec_text.data(), e.dec_text.size());
      p += e.dec_text.size();
      *p++ = ',';
    }
    if (!options_.ids && result.size() <= SHORT_PATH) {
      std::memcpy(p, result.data(), SHORT_PATH);  // the paths have room after them
    } else {
      std::memcpy(p, result.data(), result.size());
    }
    p += result.size();
    *p++ = '\n';
    out_.used += static_cast<std::size_t>(p - start);
    return true;
  }

  const PathsOptions& options_;
  const tiles::StoreLayout& layout_;
  Output& out_;
  std::unique_ptr<double[]> ra_, dec_;
  std::unique_ptr<Entry[]> entries_;
  std::unique_ptr<std::int64_t[]> ids_;
  std::unique_ptr<std::size_t[]> offsets_;
  std::size_t paths_size_;
  std::unique_ptr<char[]> paths_;
  std::size_t positions_ = 0;
  std::size_t entries_count_ = 0;
  std::uint64_t bad_lines_ = 0;
};

}  // namespace

int write_paths(std::FILE* in, const PathsOptions& options, const tiles::StoreLayout& layout,
                Output& out) {
  // The block and the bytes that reading a line may look at past its end.
  const std::unique_ptr<char[]> block(new char[BLOCK + LINE_REACH]());
  Writer writer(options, layout, out);
  std::size_t have = 0;
  std::uint64_t line = 0;
  bool first = true;      // no line but blank lines and comments yet
  bool skipping = false;  // in the rest of a line too long for the block
  bool end = false;
  while (!end) {
    const long got = read_some(in, block.get() + have, BLOCK - have);
    if (got < 0) {
      writer.write_batch();
      message(std::string("cannot read the positions: ") + std::strerror(errno));
      return STATUS_BAD_DATA;
    }
    end = got == 0;
    have += static_cast<std::size_t>(got);
    block[have] = '\n';  // after a last line without its line feed
    std::size_t pos = 0;
    if (skipping) {
      const void* lf = std::memchr(block.get(), '\n', have);
      if (lf == nullptr && !end) {
        have = 0;
        continue;
      }
      skipping = false;
      pos = lf == nullptr
                ? have
                : static_cast<std::size_t>(static_cast<const char*>(lf) - block.get()) + 1;
    }
    // Every whole line of the block, and at the end a last line without its
    // line feed.
    while (pos < have) {
      const char* const begin = block.get() + pos;
      const char* lf = static_cast<const char*>(std::memchr(begin, '\n', have - pos));
      if (lf == nullptr && !end) break;
      const char* const line_end = lf != nullptr ? lf : block.get() + have;
      ++line;
      const PositionLine p = read_position_line(begin, line_end, first);
      if (p.kind == PositionLine::position) {
        writer.add_position(line, p);
      } else if (p.kind == PositionLine::bad) {
        writer.add_bad(line, p.error, p.bad_field);
      }
      if (p.kind != PositionLine::skipped) first = false;
      pos = static_cast<std::size_t>(line_end - block.get()) + 1;
      if (writer.full() && !writer.write_batch()) return STATUS_BAD_DATA;
    }
    // The lines of the batch point into the block: out before it moves.
    if (!writer.write_batch()) return STATUS_BAD_DATA;
    if (pos == 0 && have == BLOCK) {
      // A line longer than the block: bad, and the rest of it skipped.
      ++line;
      writer.add_bad(line, TOO_LONG.c_str());
      if (!writer.write_batch()) return STATUS_BAD_DATA;
      first = false;
      skipping = true;
      have = 0;
      continue;
    }
    if (pos < have) std::memmove(block.get(), block.get() + pos, have - pos);
    have = pos < have ? have - pos : 0;
    // A reader waiting on a slow pipe sees each block's lines at once.
    if (static_cast<std::size_t>(got) < BLOCK / 2 && !flush(out)) return STATUS_BAD_DATA;
  }
  if (writer.bad_lines() > 0) {
    message(std::to_string(writer.bad_lines()) +
            (writer.bad_lines() == 1 ? " bad line" : " bad lines") +
            ", each written as an empty line");
    return STATUS_BAD_DATA;
  }
  return STATUS_OK;
}

}  // namespace molvard
