// Paths of the files of the store.
#include "tiles/tile_path.h"

#include <cstring>

#include "cell.h"
#include "constants.h"

namespace tiles {

namespace {

char* ajouter(char* p, std::string_view texte) {
  std::memcpy(p, texte.data(), texte.size());
  return p + texte.size();
}

// Text of a quarter count below 1000 degrees, as Quembrant writes the cell:
// the same routine, on the same single-precision value.
char* maille(char* p, int quarts) {
  char texte[TEXTE_MAILLE_MAX];
  const std::size_t n = texte_maille_nu(static_cast<float>(quarts) * MAILLE_AD, texte);
  return ajouter(p, std::string_view(texte, n));
}

// Reads the text of a cell at the start of T (digits, a point, two
// decimals that are a multiple of 25, no leading zero), below LIMITE
// quarters. Returns the quarter count and advances T, or -1.
int lire_maille(std::string_view& t, int limite) {
  std::size_t i = 0;
  int entier = 0;
  while (i < t.size() && i < 4 && t[i] >= '0' && t[i] <= '9') entier = entier * 10 + (t[i++] - '0');
  if (i == 0 || i == 4 || (i > 1 && t[0] == '0')) return -1;
  if (t.size() < i + 3 || t[i] != '.') return -1;
  const char d1 = t[i + 1], d2 = t[i + 2];
  int quart;
  if (d1 == '0' && d2 == '0') {
    quart = 0;
  } else if (d1 == '2' && d2 == '5') {
    quart = 1;
  } else if (d1 == '5' && d2 == '0') {
    quart = 2;
  } else if (d1 == '7' && d2 == '5') {
    quart = 3;
  } else {
    return -1;
  }
  const int quarts = entier * 4 + quart;
  if (quarts >= limite) return -1;
  t.remove_prefix(i + 3);
  return quarts;
}

bool prefixe(std::string_view& t, std::string_view p) {
  if (t.substr(0, p.size()) != p) return false;
  t.remove_prefix(p.size());
  return true;
}

bool hemisphere(std::string_view& t, bool& sud) {
  if (t.empty() || (t[0] != 'N' && t[0] != 'S')) return false;
  sud = t[0] == 'S';
  t.remove_prefix(1);
  return true;
}

PathReading erreur(const char* texte) { return PathReading{TileFile{false, -1, -1}, texte}; }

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
  std::string s(layout.root.size() + TILE_PATH_EXTRA, '\0');
  s.resize(write_tile_path(f, layout, s.data()));
  return s;
}

PathReading read_tile_path(std::string_view t, const StoreLayout& layout) {
  if (!prefixe(t, layout.root) || !prefixe(t, std::string_view(&layout.separator, 1))) {
    return erreur("does not begin with the root of the store and a separator");
  }
  bool sud = false;
  TileFile f{};
  if (prefixe(t, REPERTOIRE_POLES)) {
    if (!prefixe(t, std::string_view(&layout.separator, 1))) {
      return erreur("\"poles\" is not followed by a separator");
    }
    if (!hemisphere(t, sud)) return erreur("a polar file name begins with N or S");
    // "89" and the extension, nothing between: the "89" is not taken off
    // before a band (S8988.75.RADX is no file).
    if (t.substr(0, BANDE_SOMMET.size()) == BANDE_SOMMET &&
        t.substr(BANDE_SOMMET.size()) == EXTENSION)
      return PathReading{TileFile{sud, TOP_BAND, -1}, nullptr};
    const int quarts = lire_maille(t, TOP_BAND);
    if (quarts < BANDS)
      return erreur("a polar file is N or S and 88.00, 88.25, 88.50, 88.75 or 89");
    if (t != EXTENSION) return erreur("the file name does not end in .RADX");
    f = TileFile{sud, quarts, -1};
    return PathReading{f, nullptr};
  }
  if (!hemisphere(t, sud)) return erreur("the directory is not poles nor a band N... or S...");
  const std::string_view bande_texte = t;
  const int bande = lire_maille(t, BANDS);
  if (bande < 0) return erreur("the directory is not a band 0.00 to 87.75");
  const std::string_view bande_dir = bande_texte.substr(0, bande_texte.size() - t.size());
  if (!prefixe(t, std::string_view(&layout.separator, 1))) {
    return erreur("the band directory is not followed by a separator");
  }
  const int cellule = lire_maille(t, RA_CELLS);
  if (cellule < 0)
    return erreur("the file name does not begin with a right ascension 0.00 to 359.75");
  bool sud_fichier = false;
  if (!hemisphere(t, sud_fichier) || sud_fichier != sud || !prefixe(t, bande_dir)) {
    return erreur("the file name does not repeat the hemisphere and band of its directory");
  }
  if (t != EXTENSION) return erreur("the file name does not end in .RADX");
  return PathReading{TileFile{sud, bande, cellule}, nullptr};
}

}  // namespace tiles
