// The finish of a partition: rows out = rows in, the index and the
// manifest staged, then everything moved into place.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/limits.h"
#include "engine/manifest.h"
#include "engine/partition.h"
#include "engine/store_files.h"
#include "file_moves.h"
#include "positions_parts.h"
#include "staging.h"

namespace engine {

namespace fs = std::filesystem;

void finish_store(const std::string& root, Manifest& m, const std::vector<std::uint64_t>& rows_in,
                  const std::vector<std::uint64_t>& rows_out,
                  const std::vector<std::uint64_t>& rows_per_group,
                  const std::function<void(const char*)>& stage) {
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
  std::string index = "path,rows\n";
  for (std::uint32_t id = 0; id < OUTSIDE_GROUP; ++id) {
    const std::uint64_t n = rows_per_group[id];
    if (n == 0) continue;
    ++m.files;
    index += group_name(id) + "," + std::to_string(n) + "\n";
  }
  m.index = INDEX_NAME;
  // An empty outside.csv or rejected.csv is still written: the store
  // always has them.
  for (std::uint32_t id : {OUTSIDE_GROUP, REJECTED_GROUP}) {
    if (rows_per_group[id] == 0) {
      auto t = make_file_target(staging, m.header + "\n", m.inputs.size());
      write_group_file(*t, id, {});
    }
  }
  write_file_atomically(staging + "/" + INDEX_NAME, index);
  if (stage) stage("joining the position index");
  m.positions = POSITIONS_NAME;
  m.positions_bytes =
      join_positions_parts(staging + "/runs", staging + "/" + POSITIONS_NAME, rows_per_group);
  std::error_code e;
  fs::remove_all(staging + "/runs", e);
  write_file_atomically(staging + "/" + MANIFEST_NAME, manifest_json(m));
  if (stage) stage("moving files into place");
  commit_staging(root);
}

}  // namespace engine
