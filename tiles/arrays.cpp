// Whole arrays of positions: the path of SIMD kernels for this processor,
// and the paths of the positions written from their cells.
#include "tiles/arrays.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "array_kernels.h"
#include "cell.h"
#include "constants.h"
#include "tiles/fp_scope.h"
#include "simd_paths.h"

namespace tiles {

namespace {

const Kernels& kernels(SimdPath p) {
  switch (p) {
    case SimdPath::avx512:
      return KERNELS_AVX512;
    case SimdPath::avx2:
      return KERNELS_AVX2;
    case SimdPath::sse2:
      break;
  }
  return KERNELS_SSE2;
}

SimdPath widest_path() {
  if (simd_path_available(SimdPath::avx512)) return SimdPath::avx512;
  if (simd_path_available(SimdPath::avx2)) return SimdPath::avx2;
  return SimdPath::sse2;
}

// Positions whose cells are worked out at once before their paths are
// written.
constexpr std::size_t BLOCK = 64;

// The text of a cell as Quembrant writes it: from the single-precision
// value float(quarter count) * 0.25, in the library's environment.
char* append_cell_text(char* p, std::int64_t quarters) {
  const float value = static_cast<float>(quarters) * MAILLE_AD;
  float pinned = value;
  __asm__ __volatile__("" : "+x"(pinned));
  return p + cell_text_bare(pinned, p);
}

// The root and the separator after it, as one piece to copy; those of up
// to 32 bytes are copied in one fixed-size move.
struct Prefix {
  char bytes[32];
  std::size_t length;
  bool is_short;
  const StoreLayout& layout;
  explicit Prefix(const StoreLayout& l)
      : bytes{}, length(l.root.size() + 1), is_short(length <= sizeof bytes), layout(l) {
    if (is_short) {
      std::memcpy(bytes, l.root.data(), l.root.size());
      bytes[l.root.size()] = l.separator;
    }
  }
};

// Bytes that write_path may write past the end of a path.
constexpr std::size_t OVERRUN = 8;

// The extension, padded to OVERRUN bytes.
constexpr std::array<char, OVERRUN> EXTENSION_PADDED = [] {
  static_assert(EXTENSION.size() <= OVERRUN);
  std::array<char, OVERRUN> a{};
  for (std::size_t i = 0; i < EXTENSION.size(); ++i) a[i] = EXTENSION[i];
  return a;
}();

// Writes the path of valid cells C at P, which has room for the root,
// POSITION_PATH_EXTRA and OVERRUN bytes, and returns its end. The assembly of
// Quembrant with the layout's root and separator. Short pieces are copied by
// fixed-size moves, their room overwritten after them.
char* write_path(const PositionCells& c, const Prefix& prefix, char* p) {
  if (prefix.is_short) {
    std::memcpy(p, prefix.bytes, sizeof prefix.bytes);
  } else {
    std::memcpy(p, prefix.layout.root.data(), prefix.layout.root.size());
    p[prefix.layout.root.size()] = prefix.layout.separator;
  }
  p += prefix.length;
  const char separator = prefix.layout.separator;
  const char hemisphere = c.south ? 'S' : 'N';
  if (c.cap) {
    std::memcpy(p, REPERTOIRE_POLES.data(), REPERTOIRE_POLES.size());
    p += REPERTOIRE_POLES.size();
    *p++ = separator;
    *p++ = hemisphere;
    if (c.top) {
      std::memcpy(p, BANDE_SOMMET.data(), BANDE_SOMMET.size());
      p += BANDE_SOMMET.size();
    } else {
      p = append_cell_text(p, c.dec_quarters);
    }
  } else {
    *p++ = hemisphere;
    char* const dec_text = p;
    p = append_cell_text(p, c.dec_quarters);
    const std::size_t dec_length = static_cast<std::size_t>(p - dec_text);
    *p++ = separator;
    p = append_cell_text(p, c.ra_quarters);
    *p++ = hemisphere;
    // Below the cap the declination text has at most 5 characters.
    if (dec_length <= OVERRUN) {
      std::memcpy(p, dec_text, OVERRUN);
    } else {
      std::memcpy(p, dec_text, dec_length);
    }
    p += dec_length;
  }
  std::memcpy(p, EXTENSION_PADDED.data(), OVERRUN);
  return p + EXTENSION.size();
}

}  // namespace

bool simd_path_available(SimdPath p) {
  __builtin_cpu_init();
  switch (p) {
    case SimdPath::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
    case SimdPath::avx2:
      return __builtin_cpu_supports("avx2");
    case SimdPath::sse2:
      return true;
  }
  return false;
}

SimdPath simd_path() {
  static const SimdPath chosen = widest_path();
  return chosen;
}

const char* simd_path_name(SimdPath p) {
  switch (p) {
    case SimdPath::avx512:
      return "avx512";
    case SimdPath::avx2:
      return "avx2";
    case SimdPath::sse2:
      break;
  }
  return "sse2";
}

void cells_on(SimdPath p, bool DEGREES, const double* ra, const double* dec, std::size_t n,
              PositionCells* out) {
  FpScope scope;
  kernels(p).cells(ra, dec, n, DEGREES, out);
}

void tile_ids_on(SimdPath p, bool DEGREES, const double* ra, const double* dec, std::size_t n,
                 std::int64_t* ids) {
  FpScope scope;
  kernels(p).ids(ra, dec, n, DEGREES, ids);
}

std::size_t paths_on(SimdPath p, bool DEGREES, const double* ra, const double* dec, std::size_t n,
                     const StoreLayout& layout, char* buffer, std::size_t capacity,
                     std::size_t* offsets) {
  FpScope scope;
  const Kernels& k = kernels(p);
  const Prefix prefix(layout);
  const std::size_t room = layout.root.size() + POSITION_PATH_EXTRA + OVERRUN;
  std::string aside;  // for the paths near the end of the buffer
  std::size_t end = 0;
  offsets[0] = 0;
  PositionCells cells[BLOCK];
  for (std::size_t start = 0; start < n; start += BLOCK) {
    const std::size_t count = n - start < BLOCK ? n - start : BLOCK;
    k.cells(ra + start, dec + start, count, DEGREES, cells);
    for (std::size_t j = 0; j < count; ++j) {
      const PositionCells& c = cells[j];
      if (c.valid) {
        if (capacity - end >= room) {
          end = static_cast<std::size_t>(write_path(c, prefix, buffer + end) - buffer);
        } else {
          // Written aside, then copied if it fits.
          aside.resize(room);
          const std::size_t length =
              static_cast<std::size_t>(write_path(c, prefix, aside.data()) - aside.data());
          if (length > capacity - end) return start + j;
          std::memcpy(buffer + end, aside.data(), length);
          end += length;
        }
      }
      offsets[start + j + 1] = end;
    }
  }
  return n;
}

namespace {

// Positions of spans meant to be of one size: the least of their sizes.
std::size_t least(std::size_t a, std::size_t b, std::size_t c) {
  return std::min(a, std::min(b, c));
}

std::size_t cells_of(bool degrees, std::span<const double> ra, std::span<const double> dec,
                     std::span<PositionCells> out) {
  const std::size_t n = least(ra.size(), dec.size(), out.size());
  cells_on(simd_path(), degrees, ra.data(), dec.data(), n, out.data());
  return n;
}

std::size_t ids_of(bool degrees, std::span<const double> ra, std::span<const double> dec,
                   std::span<std::int64_t> ids) {
  const std::size_t n = least(ra.size(), dec.size(), ids.size());
  tile_ids_on(simd_path(), degrees, ra.data(), dec.data(), n, ids.data());
  return n;
}

std::size_t paths_of(bool degrees, std::span<const double> ra, std::span<const double> dec,
                     const StoreLayout& layout, std::span<char> buffer,
                     std::span<std::size_t> offsets) {
  if (offsets.empty()) return 0;
  const std::size_t n = least(ra.size(), dec.size(), offsets.size() - 1);
  return paths_on(simd_path(), degrees, ra.data(), dec.data(), n, layout, buffer.data(),
                  buffer.size(), offsets.data());
}

}  // namespace

std::size_t cells_degrees(std::span<const double> ra, std::span<const double> dec,
                          std::span<PositionCells> out) {
  return cells_of(true, ra, dec, out);
}

std::size_t cells_radians(std::span<const double> ra, std::span<const double> dec,
                          std::span<PositionCells> out) {
  return cells_of(false, ra, dec, out);
}

std::size_t tile_ids_degrees(std::span<const double> ra, std::span<const double> dec,
                             std::span<std::int64_t> ids) {
  return ids_of(true, ra, dec, ids);
}

std::size_t tile_ids_radians(std::span<const double> ra, std::span<const double> dec,
                             std::span<std::int64_t> ids) {
  return ids_of(false, ra, dec, ids);
}

std::size_t paths_degrees(std::span<const double> ra, std::span<const double> dec,
                          const StoreLayout& layout, std::span<char> buffer,
                          std::span<std::size_t> offsets) {
  return paths_of(true, ra, dec, layout, buffer, offsets);
}

std::size_t paths_radians(std::span<const double> ra, std::span<const double> dec,
                          const StoreLayout& layout, std::span<char> buffer,
                          std::span<std::size_t> offsets) {
  return paths_of(false, ra, dec, layout, buffer, offsets);
}

}  // namespace tiles
