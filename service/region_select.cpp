// The rows of any region, in the table format asked for, over the one
// select and the one reading of a region's words.
#include <algorithm>
#include <optional>

#include "cone_search.h"
#include "engine/error.h"
#include "engine/manifest.h"
#include "engine/region_words.h"
#include "engine/select.h"
#include "engine/table_output.h"

namespace service {

// Answers a region query in stages: it checks REGION, FORMAT and MAXREC, parses the region, counts
// the rows if the format could not show a cut, and then has select_table fill the response.
// Parameter mistakes return early, before the store is read. The smaller of MAXREC and the
// service's own bound limits the rows.
Response region_select(const ServedStore& store, const Params& params, const Limits& limits) {
  const auto region_text = params.find("REGION");
  if (region_text == params.end() || region_text->second.empty())
    return error_response(
        200, std::string("the parameter REGION is missing: give ") + engine::REGION_FORMS);
  const auto format_text = params.find("FORMAT");
  const std::string format_name =
      format_text == params.end() ? "votable" : lower_case(format_text->second);
  std::optional<engine::TableFormat> format = engine::table_format_of_name(format_name);
  // DALI's names of the VOTable media type are the VOTable too.
  if (format_name == "application/x-votable+xml" || format_name == "text/xml")
    format = engine::TableFormat::votable;
  // Dereferencing format_text relies on the default name votable being known: an absent FORMAT
  // must not get here.
  if (!format)
    return error_response(200, "the parameter FORMAT=" + format_text->second +
                                   " is not a format here: give csv, votable, "
                                   "votable-binary2 or fits");
  std::uint64_t maxrec = UINT64_MAX;
  std::string error;
  if (!read_whole_param(params, "MAXREC", maxrec, error)) return error_response(200, error);
  // With a bound of 1000, MAXREC=50 gives a limit of 50 and counts as asked for; MAXREC=5000, or
  // none, gives 1000 and does not.
  const bool asked_fewer = maxrec <= limits.max_rows;
  const std::uint64_t limit = std::min(maxrec, limits.max_rows);

  try {
    const std::vector<std::string> words = engine::split_region_words(region_text->second);
    // A request never names a file to open.
    const engine::SelectRegion region = engine::region_of_words(words, false, nullptr);
    const bool votable =
        *format != engine::TableFormat::csv && *format != engine::TableFormat::fits;
    engine::SelectOptions options;
    if (!votable && !asked_fewer) {
      // Rows beyond the bound could not be told apart from the whole answer.
      options.count = true;
      // A counting pass with no sink, so an oversized answer is refused before any of it is built.
      const std::uint64_t rows = engine::select_rows(store.dir, region, options, {});
      if (rows > limit)
        return error_response(
            200, "the region holds " + std::to_string(rows) +
                     " rows, more than this service gives (" + std::to_string(limits.max_rows) +
                     "): give a smaller region, MAXREC for the first rows, or FORMAT=votable");
      // The same options go on to select_table, which must deliver rows, not a count.
      options.count = false;
    }
    const engine::Manifest m = engine::read_manifest(store.dir);
    engine::TableDescription d;
    d.name = store.name;
    d.description = "Rows of the store " + store.name + " in " + region_text->second;
    d.infos.emplace_back("QUERY_STATUS", "OK");
    d.fields = engine::store_table_fields(m);
    Response r;
    r.content_type = content_type(*format);
    // MAXREC=0 asks a VOTable for its description alone, so no rows are selected.
    if (limit == 0 && votable) {
      r.body = engine::votable_metadata(d);
      return r;
    }
    select_table(store, region, options, *format, d, limit, r);
    return r;
  } catch (const engine::Error& e) {
    // Usage errors stem from the request and answer 200 with a message; other engine errors answer
    // 500.
    return error_response(e.kind == engine::ErrorKind::usage ? 200 : 500, e.what());
  }
}

}  // namespace service
