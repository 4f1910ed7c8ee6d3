// Layout, path arrays and error texts shared by the bindings.
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace molvard_python {

Layout layout_of(const std::optional<std::string>& root,
                 const std::optional<std::string>& separator) {
  const tiles::StoreLayout store{};
  Layout l{root ? *root : std::string(store.root), store.separator};
  if (separator) {
    if (separator->size() != 1) throw py::value_error("separator must be one character");
    l.separator = (*separator)[0];
  }
  return l;
}

py::array string_array(const PathTexts& texts) {
  const std::size_t n = texts.offsets.size() - 1;
  std::size_t width = 1;
  for (std::size_t i = 0; i < n; ++i)
    width = std::max(width, texts.offsets[i + 1] - texts.offsets[i]);
  py::array out(py::dtype("U" + std::to_string(width)),
                std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
  auto* cells = static_cast<std::uint32_t*>(out.mutable_data());
  {
    py::gil_scoped_release free;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t* cell = cells + i * width;
      const std::size_t begin = texts.offsets[i];
      const std::size_t length = texts.offsets[i + 1] - begin;
      for (std::size_t k = 0; k < length; ++k)
        cell[k] = static_cast<unsigned char>(texts.text[begin + k]);
      std::fill(cell + length, cell + width, 0u);
    }
  }
  return out;
}

std::string number_text(double x) {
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
  const char* why = std::isnan(ra) || std::isnan(dec)   ? "not a number"
                    : std::isinf(ra) || std::isinf(dec) ? "infinite"
                                                        : "too large for the cell arithmetic";
  return "ra " + number_text(ra) + ", dec " + number_text(dec) + ": " + why;
}

std::string bad_position_text(std::size_t index, double ra, double dec) {
  return "position " + std::to_string(index) + ": " + position_problem(ra, dec);
}

}  // namespace molvard_python
