// The service's HTML: the front page (the stores, their columns, row
// counts, coverage and the cone search URL, with a form) and the answer to
// the form (a table of the rows and a plot of their positions). Everything
// in the page is the service's own: no script, font or style from
// elsewhere.
#ifndef SERVICE_PAGE_H
#define SERVICE_PAGE_H

#include <string>
#include <vector>

#include "cone_search.h"

namespace service {

Response front_page(const std::vector<ServedStore>& stores, const std::string& base_url);

// RA, DEC, SR as the cone search takes them; at most 1000 rows shown.
Response cone_page(const ServedStore& store, const Params& params, const Limits& limits);

}  // namespace service

#endif
