// Positions matched against a store from Python in one call: the positions
// grouped by file, each group matched with the engine's kernel against its
// file and the files within the radius of it, as molvard xmatch does.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "engine/match.h"
#include "store_file_rows.h"
#include "tiles/arrays.h"
#include "tiles/tile_path.h"

namespace molvard_python {

namespace {

// A file of the store read and organised for matching; none where the
// store has no file (no row there).
struct LoadedFile {
  engine::StoreFileRows rows;
  engine::MatchFile match;
};

// A match: left position, separation, and its store row's text (a copy,
// in MatchedTexts).
struct Pair {
  std::size_t left;
  double separation_deg;
  const char* text;
  std::size_t length;
};

// Copies of the texts of the store rows matched, kept while their files
// are let go: blocks filled one after the other and never moved, so that
// the texts are copied once on the way in (a growing string copies all it
// holds at each growth, into memory that is new each time).
class MatchedTexts {
 public:
  const char* add(const char* data, std::size_t n) {
    if (blocks_.empty() || size_ - used_ < n) {
      size_ = std::max(n, BLOCK);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size_));
      used_ = 0;
    }
    char* to = blocks_.back().get() + used_;
    if (n > 0) std::memcpy(to, data, n);
    used_ += n;
    return to;
  }

 private:
  static constexpr std::size_t BLOCK = std::size_t{4} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t size_ = 0, used_ = 0;  // of the last block
};

class StoreFiles {
 public:
  StoreFiles(std::string root, std::size_t ra_field, std::size_t dec_field)
      : root_(std::move(root)), ra_field_(ra_field), dec_field_(dec_field) {}

  // File ID, read at its first use (and again if it was let go); nullptr
  // when the store has none.
  const LoadedFile* get(std::int64_t id) {
    auto [at, added] = files_.try_emplace(id);
    if (!added) return at->second.get();
    const std::string path =
        tiles::tile_path(tiles::tile_of_id(id), tiles::StoreLayout{root_, '/'});
    // A file let go before lends its buffers.
    std::unique_ptr<LoadedFile> f;
    if (spare_.empty()) {
      f = std::make_unique<LoadedFile>();
    } else {
      f = std::move(spare_.back());
      spare_.pop_back();
    }
    if (!read_store_rows(path, ra_field_, dec_field_, f->rows)) {
      spare_.push_back(std::move(f));
      return nullptr;
    }
    f->match = engine::match_file(f->rows.ra, f->rows.dec);
    at->second = std::move(f);
    return at->second.get();
  }

  // Lets go of the files of the store rows before ROW: positions are taken
  // in store order, and those of later rows do not reach them.
  void let_go_before(int row) {
    while (!files_.empty() && tiles::row_of_id(files_.begin()->first) < row) {
      if (files_.begin()->second) spare_.push_back(std::move(files_.begin()->second));
      files_.erase(files_.begin());
    }
  }

 private:
  std::string root_;
  std::size_t ra_field_, dec_field_;
  std::map<std::int64_t, std::unique_ptr<LoadedFile>> files_;
  std::vector<std::unique_ptr<LoadedFile>> spare_;
};

