// The service's answers, as plain values: a request's parameters in, the
// response's status, type and body out. No HTTP here (http_server.cpp).
#ifndef SERVICE_CONE_SEARCH_H
#define SERVICE_CONE_SEARCH_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/select.h"
#include "engine/table_output.h"

namespace service {

// A store served: its name in URLs and its directory.
struct ServedStore {
  std::string name;
  std::string dir;
};

// What the service allows a request.
//   max_radius_deg  the largest SR (degrees)
//   max_rows        the most rows of a response (MAXREC asks for fewer)
struct Limits {
  double max_radius_deg = 10.0;
  std::uint64_t max_rows = 100000;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::uint64_t rows = 0;  // rows in the body's table
};

// A request's parameters, names in capitals (IVOA parameter names are
// taken in any letter case); the first value of each.
using Params = std::map<std::string, std::string>;

// Simple Cone Search 1.03 on STORE: RA, DEC, SR (degrees), VERB 1 (main id
// and position), 2 (every column, the default) or 3 (every column and the
// distance from the centre, distance_deg), MAXREC. SR=0 or MAXREC=0: the
// table's fields only. A bad request: the standard's error VOTable (an
// INFO named Error, and QUERY_STATUS ERROR), status 200 as the standard
// asks. More rows than allowed: the first of them, then QUERY_STATUS
// OVERFLOW after the table.
Response cone_search(const ServedStore& store, const Params& params, const Limits& limits);

// A cone asked for: RA, DEC and SR in degrees.
struct Cone {
  double ra = 0.0, dec = 0.0, sr = 0.0;
};

// The RA, DEC and SR of PARAMS into CONE, checked as the cone search
// checks them (numbers, RA 0 to 360, DEC -90 to 90, SR 0 up to the
// service's largest): empty, or what is wrong.
std::string read_cone(const Params& params, const Limits& limits, Cone& cone);

// The parameter NAME of PARAMS as a whole number into VALUE (left alone
// when it is not given): false, with ERROR, for another text.
bool read_whole_param(const Params& params, const char* name, std::uint64_t& value,
                      std::string& error);

// The rows of STORE in any region molvard select takes, given as REGION
// (its words apart by blanks or commas: "cone 10 45 0.5", "polygon
// 10,40,12,40,11,42"), as FORMAT csv, votable (the default),
// votable-binary2 or fits; MAXREC and the service's max_rows bound it. A
// VOTable beyond the bound ends with QUERY_STATUS OVERFLOW; CSV and FITS,
// which have no place to say so, are refused beyond the service's bound
// unless MAXREC asks for the first rows. Errors as the cone search's.
Response region_select(const ServedStore& store, const Params& params, const Limits& limits);

// The rows of STORE in REGION as a table of FORMAT and DESCRIPTION into
// R's body, at most LIMIT of them; beyond them, QUERY_STATUS OVERFLOW after
// the table (a VOTable's). R's rows: those written.
void select_table(const ServedStore& store, const engine::SelectRegion& region,
                  const engine::SelectOptions& options, engine::TableFormat format,
                  const engine::TableDescription& description, std::uint64_t limit, Response& r);

// VOSI: availability (always up while it answers) and capabilities (the
// cone search at BASE_URL/NAME/scs; BASE_URL is the service's own address,
// never a request's text).
Response availability();
Response capabilities(const ServedStore& store, const std::string& base_url, const Limits& limits);

// An error as the standard's error VOTable, with STATUS.
Response error_response(int status, const std::string& message);

// The media type of a table written as FORMAT.
const char* content_type(engine::TableFormat format);

// TEXT in lower case (ASCII letters): parameter values taken in any case.
std::string lower_case(std::string text);

// The main id column of a store's COLUMNS: one named id or source_id
// (case ignored), else the first that is neither position column; -1 for
// none.
int main_id_column(const std::vector<std::string>& columns, std::size_t ra, std::size_t dec);

}  // namespace service

#endif
