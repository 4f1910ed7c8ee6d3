// Layout, path arrays and error texts shared by the bindings.
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace molvard_python {

// An argument left out keeps the store's own value, and one that is given is checked before any
// path is built from it. The root is copied into the Layout, so the result does not depend on the
// caller's string.
Layout layout_of(const std::optional<std::string>& root,
                 const std::optional<std::string>& separator) {
  const tiles::StoreLayout store{};
  Layout l{root ? *root : std::string(store.root), store.separator};
  if (l.root.find('\0') != std::string::npos)
    throw py::value_error("root holds a NUL character, which no path may hold");
  if (separator) {
    // size() counts UTF-8 bytes, so a character beyond ASCII already fails here with 2 or more. An
    // empty string fails on the same test, before its first byte is looked at.
    if (separator->size() != 1 || static_cast<unsigned char>((*separator)[0]) >= 0x80 ||
        (*separator)[0] == '\0')
      throw py::value_error("separator must be one ASCII character (not NUL)");
    l.separator = (*separator)[0];
  }
  return l;
}

namespace {

// The code points of UTF-8 TEXT into CELL; the number written. The text
// is valid UTF-8: it is made of a root that came from a Python str and of
// ASCII cell texts.
std::size_t decode_utf8(const char* text, std::size_t length, std::uint32_t* cell) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < length; ++n) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t c = size == 1   ? lead
                      : size == 2 ? lead & 0x1Fu
                      : size == 3 ? lead & 0x0Fu
                                  : lead & 0x07u;
    // Each further byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9. The
    // bound on k + b keeps the loop inside this path's bytes.
    for (std::size_t b = 1; b < size && k + b < length; ++b)
      c = (c << 6) | (static_cast<unsigned char>(text[k + b]) & 0x3Fu);
    cell[n] = c;
    k += size;
  }
  return n;
}

// Code points of the UTF-8 text TEXT of LENGTH bytes.
std::size_t code_points(const char* text, std::size_t length) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. The count must agree with
  // what decode_utf8 writes, since it sets the cell width.
  for (std::size_t k = 0; k < length; ++k)
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

py::array string_array(const PathTexts& texts) {
  // offsets has one entry more than there are paths, so even an empty list needs its single entry.
  const std::size_t n = texts.offsets.size() - 1;
  const bool ascii = std::all_of(texts.text.begin(), texts.text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Starting at 1 keeps the dtype from becoming U0 when there are no paths or only empty ones.
  std::size_t width = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t bytes = texts.offsets[i + 1] - texts.offsets[i];
    width =
        std::max(width, ascii ? bytes : code_points(texts.text.data() + texts.offsets[i], bytes));
  }
  py::array out(py::dtype("U" + std::to_string(width)),
                std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
  auto* cells = static_cast<std::uint32_t*>(out.mutable_data());
  {
    // The loop touches only raw memory and texts, no Python object; the block's end takes the GIL
    // back before the array is returned.
    py::gil_scoped_release free;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t* cell = cells + i * width;
      const std::size_t begin = texts.offsets[i];
      std::size_t length = texts.offsets[i + 1] - begin;
      if (ascii) {
        for (std::size_t k = 0; k < length; ++k)
          cell[k] = static_cast<unsigned char>(texts.text[begin + k]);
      } else {
        // A root beyond ASCII: its UTF-8 bytes are decoded, not widened one by one.
        length = decode_utf8(texts.text.data() + begin, length, cell);
      }
      // numpy ends a shorter string at its trailing zeros, so the rest of the cell must be
      // cleared.
      std::fill(cell + length, cell + width, 0u);
    }
  }
  return out;
}

std::string number_text(double x) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  // to_chars writes no NUL, hence the string from two pointers.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}

void check_same_length(std::size_t n_ra, std::size_t n_dec) {
  if (n_ra != n_dec)
    throw py::value_error("ra and dec have different lengths (" + std::to_string(n_ra) + " and " +
                          std::to_string(n_dec) + ")");
}

std::string position_problem(double ra, double dec) {
  // The last reason is reached by elimination, without a range test, so call this only for a
  // position already refused. NaN wins over infinity when both occur.
  const char* why = std::isnan(ra) || std::isnan(dec)   ? "not a number"
                    : std::isinf(ra) || std::isinf(dec) ? "infinite"
                                                        : "too large for the cell arithmetic";
  return "ra " + number_text(ra) + ", dec " + number_text(dec) + ": " + why;
}

std::string bad_position_text(std::size_t index, double ra, double dec) {
  return "position " + std::to_string(index) + ": " + position_problem(ra, dec);
}

}  // namespace molvard_python
