// The store as a whole: its files, their order and their ids.
#ifndef TILES_STORE_H
#define TILES_STORE_H

#include <cstdint>

namespace tiles {

// Right-ascension cells of a band, ordinary bands per hemisphere, polar files
// per hemisphere, rings (from the south pole to the north pole) and files.
inline constexpr int RA_CELLS = 1440;
inline constexpr int BANDS = 352;
inline constexpr int CAP_FILES = 5;
inline constexpr int RINGS = 2 * (BANDS + CAP_FILES);
inline constexpr std::int64_t STORE_SIZE = 2 * (std::int64_t{BANDS} * RA_CELLS + CAP_FILES);
static_assert(STORE_SIZE == 1'013'770);

// Id values that are no file: a position outside the store (right ascension
// outside [0, 360) or declination outside [-90, 90] degrees), and a position
// on which Quembrant would trap (NaN, infinite, beyond the cell arithmetic).
inline constexpr std::int64_t NOT_IN_STORE = -1;
inline constexpr std::int64_t INVALID_POSITION = -2;

// Band of the polar files that reach the pole (89 and beyond); the polar
// files below it are the bands 352 to 355 (88.00 to 88.75 degrees).
inline constexpr int TOP_BAND = BANDS + CAP_FILES - 1;

// A file of the store.
//   south    hemisphere: true for S
//   band     quarter count of the declination's magnitude: 0 to 351 for an
//            ordinary band (0.00 to 87.75), 352 to 355 for the polar files
//            88.00 to 88.75, TOP_BAND for the file 89
//   ra_cell  quarter count of the right ascension, 0 to 1439 (0.00 to
//            359.75); -1 for a polar file
struct TileFile {
  bool south;
  int band;
  int ra_cell;
  friend constexpr bool operator==(const TileFile&, const TileFile&) = default;
};

// A TileFile that is no file of the store: what tile_of_id gives for an id
// outside the store, and read_tile_path for a text that is no path.
inline constexpr TileFile NO_FILE{false, -1, -1};

// Ring of a band: 0 for S89 up to RINGS - 1 for N89. Rings are in the order of
// declination: S89, S88.75 ... S88.00, S87.75 ... S0.00, N0.00 ... N87.75,
// N88.00 ... N88.75, N89.
constexpr int ring_of_band(bool south, int band) {
  return south ? TOP_BAND - band : RINGS / 2 + band;
}
constexpr bool ring_is_south(int ring) { return ring < RINGS / 2; }
constexpr int band_of_ring(int ring) {
  return ring_is_south(ring) ? TOP_BAND - ring : ring - RINGS / 2;
}
constexpr bool ring_is_polar(int ring) { return band_of_ring(ring) >= BANDS; }

// Files in a ring (1 polar, RA_CELLS ordinary) and the id of its first file.
constexpr int ring_size(int ring) { return ring_is_polar(ring) ? 1 : RA_CELLS; }
constexpr std::int64_t ring_first_id(int ring) {
  if (ring < CAP_FILES) return ring;
  if (ring < RINGS - CAP_FILES) return CAP_FILES + std::int64_t{ring - CAP_FILES} * RA_CELLS;
  return STORE_SIZE - RINGS + ring;
}

// True for a file of the store, and for a tile id of one.
constexpr bool is_store_file(const TileFile& f) {
  if (f.band < 0 || f.band > TOP_BAND) return false;
  if (f.band >= BANDS) return f.ra_cell == -1;
  return f.ra_cell >= 0 && f.ra_cell < RA_CELLS;
}
constexpr bool is_store_id(std::int64_t id) { return id >= 0 && id < STORE_SIZE; }

// Tile id of a file: its index in store order, 0 to STORE_SIZE - 1, rings
// from south to north and, within a band, right ascension from 0.00 up.
//
// Given:
//   f        TileFile  any
// Returned (function value):
//            int64     its tile id; NOT_IN_STORE when f is no file of the
//                      store (is_store_file false)
constexpr std::int64_t tile_id(const TileFile& f) {
  if (!is_store_file(f)) return NOT_IN_STORE;
  const int ring = ring_of_band(f.south, f.band);
  return ring_first_id(ring) + (f.band >= BANDS ? 0 : f.ra_cell);
}

// Ring of a tile id (0 <= id < STORE_SIZE).
constexpr int ring_of_id(std::int64_t id) {
  if (id < CAP_FILES) return static_cast<int>(id);
  if (id >= STORE_SIZE - CAP_FILES) return static_cast<int>(id - (STORE_SIZE - RINGS));
  return CAP_FILES + static_cast<int>((id - CAP_FILES) / RA_CELLS);
}

// The file of a tile id.
//
// Given:
//   id       int64     any
// Returned (function value):
//            TileFile  the file with that id; NO_FILE for an id outside
//                      the store (is_store_id false)
constexpr TileFile tile_of_id(std::int64_t id) {
  if (!is_store_id(id)) return NO_FILE;
  const int ring = ring_of_id(id);
  const int band = band_of_ring(ring);
  const int cell = band >= BANDS ? -1 : static_cast<int>(id - ring_first_id(ring));
  return TileFile{ring_is_south(ring), band, cell};
}

}  // namespace tiles

#endif
