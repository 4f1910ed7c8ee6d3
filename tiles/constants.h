// Fixed layout of the tile store.
#ifndef TILES_CONSTANTS_H
#define TILES_CONSTANTS_H

#include <string_view>

namespace tiles {

// Root directory of the tile store, without a trailing separator.
inline constexpr std::string_view REPERTOIREGAIA = "G:\\MOLVARD";

// Cell sizes in right ascension and declination, degrees.
inline constexpr float MAILLE_AD = 0.25f;
inline constexpr float MAILLE_DEC = 0.25f;

// The double nearest pi.
inline constexpr double PI = 3.141592653589793;

// 88 and 89 degrees in radians, bit for bit what 88 / 180 * PI and
// 89 / 180 * PI give, so that a typed 88 or 89 falls on the polar side.
inline constexpr double SEUIL_CALOTTE = 1.53588974175501;
inline constexpr double SEUIL_SOMMET = 1.5533430342749532;

// Directory of the polar-cap files, and the declination text of the files
// that reach the pole.
inline constexpr std::string_view REPERTOIRE_POLES = "poles";
inline constexpr std::string_view BANDE_SOMMET = "89";

inline constexpr std::string_view EXTENSION = ".RADX";
inline constexpr char SEPARATEUR = '\\';

}  // namespace tiles

#endif
