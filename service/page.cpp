// The service's HTML pages.
#include "page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/manifest.h"
#include "engine/select.h"
#include "engine/table_output.h"
#include "tiles/bounds.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace service {

namespace {

// Builds two complete HTML documents as strings: a front page listing the stores, and the answer
// to one cone search. Both read a store's manifest anew on each call, so nothing is kept between
// requests. The search form ties them together: it sends RA, DEC and SR to the store's page
// address, and the cone page reads them back, selects rows as CSV, then parses that text again
// into a table and a plot. Failures the engine reports become a message inside the page, still
// with status 200.
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";
constexpr std::size_t PAGE_ROWS = 1000;

// Store names, column names, typed parameters, cell values and error messages go through here
// before they join the markup, which is built by plain concatenation.
std::string html(std::string_view s) {
  std::string out;
  engine::append_xml_text(out, s);
  return out;
}

// to_chars gives the shortest text that reads back as the same double, whatever the locale, so SVG
// coordinates keep a decimal point. The longest such text is 24 characters, so 32 suffice; no
// terminator is written, hence the use of r.ptr.
std::string number(double x) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

constexpr const char* STYLE =
    "<style>body{font-family:sans-serif;margin:2em;max-width:70em}"
    "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:2px 6px;"
    "font-size:90%}svg{border:1px solid #888;background:#fafaff}"
    "code{background:#eee;padding:1px 4px}</style>";

// An all-sky picture, RA 360 on the left to 0 on the right, Dec -90 to 90:
// a dot for each POINT (ra, dec), in a box of 360 x 180 units.
std::string sky_svg(const std::vector<std::pair<double, double>>& points, double size) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(2 * size) +
                  "\" height=\"" + number(size) +
                  "\" viewBox=\"0 0 360 180\" role=\"img\"><title>sky coverage</title>"
                  "<line x1=\"0\" y1=\"90\" x2=\"360\" y2=\"90\" stroke=\"#ccc\" "
                  "stroke-width=\"0.3\"/><line x1=\"180\" y1=\"0\" x2=\"180\" y2=\"180\" "
                  "stroke=\"#ccc\" stroke-width=\"0.3\"/>";
  // SVG's y grows downward and RA must grow leftward, so both are subtracted: (10.375, 45.625)
  // lands at cx 349.625, cy 44.375.
  for (const auto& [ra, dec] : points)
    s += "<circle cx=\"" + number(360.0 - ra) + "\" cy=\"" + number(90.0 - dec) +
         "\" r=\"0.6\" fill=\"#2050c0\"/>";
  return s + "</svg>";
}

// The centres of the store's tile files, from its index.
std::vector<std::pair<double, double>> coverage(const std::string& dir, const engine::Manifest& m) {
  std::vector<std::pair<double, double>> points;
  std::set<std::pair<int, int>> seen;  // one dot a degree
  for (const engine::IndexEntry& e : engine::read_index(dir, m)) {
    const tiles::PathReading r = tiles::read_tile_path("/" + e.path, tiles::StoreLayout{"", '/'});
    tiles::TileBounds b;
    // An index entry that cannot be read as a tile path, or has no bounds, merely loses its dot.
    if (r.error != tiles::PathError::none ||
        tiles::tile_bounds(r.file, b) != tiles::RegionError::none)
      continue;
    const double ra = (b.ra_min + b.ra_max) / 2, dec = (b.dec_min + b.dec_max) / 2;
    // The cast truncates toward zero, so 90 is added first: otherwise Dec -0.375 and 0.375 would
    // share key 0 instead of 89 and 90. The first tile met in a square degree places the dot.
    if (seen.insert({static_cast<int>(ra), static_cast<int>(dec + 90)}).second)
      points.emplace_back(ra, dec);
  }
  return points;
}

// Field names must match the parameters cone_page looks up; the values are strings, so whatever
// was typed can be shown again, even if it is no number.
std::string form(const ServedStore& s, const std::string& ra, const std::string& dec,
                 const std::string& sr) {
  return "<form method=\"get\" action=\"/" + html(s.name) +
         "/page\">RA <input name=\"RA\" value=\"" + html(ra) +
         "\" size=\"10\"> Dec <input name=\"DEC\" value=\"" + html(dec) +
         "\" size=\"10\"> radius <input name=\"SR\" value=\"" + html(sr) +
         "\" size=\"6\"> degrees <button type=\"submit\">search</button></form>";
}

}  // namespace

Response front_page(const std::vector<ServedStore>& stores, const std::string& base_url) {
  std::string h =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>molvard "
      "serve</title>";
  h += STYLE;
  h += "</head><body><h1>molvard serve</h1>";
  for (const ServedStore& s : stores) {
    h += "<section class=\"store\"><h2>" + html(s.name) + "</h2>";
    // Caught per store, so one unreadable store shows its message while the others are still
    // listed. What was appended before the error stays in the section.
    try {
      const engine::Manifest m = engine::read_manifest(s.dir);
      // Rows counted as outside or rejected are taken off: 1000 with 20 outside and 5 rejected
      // shows 975.
      h += "<p><span class=\"rows\">" + std::to_string(m.rows - m.outside - m.rejected) +
           "</span> rows in " + std::to_string(m.files) + " tile files.</p>";
      h += "<p>Cone search URL (TOPCAT: VO, Cone Search; pyvo: <code>SCSService</code>): <code>" +
           html(base_url + "/" + s.name + "/scs?") + "</code></p>";
      h += "<table><tr><th>column</th><th>type</th></tr>";
      for (std::size_t k = 0; k < m.columns.size(); ++k) {
        // A manifest may carry fewer types than columns; the remaining columns are shown as text.
        const char* type =
            k < m.column_types.size() ? engine::column_type_name(m.column_types[k].type) : "text";
        h += "<tr><td>" + html(m.columns[k]) + "</td><td>" + type + "</td></tr>";
      }
      h += "</table><p>Sky coverage (RA 360&#176; left to 0&#176; right):</p>";
      h += sky_svg(coverage(s.dir, m), 300);
      h += form(s, "", "", "0.1");
    } catch (const engine::Error& e) {
      h += "<p>Not available: " + html(e.what()) + "</p>";
    }
    h += "</section>";
  }
  h += "</body></html>\n";
  return Response{200, HTML_TYPE, h, 0};
}

