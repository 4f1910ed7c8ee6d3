// Cross-matching positions against the rows of store files: for each left
// position, the nearest store row within a radius, or every one. Pure: whole
// arrays in, whole arrays out, no I/O.
#ifndef ENGINE_MATCH_H
#define ENGINE_MATCH_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// A store row as the matching keeps it: its unit vector (for a quick
// chord test), its right ascension and declination and the sine and cosine
// of its declination (for the exact separation), and its row in the file.
struct MatchEntry {
  double x, y, z;
  double ra, dec;
  double sin_dec, cos_dec;
  std::uint64_t row;
};

// A zone of a store file: rows [first, end) of its entries, whose
// declinations are in [dec_min, dec_max].
struct MatchZone {
  double dec_min, dec_max;
  std::uint64_t first, end;
};

// The rows of one store file organised for matching: cut by declination
// into zones (of equal height, or of equal counts where rows bunch), each
// zone sorted by right ascension, so that a left position looks only at the
// rows of the zones that cross the band of declinations within the radius,
// and in each only at those within the radius in right ascension.
//   zones        in declination order (a zone's dec_min is at least the
//                dec_max of the zone before)
//   ra           right ascensions of the entries, ascending in each zone
//   entries      the rows, zone by zone
//   ra_in_turn   true when every right ascension is in [0, 360)
//   rows         the number of rows given (rows with no usable position are
//                left out of the entries, but keep their numbers)
struct MatchFile {
  std::vector<MatchZone> zones;
  std::vector<double> ra;
  std::vector<MatchEntry> entries;
  bool ra_in_turn = true;
  std::uint64_t rows = 0;
};

// Organises the rows of a store file for matching.
//
// Given:
//   ra_deg, dec_deg  span<const double>  positions of the rows, degrees, in
//                                        file order, one a row
// Returned (function value):
//                    MatchFile           the rows in zones
//
// Notes:
// 1) A row whose position is not a finite right ascension and a declination
//    in [-90, 90] can match nothing: it is left out.
// 2) Zones of about 4 times the square root of the rows (at least 32): a
//    file of 200 rows has 4, one of 30,000 rows 43.
// 3) ra_deg and dec_deg of different sizes give an empty MatchFile (no
//    zones, rows 0).
// 4) No trap escapes; the caller's floating-point state is left as found.
MatchFile match_file(std::span<const double> ra_deg, std::span<const double> dec_deg);

// A store row found for a left position.
//   left            index of the left position in the arrays given
//   file            index of the store file in the list of files given
//   row             row in that file (as given to match_file)
//   separation_deg  great-circle distance between the two, degrees
struct MatchFound {
  std::size_t left;
  std::uint32_t file;
  std::uint64_t row;
  double separation_deg;
  friend constexpr bool operator==(const MatchFound&, const MatchFound&) = default;
};

// For each left position, the nearest store row within a radius.
//
// Given:
//   files            span of MatchFile*  the store files to search, in store
//                                        order (a file and its margin files,
//                                        by tile id)
//   ra_deg, dec_deg  span<const double>  left positions, degrees, of one size
//   radius_deg       double              degrees, in [0, 180]
// Returned:
//   out               one MatchFound per left position that has a store row
//                     within the radius, in left order (out is cleared first)
//   (function value)  false when the radius is outside [0, 180] or NaN, or
//                     when ra_deg and dec_deg differ in size (note 5; out is
//                     then empty), else true
//
// Notes:
// 1) Within means a separation <= radius_deg. Of store rows at the same
//    separation, the first in store order wins: the earlier file in files,
//    then the earlier row in the file.
// 2) Separations by Vincenty's formula with atan2, from the right ascension
//    difference reduced to [-180, 180] degrees: accurate to about 1e-15
//    radians (some 1e-10 arcseconds) at every angle, from 0 to 180 degrees.
//    Only pairs within that of the radius may go either way.
// 3) Each left position looks only at the zones that cross the band of
//    declinations within the radius (plus 1e-9 degrees), and in each zone
//    at the rows within the radius in right ascension (the half-width of a
//    cone, asin(sin r / cos dec), plus a margin), found by binary search,
//    across right ascension 0 too. A cone near a pole, or a file with a
//    right ascension outside [0, 360), has its zones looked at whole.
// 4) A left position that is not finite, or whose declination is outside
//    [-90, 90], matches nothing.
// 5) ra_deg and dec_deg of different sizes are refused whatever the radius:
//    no left position is looked at.
// 6) No trap escapes; the caller's floating-point state is left as found.
bool match_nearest(std::span<const MatchFile* const> files, std::span<const double> ra_deg,
                   std::span<const double> dec_deg, double radius_deg,
                   std::vector<MatchFound>& out);

