// The files of the store: ids and paths both ways, exact bounds,
// neighbours.
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "arguments.h"
#include "tiles/bounds.h"
#include "tiles/store.h"

namespace molvard_python {

namespace {}  // namespace

// Converts whole numpy arrays between tile ids, file paths and bounds, with the loops run without
// the GIL. A bad element is only noted by its index inside the loop and raised as a ValueError
// once the GIL is back, so a call gives a full array or none. names and bounds share the id check
// and this message, while ids_of_paths reads each path through element_text. Paths turn back into
// the same ids only under the same root and separator.
std::string bad_id_text(std::int64_t id) {
  return "tile id " + std::to_string(id) + " is not a file of the store (ids run from 0 to " +
         std::to_string(tiles::STORE_SIZE - 1) + ")";
}

namespace {

// Index of the first id outside the store, or N.
std::size_t first_bad_id(const std::int64_t* ids, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (ids[i] < 0 || ids[i] >= tiles::STORE_SIZE) return i;
  return n;
}

py::array names(const Ids& ids, const std::optional<std::string>& root,
                const std::optional<std::string>& separator) {
  const std::size_t n = static_cast<std::size_t>(ids.size());
  const std::int64_t* id = ids.data();
  const Layout layout = layout_of(root, separator);
  PathTexts texts;
  std::size_t bad;
  {
    py::gil_scoped_release free;
    bad = first_bad_id(id, n);
    // All ids are checked before the first is converted, so tile_of_id sees only ids from 0 to
    // STORE_SIZE - 1.
    if (bad == n) {
      const tiles::StoreLayout view = layout.view();
      // An upper limit for one path, so the buffer is sized once and the loop never has to grow
      // it.
      const std::size_t longest = view.root.size() + tiles::TILE_PATH_EXTRA;
      texts.text.resize(n * longest);
      texts.offsets.resize(n + 1);
      std::size_t end = 0;
      texts.offsets[0] = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // Paths are packed without gaps: lengths 10 and 12 give offsets 0, 10, 22, and path i runs
        // from offsets[i] to offsets[i + 1]. The unused tail of the buffer lies past the last
        // offset.
        end += tiles::write_tile_path(tiles::tile_of_id(id[i]), view, texts.text.data() + end);
        texts.offsets[i + 1] = end;
      }
    }
  }
  if (bad < n) throw py::value_error("ids[" + std::to_string(bad) + "]: " + bad_id_text(id[bad]));
  return string_array(texts);
}

// The text of element I of a numpy array of str (U) or bytes (S): a str as
// UTF-8, bytes as they are. numpy pads an element with NULs, so the text
// ends at its last non-NUL character; a NUL before that stays in the text.
std::string element_text(const py::array& a, std::size_t i) {
  const std::size_t size = static_cast<std::size_t>(a.itemsize());
  const char* item = static_cast<const char*>(a.data()) + i * size;
  std::string text;
  if (a.dtype().kind() == 'U') {
    // numpy keeps four bytes per character. "ab" in a U5 array has size 20, so end starts at 5 and
    // stops at 2, just after the last character that is not NUL.
    std::size_t end = size / 4;
    for (std::uint32_t c = 0; end > 0; --end) {
      std::memcpy(&c, item + 4 * (end - 1), 4);
      if (c != 0) break;
    }
    for (std::size_t k = 0; k < end; ++k) {
      std::uint32_t c;
      std::memcpy(&c, item + 4 * k, 4);
      if (c < 0x80) {
        text.push_back(static_cast<char>(c));
      } else {
        char utf8[4];
        const int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Fills the bytes from the last to the second, six bits each, leaving the top bits for the
        // first. For 0xE9, n is 2: the last byte is 0xA9, c becomes 3, and the first byte is 0xC3.
        for (int b = n - 1; b > 0; --b, c >>= 6) utf8[b] = static_cast<char>(0x80 | (c & 0x3F));
        utf8[0] = static_cast<char>((n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0) | c);
        text.append(utf8, static_cast<std::size_t>(n));
      }
    }
  } else {
    std::size_t end = size;
    while (end > 0 && item[end - 1] == 0) --end;
    text.assign(item, end);
  }
  return text;
}

py::array_t<std::int64_t> ids_of_paths(const py::array& paths,
                                       const std::optional<std::string>& root,
                                       const std::optional<std::string>& separator) {
  const char kind = paths.dtype().kind();
  // element_text steps by the item size alone, so elements must lie side by side; a slice such as
  // a[::2] of a longer array is refused.
  if ((kind != 'U' && kind != 'S') || paths.ndim() != 1 || !(paths.flags() & py::array::c_style))
    throw py::type_error("paths must be a one-dimensional numpy array of str");
  const std::size_t n = static_cast<std::size_t>(paths.size());
  const Layout layout = layout_of(root, separator);
  py::array_t<std::int64_t> ids(static_cast<py::ssize_t>(n));
  std::int64_t* out = ids.mutable_data();
  // n stands for no error. The loop ends at the first failure, so the lowest bad index is
  // reported.
  std::size_t bad = n;
  const char* error = nullptr;
  {
    py::gil_scoped_release free;
    for (std::size_t i = 0; i < n && bad == n; ++i) {
      const std::string text = element_text(paths, i);
      // Padding is already cut off, so a NUL found here lies before the text's last character.
      if (text.find('\0') != std::string::npos) {
        bad = i;
        error = "it holds a NUL character";
        break;
      }
      const tiles::PathReading r = tiles::read_tile_path(text, layout.view());
      if (r.error != tiles::PathError::none) {
        bad = i;
        error = tiles::path_error_text(r.error);
      } else {
        out[i] = tiles::tile_id(r.file);
      }
    }
  }
  if (bad < n) {
    // Bytes paths are shown as they are when they are not UTF-8.
    std::string text;
    // A NUL is spelled out as four visible characters, so the message shows where it is.
    for (const char c : element_text(paths, bad)) {
      if (c == '\0')
        text += "\\x00";
      else
        text.push_back(c);
    }
    // Bytes that do not decode are escaped rather than failing, so the message can be made for any
    // path: 0xFF shows as \xff, and a lone surrogate from a str array is escaped too.
    const py::object shown = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
        text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace"));
    throw py::value_error(py::str("paths[{}]: '{}' is not a file of the store: {}")
                              .format(bad, shown, error)
                              .cast<std::string>());
  }
  return ids;
}

py::array_t<double> bounds(const Ids& ids) {
  const std::size_t n = static_cast<std::size_t>(ids.size());
  const std::int64_t* id = ids.data();
  // Rows lie one after another, so the four bounds of element i start at b[4 * i]; element 3 fills
  // b[12] to b[15].
  py::array_t<double> out({static_cast<py::ssize_t>(n), py::ssize_t{4}});
  double* b = out.mutable_data();
  std::size_t bad;
  {
    py::gil_scoped_release free;
    bad = first_bad_id(id, n);
    for (std::size_t i = 0; i < n && bad == n; ++i) {
      tiles::TileBounds t{};
      tiles::tile_bounds(tiles::tile_of_id(id[i]), t);
      b[4 * i] = t.ra_min;
      b[4 * i + 1] = t.ra_max;
      b[4 * i + 2] = t.dec_min;
      b[4 * i + 3] = t.dec_max;
    }
  }
  if (bad < n) throw py::value_error("ids[" + std::to_string(bad) + "]: " + bad_id_text(id[bad]));
  return out;
}

}  // namespace

void add_files(py::module_& m) {
  m.def("names", &names, py::arg("ids"), py::arg("root") = py::none(),
        py::arg("separator") = py::none(), "Paths (numpy str array) of tile ids.");
  m.def("ids", &ids_of_paths, py::arg("paths"), py::arg("root") = py::none(),
        py::arg("separator") = py::none(), "Tile ids (int64) of paths of the store.");
  m.def("bounds", &bounds, py::arg("ids"),
        "Exact bounds of files, an (n, 4) array: ra_min, ra_max, dec_min, dec_max.");
  // Exported so that Python code uses the very constants the C++ code is built with; STORE_SIZE is
  // one past the largest valid id.
  m.attr("STORE_SIZE") = tiles::STORE_SIZE;
  m.attr("NOT_IN_STORE") = tiles::NOT_IN_STORE;
  m.attr("INVALID_POSITION") = tiles::INVALID_POSITION;
  m.attr("RA_CELLS") = tiles::RA_CELLS;
  m.attr("BANDS") = tiles::BANDS;
  m.attr("CAP_FILES") = tiles::CAP_FILES;
  m.attr("RINGS") = tiles::RINGS;
}

}  // namespace molvard_python
