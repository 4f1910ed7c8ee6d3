// The finish of a partition: rows out = rows in, the index and the
// manifest staged, then everything moved into place.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/column_types.h"
#include "engine/csv.h"
#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/partition.h"
#include "engine/store_files.h"
#include "file_moves.h"
#include "positions_parts.h"
#include "staging.h"

namespace engine {

namespace fs = std::filesystem;

// Closes a partition whose group files already lie in staging. finish_store compares row counts,
// fills the manifest's totals, writes the index, joins the position parts and has the column types
// decided before commit_staging runs. The types need the joined statistics, and a refused --type
// is explained by reading the offending row back from its staged file, so decide_column_types runs
// after the join and before the move. An error thrown on the way leaves the commit undone.
std::vector<ColumnInfo> decide_column_types(const std::string& dir, const Manifest& m,
                                            const std::vector<ColumnStats>& stats,
                                            const std::vector<TypeOverride>& overrides) {
  return column_infos(
      m.columns, stats, overrides, [&](std::size_t k, ValuePlace place, const char* what) {
        // The row's file (in DIR, under its name in the store) and line.
        const std::string path = group_path(dir, place.group);
        std::string text;
        bool not_regular = false;
        std::string where = group_name(place.group);
        std::string value;
        // When the file cannot be read or the offset lies past its end, the message still goes
        // out, naming the file without a line and with an empty value.
        if (read_whole_regular_file(path, text, not_regular) && place.at < text.size()) {
          const char* const row = text.data() + place.at;
          // Asking for field k twice makes s.a the value of the refused column.
          const RowScan s = scan_row(row, text.data() + text.size(), true, k, k);
          where += ':';
          where += std::to_string(count_line_feeds(text.data(), row) + 1);
          value = std::string(s.a);
        }
        std::string asked;
        // With several overrides for one column, the last one is named.
        for (const TypeOverride& o : overrides)
          if (o.column == m.columns[k]) asked = column_type_name(o.type);
        // Built by appends: one long sum of strings trips a false warning
        // of GCC 12 in optimised builds.
        std::string message = "--type ";
        message += m.columns[k];
        message += '=';
        message += asked;
        message += ": ";
        message += engine::quoted(where);
        message += ": the value ";
        message += engine::quoted(value);
        message += " is not ";
        message += what;
        message += "; give another type, or leave --type ";
        message += m.columns[k];
        message += " out (the column is then ";
        message += column_type_name(column_type(stats[k]));
        message += ')';
        throw Error(ErrorKind::usage, message);
      });
}

void finish_store(const std::string& root, Manifest& m, const std::vector<std::uint64_t>& rows_in,
                  const std::vector<std::uint64_t>& rows_out,
                  const std::vector<std::uint64_t>& rows_per_group,
                  const std::function<void(const char*)>& stage,
                  const std::vector<TypeOverride>& overrides) {
  if (stage) stage("checking counts");
  const std::string staging = staging_dir(root);
  // Rows out = rows in, input by input.
  for (std::size_t i = 0; i < m.inputs.size(); ++i) {
    if (rows_in[i] != rows_out[i]) {
      throw Error(ErrorKind::io, m.inputs[i].name + ": " + std::to_string(rows_in[i]) +
                                     " rows read but " + std::to_string(rows_out[i]) +
                                     " written; the store was not finished");
    }
    m.inputs[i].rows = rows_in[i];
    m.rows += rows_in[i];
  }
  m.outside = rows_per_group[OUTSIDE_GROUP];
  m.rejected = rows_per_group[REJECTED_GROUP];
  m.index = INDEX_NAME;
  // An empty outside.csv or rejected.csv is still written: the store
  // always has them.
  for (std::uint32_t id : {OUTSIDE_GROUP, REJECTED_GROUP}) {
    if (rows_per_group[id] == 0) {
      auto t = make_file_target(staging, m.header + "\n", m.inputs.size());
      write_group_file(*t, id, {});
    }
  }
  // The listing of a full-sky store is a million lines: written as made.
  m.files = 0;
  write_file_atomically(staging + "/" + INDEX_NAME, [&](const auto& put) {
    put("path,rows\n");
    std::string line;
    for (std::uint32_t id = 0; id < OUTSIDE_GROUP; ++id) {
      const std::uint64_t n = rows_per_group[id];
      if (n == 0) continue;
      ++m.files;
      line = group_name(id);
      line += ',';
      line += std::to_string(n);
      line += '\n';
      put(line);
    }
  });
  if (stage) stage("joining the position index");
  m.positions = POSITIONS_NAME;
  const JoinedPositions joined =
      join_positions_parts(staging + "/runs", staging + "/" + POSITIONS_NAME, rows_per_group);
  m.positions_bytes = joined.bytes;
  m.column_types = decide_column_types(staging, m, joined.types, overrides);
  std::error_code e;
  fs::remove_all(staging + "/runs", e);
  write_file_atomically(staging + "/" + MANIFEST_NAME, manifest_json(m));
  if (stage) stage("moving files into place");
  commit_staging(root);
}

}  // namespace engine
