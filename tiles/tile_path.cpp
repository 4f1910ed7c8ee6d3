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
struct TexteMaille {
  char c[8];
  unsigned char n;
};

constexpr std::array<TexteMaille, RA_CELLS> faire_textes() {
  std::array<TexteMaille, RA_CELLS> t{};
  for (int k = 0; k < RA_CELLS; ++k) {
    TexteMaille& m = t[static_cast<std::size_t>(k)];
    const int degres = k / 4;
    int n = 0;
    if (degres >= 100) m.c[n++] = static_cast<char>('0' + degres / 100);
    if (degres >= 10) m.c[n++] = static_cast<char>('0' + degres / 10 % 10);
    m.c[n++] = static_cast<char>('0' + degres % 10);
    m.c[n++] = '.';
    const int centiemes = k % 4 * 25;
    m.c[n++] = static_cast<char>('0' + centiemes / 10);
    m.c[n++] = static_cast<char>('0' + centiemes % 10);
    m.n = static_cast<unsigned char>(n);
  }
  return t;
}
constexpr std::array<TexteMaille, RA_CELLS> TEXTES = faire_textes();

char* ajouter(char* p, std::string_view texte) {
  if (texte.empty()) return p;  // an empty root has no data to copy
  std::memcpy(p, texte.data(), texte.size());
  return p + texte.size();
}

char* maille(char* p, int quarts) {
  const TexteMaille& m = TEXTES[static_cast<std::size_t>(quarts)];
  std::memcpy(p, m.c, sizeof m.c);
  return p + m.n;
}

// Reads a cell text at P (no leading zero, a point, two decimals that are a
// multiple of 25), below LIMITE quarters: the quarter count, P moved past
// it; or -1.
int lire_maille(const char*& p, const char* fin, int limite) {
  const char* q = p;
  int degres = 0;
  while (q < fin && q - p < 3 && static_cast<unsigned char>(*q - '0') < 10) {
    degres = degres * 10 + (*q++ - '0');
  }
  const std::ptrdiff_t chiffres = q - p;
  if (chiffres == 0 || (chiffres > 1 && *p == '0') || fin - q < 3 || q[0] != '.') return -1;
  int quart;
  switch ((q[1] << 8) | q[2]) {
    case ('0' << 8) | '0':
      quart = 0;
      break;
    case ('2' << 8) | '5':
      quart = 1;
      break;
    case ('5' << 8) | '0':
      quart = 2;
      break;
    case ('7' << 8) | '5':
      quart = 3;
      break;
    default:
      return -1;
  }
  const int quarts = degres * 4 + quart;
  if (quarts >= limite) return -1;
  p = q + 3;
  return quarts;
}

bool suit(const char*& p, const char* fin, std::string_view texte) {
  if (texte.empty()) return true;  // an empty root: p may be null then
  if (static_cast<std::size_t>(fin - p) < texte.size() ||
      std::memcmp(p, texte.data(), texte.size()) != 0) {
    return false;
  }
  p += texte.size();
  return true;
}

bool suit(const char*& p, const char* fin, char c) {
  if (p == fin || *p != c) return false;
  ++p;
  return true;
}

bool hemisphere(const char*& p, const char* fin, bool& sud) {
  if (p == fin || (*p != 'N' && *p != 'S')) return false;
  sud = *p++ == 'S';
  return true;
}

PathReading erreur(const char* texte) { return PathReading{TileFile{false, -1, -1}, texte}; }

PathReading lire_polaire(const char* p, const char* fin, char separateur) {
  bool sud = false;
  if (!suit(p, fin, separateur)) return erreur("\"poles\" is not followed by a separator");
  if (!hemisphere(p, fin, sud)) return erreur("a polar file name begins with N or S");
  // "89" and the extension, nothing between: S8988.75.RADX is no file.
  const char* q = p;
  if (suit(q, fin, BANDE_SOMMET) && suit(q, fin, EXTENSION) && q == fin) {
    return PathReading{TileFile{sud, TOP_BAND, -1}, nullptr};
  }
  const int quarts = lire_maille(p, fin, TOP_BAND);
  if (quarts < BANDS) return erreur("a polar file is N or S and 88.00, 88.25, 88.50, 88.75 or 89");
  if (!suit(p, fin, EXTENSION) || p != fin) return erreur("the file name does not end in .RADX");
  return PathReading{TileFile{sud, quarts, -1}, nullptr};
}

}  // namespace

std::size_t write_tile_path(const TileFile& f, const StoreLayout& layout, char* out) {
  const char h = f.south ? 'S' : 'N';
  char* p = ajouter(out, layout.root);
  *p++ = layout.separator;
  if (f.band >= BANDS) {
    p = ajouter(p, REPERTOIRE_POLES);
    *p++ = layout.separator;
    *p++ = h;
    p = f.band == TOP_BAND ? ajouter(p, BANDE_SOMMET) : maille(p, f.band);
  } else {
    *p++ = h;
    p = maille(p, f.band);
    *p++ = layout.separator;
    p = maille(p, f.ra_cell);
    *p++ = h;
    p = maille(p, f.band);
  }
  p = ajouter(p, EXTENSION);
  return static_cast<std::size_t>(p - out);
}

std::string tile_path(const TileFile& f, const StoreLayout& layout) {
  char texte[256 + TILE_PATH_EXTRA];
  if (layout.root.size() <= 256) return std::string(texte, write_tile_path(f, layout, texte));
  std::string s(layout.root.size() + TILE_PATH_EXTRA, '\0');
  s.resize(write_tile_path(f, layout, s.data()));
  return s;
}

PathReading read_tile_path(std::string_view t, const StoreLayout& layout) {
  const char* p = t.data();
  const char* const fin = p + t.size();
  if (!suit(p, fin, layout.root) || !suit(p, fin, layout.separator)) {
    return erreur("does not begin with the root of the store and a separator");
  }
  if (suit(p, fin, REPERTOIRE_POLES)) return lire_polaire(p, fin, layout.separator);

  bool sud = false;
  if (!hemisphere(p, fin, sud)) return erreur("the directory is not poles nor a band N... or S...");
  const char* const bande_texte = p;
  const int bande = lire_maille(p, fin, BANDS);
  if (bande < 0) return erreur("the directory is not a band 0.00 to 87.75");
  const std::string_view bande_dir(bande_texte, static_cast<std::size_t>(p - bande_texte));
  if (!suit(p, fin, layout.separator)) {
    return erreur("the band directory is not followed by a separator");
  }
  const int cellule = lire_maille(p, fin, RA_CELLS);
  if (cellule < 0) {
    return erreur("the file name does not begin with a right ascension 0.00 to 359.75");
  }
  if (!suit(p, fin, sud ? 'S' : 'N') || !suit(p, fin, bande_dir)) {
    return erreur("the file name does not repeat the hemisphere and band of its directory");
  }
  if (!suit(p, fin, EXTENSION) || p != fin) return erreur("the file name does not end in .RADX");
  return PathReading{TileFile{sud, bande, cellule}, nullptr};
}

}  // namespace tiles
