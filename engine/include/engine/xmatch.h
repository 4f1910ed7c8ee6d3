// Cross-match of a left catalogue against a store: for each left row, the
// nearest store row within a radius, or every one, written as CSV in the
// order of the left rows.
//
// The run goes in three steps, each within a memory budget:
// 1) start_xmatch, then add_left_row for every left row in input order:
//    each row is kept (in memory, or on disk beyond the budget), and a
//    request for each store file within the radius of its position is
//    filed under that file.
// 2) match_store: the requests in store order, file by file; each store
//    file with requests is read once, organised for matching, and the rows
//    found within the radius are kept as candidates under the left row's
//    number.
// 3) write_xmatch: the left rows in input order, each with its candidates,
//    nearest first (ties in store order: file, then row).
// Reading the catalogues is the caller's: rows come in and go out as bytes,
// never re-formatted.
#ifndef ENGINE_XMATCH_H
#define ENGINE_XMATCH_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_types.h"
#include "engine/store_rows.h"
#include "tiles/regions.h"

namespace engine {

// Largest radius of a cross-match, arcseconds.
inline constexpr double XMATCH_MAX_RADIUS_ARCSEC = 3600.0;

// Memory budget of a cross-match by default, and the least one accepted,
// MiB.
inline constexpr std::size_t XMATCH_DEFAULT_MEMORY_MIB = 512;
inline constexpr std::size_t XMATCH_MIN_MEMORY_MIB = 16;

struct XmatchOptions {
  double radius_arcsec = 1.0;  // 0 to XMATCH_MAX_RADIUS_ARCSEC
  bool all = false;            // every store row within the radius, not the nearest only
  bool left = false;           // also the left rows with no match, store fields empty
  std::size_t memory_bytes = XMATCH_DEFAULT_MEMORY_MIB << 20;
  unsigned jobs = 1;               // threads that match store files
  std::filesystem::path temp_dir;  // an empty directory for the spills, the caller's
  // Where run_xmatch and xmatch_positions make that directory (spill_dir.h);
  // empty: the system's temporary directory.
  std::filesystem::path temp_parent;
  // False when the caller can give the left rows again, in input order, at
  // the end (a regular file read twice): they are then not kept, and
  // write_xmatch is to be given them.
  bool keep_left_rows = true;
};

// The names of a cross-match's output columns after the left catalogue's:
// the one rule of every face (molvard xmatch, molvard.dask.crossmatch).
//   separation  separation_arcsec, with the suffix _store (again, until it
//               is no left name) when the left has a column of that name
//   store       the store's columns in order, each with the suffix _store
//               (again, until it is a name of neither the left, the
//               separation, nor a store column before it)
// So every output name is unique when the left's and the store's are.
struct XmatchNames {
  std::vector<std::string> store;
  std::string separation;
};
XmatchNames xmatch_output_names(const std::vector<std::string>& left_names,
                                const std::vector<std::string>& store_names);

// Appends a row to R.
void add_store_row(StoreFileRows& r, std::string_view row, double ra, double dec);

// Reads the store file of a tile id into OUT (cleared by the caller), for
// ASKING left rows (at least: a file asked by many is matched in chunks).
// It may give the file mapped (StoreFileRows::mapped), which the run then
// keeps to its end when it holds enough of its rows. Returns false for a
// file that the store does not have. Called once per file, from several
// threads at once when jobs > 1.
using ReadStoreFile = std::function<bool(std::int64_t id, std::size_t asking, StoreFileRows& out)>;

// Takes the output's bytes, in order.
using WriteOutput = std::function<void(std::string_view bytes)>;

// What a run found.
struct XmatchCounts {
  std::uint64_t left_rows = 0;     // left rows read
  std::uint64_t not_in_store = 0;  // of which with no position in the store
  std::uint64_t matched = 0;       // left rows with a store row within the radius
  std::uint64_t lines = 0;         // lines written after the header
  std::uint64_t store_files = 0;   // store files read
  std::uint64_t requests = 0;      // (left row, store file) pairs searched
};

struct XmatchState;

// A run under way.
struct Xmatch {
  std::unique_ptr<XmatchState, void (*)(XmatchState*)> state;
};

// Starts a run. Throws a usage Error for a radius outside
// [0, XMATCH_MAX_RADIUS_ARCSEC] or NaN.
Xmatch start_xmatch(const XmatchOptions& options);

// The next left row, in input order.
//
// Given:
//   row       the row's bytes, without its line end
//   tile_id   the tile id of its position (tiles::tile_id_of_degrees), or a
//             negative value for a position that is not in the store or
//             not a number
//   ra, dec   its position, degrees (ignored for a negative tile id)
// Notes:
// 1) Throws an io Error naming the file when a spill cannot be
//    written.
void add_left_row(Xmatch& x, std::string_view row, std::int64_t tile_id, double ra, double dec);

// The next left rows, in input order: add_left_row for each, with the files
// within the radius of their positions found for the whole batch at once.
// ROWS, TILE_IDS, RA and DEC are of one size; ROWS may be empty when the run
// does not keep the left rows (XmatchOptions::keep_left_rows false).
void add_left_rows(Xmatch& x, std::span<const std::string_view> rows,
                   std::span<const std::int64_t> tile_ids, std::span<const double> ra,
                   std::span<const double> dec);

// Matches the left rows against the store files within the radius of them,
// each read once through READ.
void match_store(Xmatch& x, const ReadStoreFile& read);

// The tile ids whose files the left rows added so far ask for, as ranges
// in increasing order (each full false): what of the store's indexes the
// match reads.
std::vector<tiles::TileRange> xmatch_tiles(const Xmatch& x);

// Takes a match: the left row's number (from 0, in input order), the store
// row's bytes (valid during the call) and the separation in arcseconds.
using FoundMatch =
    std::function<void(std::uint64_t left, std::string_view store_row, double separation_arcsec)>;

// The matches of the run instead of its output lines, in the order
// write_xmatch writes them: left rows in input order, each one's store rows
// nearest first (ties in store order), the nearest only unless options.all.
// Left rows with no match give nothing.
XmatchCounts for_each_match(Xmatch& x, const FoundMatch& found);

// Gives the next left row, in input order, without its line end: false at
// the end. ROW stays valid until the next call.
using ReadLeftRow = std::function<bool(std::string_view& row)>;

// Writes the output: HEADER (the joined header line, its line end
// included), then the lines, through WRITE. STORE_COLUMNS: the number of
// store columns, for the empty fields of an unmatched left row.
//
// Notes:
// 1) The left rows are those kept by add_left_row; for a run started with
//    keep_left_rows false, those LEFT gives, which must be the same rows
//    again: a different number of them throws a data Error.
XmatchCounts write_xmatch(Xmatch& x, std::string_view header, std::size_t store_columns,
                          const WriteOutput& write);
XmatchCounts write_xmatch(Xmatch& x, std::string_view header, std::size_t store_columns,
                          const ReadLeftRow& left, const WriteOutput& write);

// A whole cross-match from the files.
//   store                   the store's directory (a finished partition)
//   input                   the left catalogue: a CSV file, .gz, or "-"
//   ra_column, dec_column   its position columns (empty: ra and dec, case
//                           ignored), as for partition
//   options                 as above; temp_dir is made and removed here,
//                           under temp_parent
struct XmatchCommand {
  std::string store;
  std::string input;
  std::string ra_column;
  std::string dec_column;
  XmatchOptions options;
};

// The matches of positions given as numbers (the Python package's
// cross-match): the same store rows, separations and order as run_xmatch
// gives for left rows at those positions.
//   store     the store's directory
//   ra, dec   positions, degrees, one size; a NaN or a position outside
//             the store matches nothing
//   options   radius_arcsec, all, memory_bytes, jobs (temp_dir,
//             keep_left_rows and left are the function's own)
// Returned:
//   left, separation_arcsec   for each match, the position's index and the
//                             separation, in write_xmatch's order
//   rows                      the store rows matched, each followed by LF
struct PositionMatches {
  std::vector<std::uint64_t> left;
  std::vector<double> separation_arcsec;
  std::string rows;
};
PositionMatches xmatch_positions(const std::string& store, std::span<const double> ra,
                                 std::span<const double> dec, const XmatchOptions& options);

// The left catalogue's columns with their types, read from all its values
// (the rows run_xmatch reads, read the same way: a malformed row throws the
// same Error), and its position columns RA and DEC. For a typed output,
// read once before the run; standard input cannot be read twice.
struct XmatchLeftColumns {
  std::vector<ColumnInfo> columns;
  std::size_t ra = 0, dec = 0;
};
XmatchLeftColumns xmatch_left_columns(const XmatchCommand& command);

// Runs a cross-match, the output through WRITE.
//
// Notes:
// 1) The left catalogue is read as partition reads its input: comment
//    lines, the header, RFC 4180 rows. A malformed row ends the run with a
//    data Error "FILE:LINE: what", before anything is written; a missing
//    position column is a usage Error. A position that does not read as a
//    number, or that is not in the store, makes an unmatched row.
// 2) The store's files are those of its index with rows; each is read at
//    most once, and only those within the radius of some left row.
// 3) Throws engine::Error (store: no store or no manifest; io; data;
//    usage, also for a radius outside its range).
XmatchCounts run_xmatch(const XmatchCommand& command, const WriteOutput& write);

}  // namespace engine

#endif