// The pairs of N positions: grouped by the file of each position, matched
// against that file and every file within RADIUS_DEG of it, in store order.
// The texts of the store rows matched are copied into TEXTS.
std::vector<Pair> match_positions(StoreFiles& store, const double* ra, const double* dec,
                                  std::size_t n, double radius_deg, bool all, MatchedTexts& texts) {
  // Rows of the store a radius reaches beyond the row of a file (rows are a
  // quarter of a degree high or more), and one more.
  const int reach = static_cast<int>(std::ceil(radius_deg / 0.25)) + 2;
  std::vector<std::int64_t> ids(n);
  tiles::tile_ids_degrees({ra, n}, {dec, n}, ids);
  // The positions by file, each file's in their order: (id, position)
  // pairs sorted side by side, not positions that look their ids up at
  // every comparison.
  std::vector<std::pair<std::int64_t, std::size_t>> by_file(n);
  for (std::size_t i = 0; i < n; ++i) by_file[i] = {ids[i], i};
  ids = {};
  std::sort(by_file.begin(), by_file.end());
  std::vector<Pair> pairs;
  std::vector<std::int64_t> near, targets, owns;
  std::vector<std::size_t> target_ends;
  std::vector<const LoadedFile*> loaded;  // the files searched, in store order
  std::vector<const engine::MatchFile*> searched;
  std::vector<double> gra, gdec;
  std::vector<engine::MatchFound> found;
  for (std::size_t start = 0, end = 0; start < n; start = end) {
    const std::int64_t id = by_file[start].first;
    end = start;
    while (end < n && by_file[end].first == id) ++end;
    if (id < 0) continue;  // outside the store, or no number
    store.let_go_before(tiles::row_of_id(id) - reach);
    gra.clear();
    gdec.clear();
    for (std::size_t k = start; k < end; ++k) {
      gra.push_back(ra[by_file[k].second]);
      gdec.push_back(dec[by_file[k].second]);
    }
    // The files within the radius of any position of the group: most often
    // the group's own file alone.
    owns.assign(end - start, id);
    engine::target_files_of(owns, gra, gdec, radius_deg, targets, target_ends);
    near.assign(1, id);
    for (const std::int64_t t : targets)
      if (t != id) near.push_back(t);
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    loaded.clear();
    searched.clear();
    for (const std::int64_t k : near) {
      if (const LoadedFile* f = store.get(k)) {
        loaded.push_back(f);
        searched.push_back(&f->match);
      }
    }
    if (searched.empty()) continue;
    const bool ok = all ? engine::match_all(searched, gra, gdec, radius_deg, found)
                        : engine::match_nearest(searched, gra, gdec, radius_deg, found);
    if (!ok)
      throw py::value_error("radius " + number_text(radius_deg) +
                            " degrees: must be a number from 0 to 180");
    for (const engine::MatchFound& m : found) {
      const engine::StoreFileRows& rows = loaded[m.file]->rows;
      const auto from = static_cast<std::size_t>(rows.start[m.row]);
      const auto length = static_cast<std::size_t>(rows.size[m.row]);
      pairs.push_back(Pair{by_file[start + m.left].second, m.separation_deg,
                           texts.add(rows.bytes.data() + from, length), length});
    }
  }
  // In the order of the positions; a position's pairs as the kernel gave them.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.left < b.left; });
  return pairs;
}

// (left, separation_deg, rows): the index of each matched position, the
// separation, and the store rows matched, each followed by a line feed, in
// one bytes object.
py::tuple match_store(const std::string& root, std::size_t ra_field, std::size_t dec_field,
                      const Doubles& ra, const Doubles& dec, double radius_deg, bool all) {
  const std::size_t n = static_cast<std::size_t>(ra.size());
  check_same_length(n, static_cast<std::size_t>(dec.size()));
  if (!(radius_deg >= 0.0 && radius_deg <= 1.0))
    throw py::value_error("radius " + number_text(radius_deg) +
                          " degrees: must be a number from 0 to 1 (3600 arcseconds)");
  const double* a = ra.data();
  const double* d = dec.data();
  StoreFiles store(root, ra_field, dec_field);
  std::vector<Pair> pairs;
  MatchedTexts matched;
  {
    py::gil_scoped_release free;
    pairs = match_positions(store, a, d, n, radius_deg, all, matched);
  }
  // The rows in the order of the positions, written straight into the
  // bytes object handed back.
  std::size_t size = 0;
  for (const Pair& p : pairs) size += p.length + 1;
  py::bytes text(nullptr, 0);
  {
    PyObject* raw = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size));
    if (raw == nullptr) throw py::error_already_set();
    text = py::reinterpret_steal<py::bytes>(raw);
    char* to = PyBytes_AS_STRING(raw);
    py::gil_scoped_release free;
    for (const Pair& p : pairs) {
      std::memcpy(to, p.text, p.length);
      to += p.length;
      *to++ = '\n';
    }
  }
  const auto m = static_cast<py::ssize_t>(pairs.size());
  py::array_t<std::int64_t> left(m);
  py::array_t<double> separation(m);
  auto* l = left.mutable_data();
  auto* s = separation.mutable_data();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    l[i] = static_cast<std::int64_t>(pairs[i].left);
    s[i] = pairs[i].separation_deg;
  }
  return py::make_tuple(left, separation, text);
}

}  // namespace

void add_store_match(py::module_& m) {
  m.def("match_store", &match_store, py::arg("root"), py::arg("ra_field"), py::arg("dec_field"),
        py::arg("ra"), py::arg("dec"), py::arg("radius_deg"), py::arg("all") = false,
        "Positions (degrees) against a store's files: (left, separation_deg, rows), in the\n"
        "order of the positions; rows are the store rows matched, each ending in a line feed.");
}

}  // namespace molvard_python
