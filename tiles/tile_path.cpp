// Paths of the files of the store.
//
// Notes:
// 1) The cell texts of the store (quarter counts 0 to 1439) come from a table
//    made at compile time: the digits of the whole degrees, a point, and 00,
//    25, 50 or 75, which is what Quembrant writes for every value below 1000
//    (the store's tests compare every file's path with Quembrant's).
// 2) Reading accepts exactly the texts that writing gives.
#include "tiles/tile_path.h"

#include <array>
#include <cstring>

#include "constants.h"

namespace tiles {

namespace {

// A cell text and its length; the 8 bytes are copied whole, the length
// says how many count.
struct CellText {
  char c[8];
  unsigned char n;
};

constexpr std::array<CellText, RA_CELLS> make_texts() {
  std::array<CellText, RA_CELLS> t{};
  for (int k = 0; k < RA_CELLS; ++k) {
    CellText& m = t[static_cast<std::size_t>(k)];
    const int degrees = k / 4;
    int n = 0;
    if (degrees >= 100) m.c[n++] = static_cast<char>('0' + degrees / 100);
    if (degrees >= 10) m.c[n++] = static_cast<char>('0' + degrees / 10 % 10);
    m.c[n++] = static_cast<char>('0' + degrees % 10);
    m.c[n++] = '.';
    const int hundredths = k % 4 * 25;
    m.c[n++] = static_cast<char>('0' + hundredths / 10);
    m.c[n++] = static_cast<char>('0' + hundredths % 10);
    m.n = static_cast<unsigned char>(n);
  }
  return t;
}
constexpr std::array<CellText, RA_CELLS> TEXTS = make_texts();

char* append(char* p, std::string_view text) {
  if (text.empty()) return p;  // an empty root has no data to copy
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* cell(char* p, int quarters) {
  const CellText& m = TEXTS[static_cast<std::size_t>(quarters)];
  std::memcpy(p, m.c, sizeof m.c);
  return p + m.n;
}

// Reads a cell text at P (no leading zero, a point, two decimals that are a
// multiple of 25, at most 999.75): the quarter count, P moved past it; or
// -1 for no such text.
int read_cell(const char*& p, const char* end) {
  const char* q = p;
  int degrees = 0;
  while (q < end && q - p < 3 && static_cast<unsigned char>(*q - '0') < 10) {
    degrees = degrees * 10 + (*q++ - '0');
  }
  const std::ptrdiff_t digits = q - p;
  if (digits == 0 || (digits > 1 && *p == '0') || end - q < 3 || q[0] != '.') return -1;
  int quarter;
  switch ((q[1] << 8) | q[2]) {
    case ('0' << 8) | '0':
      quarter = 0;
      break;
    case ('2' << 8) | '5':
      quarter = 1;
      break;
    case ('5' << 8) | '0':
      quarter = 2;
      break;
    case ('7' << 8) | '5':
      quarter = 3;
      break;
    default:
      return -1;
  }
  p = q + 3;
  return degrees * 4 + quarter;
}

bool follows(const char*& p, const char* end, std::string_view text) {
  if (text.empty()) return true;  // an empty root: p may be null then
  if (static_cast<std::size_t>(end - p) < text.size() ||
      std::memcmp(p, text.data(), text.size()) != 0) {
    return false;
  }
  p += text.size();
  return true;
}

bool follows(const char*& p, const char* end, char c) {
  if (p == end || *p != c) return false;
  ++p;
  return true;
}

bool hemisphere(const char*& p, const char* end, bool& south) {
  if (p == end || (*p != 'N' && *p != 'S')) return false;
  south = *p++ == 'S';
  return true;
}

PathReading failure(PathError e) { return PathReading{NO_FILE, e}; }

PathReading read_polar(const char* p, const char* end, char separator) {
  bool south = false;
  if (!follows(p, end, separator)) return failure(PathError::no_polar_separator);
  if (!hemisphere(p, end, south)) return failure(PathError::polar_hemisphere);
  // "89" and the extension, nothing between: S8988.75.RADX is no file.
  const char* q = p;
  if (follows(q, end, BANDE_SOMMET) && follows(q, end, EXTENSION) && q == end) {
    return PathReading{TileFile{south, TOP_BAND, -1}, PathError::none};
  }
  const int quarters = read_cell(p, end);
  if (quarters < 0) return failure(PathError::polar_band_text);
  if (quarters < BANDS || quarters >= TOP_BAND) return failure(PathError::polar_band_outside);
  if (!follows(p, end, EXTENSION) || p != end) return failure(PathError::not_radx);
  return PathReading{TileFile{south, quarters, -1}, PathError::none};
}

}  // namespace

const char* path_error_text(PathError e) {
  switch (e) {
    case PathError::none:
      return "no error";
    case PathError::wrong_root:
      return "does not begin with the root of the store and a separator";
    case PathError::wrong_directory:
      return "the directory is not poles nor a band N... or S...";
    case PathError::band_text:
    case PathError::band_outside:
      return "the directory is not a band 0.00 to 87.75";
    case PathError::no_band_separator:
      return "the band directory is not followed by a separator";
    case PathError::ra_text:
    case PathError::ra_outside:
      return "the file name does not begin with a right ascension 0.00 to 359.75";
    case PathError::band_not_repeated:
      return "the file name does not repeat the hemisphere and band of its directory";
    case PathError::not_radx:
      return "the file name does not end in .RADX";
    case PathError::no_polar_separator:
      return "\"poles\" is not followed by a separator";
    case PathError::polar_hemisphere:
      return "a polar file name begins with N or S";
    case PathError::polar_band_text:
    case PathError::polar_band_outside:
      return "a polar file is N or S and 88.00, 88.25, 88.50, 88.75 or 89";
  }
  return "unknown error";
}

std::size_t write_tile_path(const TileFile& f, const StoreLayout& layout, char* out) {
  if (!is_store_file(f)) return 0;
  const char h = f.south ? 'S' : 'N';
  char* p = append(out, layout.root);
  *p++ = layout.separator;
  if (f.band >= BANDS) {
    p = append(p, REPERTOIRE_POLES);
    *p++ = layout.separator;
    *p++ = h;
    p = f.band == TOP_BAND ? append(p, BANDE_SOMMET) : cell(p, f.band);
  } else {
    *p++ = h;
    p = cell(p, f.band);
    *p++ = layout.separator;
    p = cell(p, f.ra_cell);
    *p++ = h;
    p = cell(p, f.band);
  }
  p = append(p, EXTENSION);
  return static_cast<std::size_t>(p - out);
}

std::string tile_path(const TileFile& f, const StoreLayout& layout) {
  char text[256 + TILE_PATH_EXTRA];
  if (layout.root.size() <= 256) return std::string(text, write_tile_path(f, layout, text));
  std::string s(layout.root.size() + TILE_PATH_EXTRA, '\0');
  s.resize(write_tile_path(f, layout, s.data()));
  return s;
}

PathReading read_tile_path(std::string_view t, const StoreLayout& layout) {
  const char* p = t.data();
  const char* const end = p + t.size();
  if (!follows(p, end, layout.root) || !follows(p, end, layout.separator)) {
    return failure(PathError::wrong_root);
  }
  if (follows(p, end, REPERTOIRE_POLES)) return read_polar(p, end, layout.separator);

  bool south = false;
  if (!hemisphere(p, end, south)) return failure(PathError::wrong_directory);
  const char* const band_start = p;
  const int band = read_cell(p, end);
  if (band < 0) return failure(PathError::band_text);
  if (band >= BANDS) return failure(PathError::band_outside);
  const std::string_view band_dir(band_start, static_cast<std::size_t>(p - band_start));
  if (!follows(p, end, layout.separator)) return failure(PathError::no_band_separator);
  const int ra_cell = read_cell(p, end);
  if (ra_cell < 0) return failure(PathError::ra_text);
  if (ra_cell >= RA_CELLS) return failure(PathError::ra_outside);
  if (!follows(p, end, south ? 'S' : 'N') || !follows(p, end, band_dir)) {
    return failure(PathError::band_not_repeated);
  }
  if (!follows(p, end, EXTENSION) || p != end) return failure(PathError::not_radx);
  return PathReading{TileFile{south, band, ra_cell}, PathError::none};
}

}  // namespace tiles