Response cone_page(const ServedStore& store, const Params& params, const Limits& limits) {
  auto get = [&](const char* k) {
    const auto it = params.find(k);
    return it == params.end() ? std::string() : it->second;
  };
  std::string h = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  html(store.name) + " cone</title>" + STYLE + "</head><body><h1>" +
                  html(store.name) + "</h1>" + form(store, get("RA"), get("DEC"), get("SR"));
  Cone cone;
  // An empty string means the cone was read; only then are the values in cone used. The form is
  // already in h, so a mistake can be corrected on the same page.
  const std::string error = read_cone(params, limits, cone);
  if (!error.empty()) {
    h += "<p class=\"error\">" + html(error) +
         ": give RA and Dec in degrees and a radius from 0 to " + number(limits.max_radius_deg) +
         " degrees.</p></body></html>\n";
    return Response{200, HTML_TYPE, h, 0};
  }
  const double ra = cone.ra, dec = cone.dec, sr = cone.sr;
  try {
    const engine::Manifest m = engine::read_manifest(store.dir);
    engine::SelectOptions options;
    options.distance = true;
    std::string csv;
    std::size_t lines = 0;  // kept: the header and the rows shown, about
    // The callback stops keeping text once enough lines are held, but the selection runs on, so
    // total counts the whole cone while csv stays small.
    const std::uint64_t total = engine::select_rows(
        store.dir, engine::cone_region(ra, dec, sr), options, [&](const char* d, std::size_t n) {
          if (lines > PAGE_ROWS + 1) return;
          csv.append(d, n);
          lines += static_cast<std::size_t>(std::count(d, d + n, '\n'));
        });
    std::string table = "<table id=\"rows\">";
    std::vector<std::pair<double, double>> points;
    const char* p = csv.data();
    const char* const end = p + csv.size();
    std::size_t shown = 0;
    for (bool header = true; p < end && shown <= PAGE_ROWS; header = false) {
      // The field numbers come from the store's manifest but are applied to the selection's
      // output, so the added distance column must not shift the RA and Dec columns.
      const engine::RowScan s = engine::scan_row(p, end, true, m.ra_field, m.dec_field);
      if (s.status != engine::RowStatus::ok) break;
      table += "<tr>";
      for (const std::string& f : engine::row_fields(p, s.row_end))
        table += (header ? "<th>" : "<td>") + html(f) + (header ? "</th>" : "</td>");
      table += "</tr>";
      double x, y;
      // A row whose position cannot be read stays in the table but gets no dot.
      if (!header && engine::read_degrees(s.a, x) && engine::read_degrees(s.b, y))
        points.emplace_back(x, y);
      if (!header) ++shown;
      p = s.next;
    }
    table += "</table>";
    // h is first extended here, after the engine has selected and parsed the rows, so an error
    // there leaves no half-written table before the message.
    h += "<p><span id=\"count\">" + std::to_string(total) + "</span> rows within " + number(sr) +
         "&#176; of (" + number(ra) + ", " + number(dec) + ")" +
         (total > PAGE_ROWS ? "; the first " + std::to_string(PAGE_ROWS) + " shown" : "") + ".</p>";
    // The rows' positions around the centre, RA growing to the left.
    const double half = std::max(sr, 1e-6);
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\" "
        "viewBox=\"-1.05 -1.05 2.1 2.1\" role=\"img\"><title>positions</title>"
        "<circle cx=\"0\" cy=\"0\" r=\"1\" fill=\"none\" stroke=\"#888\" "
        "stroke-width=\"0.005\"/>";
    const double cosd = std::max(std::cos(dec * 3.14159265358979323846 / 180), 1e-9);
    for (const auto& [x, y] : points) {
      double dra = x - ra;
      // Takes the short way across RA 0: with the centre at 359.9 and a row at 0.1, dra goes from
      // -359.8 to 0.2.
      if (dra > 180) dra -= 360;
      if (dra < -180) dra += 360;
      // Offsets are divided by the radius, so the cone's edge is the unit circle; the floor on
      // half keeps a zero radius from dividing by zero. At Dec 60 with radius 2, a row 1 degree
      // greater in RA lands at x = -0.25. This is a flat approximation using the centre's cosine
      // for every row.
      svg += "<circle cx=\"" + number(-dra * cosd / half) + "\" cy=\"" + number(-(y - dec) / half) +
             "\" r=\"0.012\" fill=\"#2050c0\"/>";
    }
    h += svg + "</svg>" + table;
  } catch (const engine::Error& e) {
    h += "<p class=\"error\">" + html(e.what()) + "</p>";
  }
  h += "</body></html>\n";
  return Response{200, HTML_TYPE, h, 0};
}

}  // namespace service