// For each left position, every store row within a radius.
//
// Given:
//   as for match_nearest
// Returned:
//   out               the pairs, grouped by left position in left order;
//                     within a left position, nearest first, rows at the
//                     same separation in store order (out is cleared first)
//   (function value)  as for match_nearest
//
// Notes:
// 1) Same separations, band, refusals and floating-point behaviour as
//    match_nearest: the first pair of each left position is the one
//    match_nearest gives.
bool match_all(std::span<const MatchFile* const> files, std::span<const double> ra_deg,
               std::span<const double> dec_deg, double radius_deg, std::vector<MatchFound>& out);

// The rows of a store file as they are, in file order, not organised: for
// a file searched for a few left positions only, where organising it would
// cost more than the search.
struct MatchRows {
  std::span<const double> ra_deg, dec_deg;  // one a row
};

// match_nearest and match_all over files whose rows are not organised.
//
// Given:
//   files            span of MatchRows   the store files to search, in store
//                                        order
//   ra_deg, dec_deg, radius_deg          as for match_nearest
// Returned:
//   out, (function value)                as for match_nearest (match_all)
//
// Notes:
// 1) Every row of every file is looked at, so each call costs the product
//    of the left positions and the rows; the rows found and their
//    separations are those that match_nearest (match_all) gives, bit for
//    bit, for the same rows organised with match_file.
// 2) A file whose ra_deg and dec_deg differ in size holds no row.
// 3) No trap escapes; the caller's floating-point state is left as found.
bool match_rows_nearest(std::span<const MatchRows> files, std::span<const double> ra_deg,
                        std::span<const double> dec_deg, double radius_deg,
                        std::vector<MatchFound>& out);
bool match_rows_all(std::span<const MatchRows> files, std::span<const double> ra_deg,
                    std::span<const double> dec_deg, double radius_deg,
                    std::vector<MatchFound>& out);

// The files that hold a position within a radius of a left position: its
// own file and any other the radius reaches.
//
// Given:
//   own         int64   tile id of the left position's file (>= 0)
//   ra, dec     double  the left position, degrees, in the store
//   radius_deg  double  degrees, in [0, 1]
// Returned:
//   ids         the tile ids, ascending (cleared first)
//
// Notes:
// 1) Never a file missing (the files within the radius plus 1e-9 degrees
//    of the position, and perhaps a few more).
// 2) Most positions lie farther than the radius from every edge of their
//    file: that is told from the file's bounds with a conservative test
//    (the distance to a parallel is at least the declination difference;
//    to a meridian arc, at least the distance to its great circle), and
//    the answer is the own file alone. The others ask tiles::cone_tiles.
// 3) No trap escapes; the caller's floating-point state is left as found.
void target_files(std::int64_t own, double ra, double dec, double radius_deg,
                  std::vector<std::int64_t>& ids);

// target_files for many left positions at once: the list of each, one
// after the other.
//
// Given:
//   own         span<const int64>   tile ids of the positions' files; a
//                                   negative one has no files
//   ra, dec     span<const double>  the positions, degrees, of the same size
//   radius_deg  double              degrees, in [0, 1]
// Returned:
//   ids         the tile ids of position i in [ends[i - 1], ends[i]) (from 0
//               for the first), each list as target_files gives it
//   ends        one a position (both cleared first)
//
// Notes:
// 1) The quick test of note 2 of target_files runs for the whole batch in
//    one floating-point environment: most of the cost of a position that
//    is alone in its file was setting it up.
// 2) Spans of different sizes: the positions of the shortest.
void target_files_of(std::span<const std::int64_t> own, std::span<const double> ra,
                     std::span<const double> dec, double radius_deg, std::vector<std::int64_t>& ids,
                     std::vector<std::size_t>& ends);

}  // namespace engine

#endif
