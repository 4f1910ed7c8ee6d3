// Simple Cone Search and VOSI answers over the one select.
#include "cone_search.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "engine/columns.h"
#include "engine/error.h"
#include "engine/manifest.h"
#include "engine/select.h"
#include "engine/table_output.h"

namespace service {

namespace {

// Shared by every answer here that is a VOTable or VOSI document, errors included, so a client
// gets XML whether the request succeeds or fails.
constexpr const char* VOTABLE_TYPE = "text/xml; charset=utf-8";

// A parameter read as a number; false (with a message) when missing or not
// one.
bool number_param(const Params& p, const char* name, double& value, std::string& error) {
  const auto it = p.find(name);
  if (it == p.end() || it->second.empty()) {
    error = std::string("the parameter ") + name + " is missing";
    return false;
  }
  // The comparison of value with itself is true only for NaN, so a text read as NaN is refused
  // here as not a number. An infinity passes and is left to the range checks in read_cone.
  if (!engine::read_degrees(it->second, value) || value != value) {
    error = std::string("the parameter ") + name + "=" + it->second + " is not a number";
    return false;
  }
  return true;
}

// The shortest text that reads back as the same double: 10.0 gives "10", 0.25 gives "0.25". That
// form takes at most 24 characters, so 32 are enough and the error code goes unread. to_chars
// writes no ending NUL, hence the string built from two pointers.
std::string degrees_text(double x) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

}  // namespace

const char* content_type(engine::TableFormat format) {
  switch (format) {
    case engine::TableFormat::csv:
      return "text/csv; charset=utf-8";
    case engine::TableFormat::fits:
      return "application/fits";
    case engine::TableFormat::votable:
    // Both VOTable forms leave the switch and share the return below it.
    case engine::TableFormat::votable_binary2:
      break;
  }
  return VOTABLE_TYPE;
}

std::string lower_case(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Two passes, so a column with a matching name wins over any earlier unnamed candidate. Columns
// ra, dec, mag, source_id give 3; without source_id the second pass gives 2, mag. If both names
// are present, the one that comes first in the table is taken.
int main_id_column(const std::vector<std::string>& columns, std::size_t ra, std::size_t dec) {
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (lower_case(columns[k]) == "id" || lower_case(columns[k]) == "source_id")
      return static_cast<int>(k);
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (k != ra && k != dec) return static_cast<int>(k);
  return -1;
}

Response error_response(int status, const std::string& message) {
  Response r;
  r.status = status;
  r.content_type = VOTABLE_TYPE;
  r.body = engine::votable_error(message);
  return r;
}

// Stops at the first fault, so only one is reported, and CONE may then be partly filled: use it
// only when the returned text is empty.
std::string read_cone(const Params& params, const Limits& limits, Cone& cone) {
  std::string error;
  if (!number_param(params, "RA", cone.ra, error) ||
      !number_param(params, "DEC", cone.dec, error) || !number_param(params, "SR", cone.sr, error))
    return error;
  // The range tests are written as a negated "within", which a NaN also fails; "ra < 0 || ra >
  // 360" would let one through.
  if (!(cone.ra >= 0.0 && cone.ra <= 360.0)) return "RA must be within [0, 360] degrees";
  if (!(cone.dec >= -90.0 && cone.dec <= 90.0)) return "DEC must be within [-90, 90] degrees";
  if (!(cone.sr >= 0.0)) return "SR must be 0 degrees or more";
  // params.at cannot throw here, since number_param has already found SR. The message quotes the
  // text as the client sent it.
  if (cone.sr > limits.max_radius_deg)
    return "SR is larger than this service allows (" + engine::quoted(params.at("SR")) + " > " +
           degrees_text(limits.max_radius_deg) + " degrees)";
  return "";
}

bool read_whole_param(const Params& p, const char* name, std::uint64_t& value, std::string& error) {
  const auto it = p.find(name);
  if (it == p.end()) return true;
  const std::string& t = it->second;
  // At most 18 digits: the largest, 999999999999999999, is below 2^64 (about 1.8e19), so strtoull
  // cannot overflow. Testing each character also refuses signs and leading blanks, which strtoull
  // would accept. A parameter given but empty is an error, unlike one not given.
  if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    error = std::string("the parameter ") + name + "=" + t + " is not a whole number";
    return false;
  }
  value = std::strtoull(t.c_str(), nullptr, 10);
  return true;
}

Response cone_search(const ServedStore& store, const Params& params, const Limits& limits) {
  Cone cone;
  std::string error = read_cone(params, limits, cone);
  if (!error.empty()) return error_response(200, error);
  const double ra = cone.ra, dec = cone.dec, sr = cone.sr;
  // The defaults must be set before the reads, as read_whole_param leaves its value alone when the
  // parameter is not given.
  std::uint64_t verb = 2, maxrec = limits.max_rows;
  if (!read_whole_param(params, "VERB", verb, error) ||
      !read_whole_param(params, "MAXREC", maxrec, error))
    return error_response(200, error);
  if (verb < 1 || verb > 3) return error_response(200, "VERB must be 1, 2 or 3");
  // MAXREC can only lower the bound: with max_rows 100000, MAXREC=500 gives 500 and MAXREC=1000000
  // gives 100000.
  maxrec = std::min(maxrec, limits.max_rows);

  try {
    const engine::Manifest m = engine::read_manifest(store.dir);
    engine::TableDescription d;
    d.name = store.name;
    d.description = "Cone search of the store " + store.name;
    d.infos.emplace_back("QUERY_STATUS", "OK");
    d.fields = engine::store_table_fields(m);
    const int id = main_id_column(m.columns, m.ra_field, m.dec_field);
    for (std::size_t k = 0; k < d.fields.size(); ++k) {
      // With no main id, id is -1 and equals no k: no field gets this ucd, and VERB 1 keeps just
      // the two position columns.
      if (static_cast<int>(k) == id) d.fields[k].ucd = "meta.id;meta.main";
      // Fields are marked, not erased, so index k still means the same column as in the manifest.
      if (verb == 1 && static_cast<int>(k) != id && k != m.ra_field && k != m.dec_field)
        d.fields[k].omit = true;
    }
    engine::SelectOptions options;
    options.distance = true;
    // The distance is selected at every VERB, so its field is always appended, last, and only
    // marked as omitted below VERB 3.
    engine::TableField distance{"distance_deg",   engine::ColumnType::float64, 0, true, "deg",
                                "pos.angDistance"};
    distance.omit = verb < 3;
    d.fields.push_back(distance);
    Response r;
    r.content_type = VOTABLE_TYPE;
    // Answered from the manifest alone: no row is selected, and r.rows stays 0.
    if (sr == 0.0 || maxrec == 0) {
      r.body = engine::votable_metadata(d);
      return r;
    }
    select_table(store, engine::cone_region(ra, dec, sr), options, engine::TableFormat::votable, d,
                 maxrec, r);
    return r;
  } catch (const engine::Error& e) {
    // A usage error is the client's and gets status 200; any other kind is the service's and gets
    // 500. The answer is built afresh, so rows already appended to r.body before a failure are not
    // sent.
    return error_response(e.kind == engine::ErrorKind::usage ? 200 : 500, e.what());
  }
}

void select_table(const ServedStore& store, const engine::SelectRegion& region,
                  const engine::SelectOptions& options, engine::TableFormat format,
                  const engine::TableDescription& description, std::uint64_t limit, Response& r) {
  // The writer's output is appended to r.body piece by piece, so the whole table is held in
  // memory; the row limit is what bounds it. Status and content type are left to the caller.
  engine::TableWriterPtr w = engine::open_table(
      format, description, "", [&](const char* data, std::size_t n) { r.body.append(data, n); });
  engine::limit_table_rows(*w, limit);
  bool full = false;
  try {
    // Rows stream as CSV text from the select straight into the table writer. When the limit is
    // passed, TableFull is thrown through select_rows and ends the reading early.
    engine::select_rows(store.dir, region, options, [&](const char* data, std::size_t n) {
      engine::add_table_csv(*w, data, n);
    });
  } catch (const engine::TableFull&) {
    // Not a failure: the rows taken so far stay, and the table is still closed below. Other errors
    // pass on to the caller.
    full = true;
  }
  std::vector<std::pair<std::string, std::string>> after;
  if (full) after.emplace_back("QUERY_STATUS", "OVERFLOW");
  r.rows = engine::close_table(*w, after);
}

// A fixed text that reads no store: it says the service answers, not that a given store can be
// read.
Response availability() {
  Response r;
  r.content_type = VOTABLE_TYPE;
  r.body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<vosi:availability xmlns:vosi=\"http://www.ivoa.net/xml/VOSIAvailability/v1.0\">\n"
      "<vosi:available>true</vosi:available>\n"
      "<vosi:note>molvard serve is answering</vosi:note>\n"
      "</vosi:availability>\n";
  return r;
}

Response capabilities(const ServedStore& store, const std::string& base_url, const Limits& limits) {
  Response r;
  r.content_type = VOTABLE_TYPE;
  const std::string root = base_url + "/" + store.name;
  // maxSR and maxRecords come from the same limits that cone_search enforces, so what is
  // advertised and what is allowed agree. The cone search address ends in "?" for the client to
  // append its parameters.
  r.body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<vosi:capabilities xmlns:vosi=\"http://www.ivoa.net/xml/VOSICapabilities/v1.0\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:vs=\"http://www.ivoa.net/xml/VODataService/v1.1\" "
      "xmlns:cs=\"http://www.ivoa.net/xml/ConeSearch/v1.0\">\n"
      "<capability standardID=\"ivo://ivoa.net/std/ConeSearch\" xsi:type=\"cs:ConeSearch\">\n"
      "<interface xsi:type=\"vs:ParamHTTP\" role=\"std\"><accessURL use=\"base\">" +
      root +
      "/scs?</accessURL></interface>\n"
      "<maxSR>" +
      degrees_text(limits.max_radius_deg) + "</maxSR><maxRecords>" +
      std::to_string(limits.max_rows) +
      "</maxRecords><verbosity>true</verbosity>\n"
      "</capability>\n"
      "<capability standardID=\"ivo://ivoa.net/std/VOSI#availability\">\n"
      "<interface xsi:type=\"vs:ParamHTTP\"><accessURL use=\"full\">" +
      root +
      "/availability</accessURL></interface>\n</capability>\n"
      "<capability standardID=\"ivo://ivoa.net/std/VOSI#capabilities\">\n"
      "<interface xsi:type=\"vs:ParamHTTP\"><accessURL use=\"full\">" +
      root +
      "/capabilities</accessURL></interface>\n</capability>\n"
      "</vosi:capabilities>\n";
  return r;
}

}  // namespace service
