// The manifest of a store and the identity of a run.
#include "engine/manifest.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/error.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "os.h"

namespace engine {

namespace fs = std::filesystem;

// ordered_json writes the keys in the order they are set here. Fields that would hold only a
// default (blank_lines, positions, column_types) are left out, and read_manifest_file puts the
// default back when the key is missing; an optional field needs both halves.
std::string manifest_json(const Manifest& m) {
  nlohmann::ordered_json j;
  j["format"] = "molvard-store";
  j["version"] = m.version;
  j["header"] = m.header;
  j["columns"] = m.columns;
  j["ra_column"] = m.ra_column;
  j["dec_column"] = m.dec_column;
  j["ra_field"] = m.ra_field;
  j["dec_field"] = m.dec_field;
  nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
  for (const InputRecord& in : m.inputs) {
    nlohmann::ordered_json i;
    i["name"] = in.name;
    i["size"] = in.size;
    i["checksum"] = in.checksum;
    i["rows"] = in.rows;
    inputs.push_back(i);
  }
  j["inputs"] = inputs;
  j["rows"] = m.rows;
  j["outside"] = m.outside;
  j["rejected"] = m.rejected;
  if (m.blank_lines != 0) j["blank_lines"] = m.blank_lines;
  j["files"] = m.files;
  j["index"] = m.index;
  if (!m.positions.empty()) {
    j["positions"] = m.positions;
    j["positions_bytes"] = m.positions_bytes;
  }
  if (!m.column_types.empty()) {
    nlohmann::ordered_json types = nlohmann::ordered_json::array();
    for (const ColumnInfo& c : m.column_types) {
      nlohmann::ordered_json t;
      t["name"] = c.name;
      t["type"] = column_type_name(c.type);
      t["width"] = c.width;
      t["nulls"] = c.nulls;
      t["ascii"] = c.ascii;
      if (c.type == ColumnType::int64) {
        t["min"] = c.min;
        t["max"] = c.max;
      }
      types.push_back(t);
    }
    j["column_types"] = types;
  }
  // The replace handler turns bytes that are not valid UTF-8 into U+FFFD, where the default one
  // would throw, say on a header in Latin-1. Such a header reads back with the replacement
  // characters, not its own bytes.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Manifest read_manifest_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw_io("open", path, errno);
  std::stringstream text;
  text << in.rdbuf();
  Manifest m;
  try {
    const nlohmann::json j = nlohmann::json::parse(text.str());
    if (j.at("format").get<std::string>() != "molvard-store")
      throw Error(ErrorKind::store, quoted(path) + " is not the manifest of a store");
    m.version = j.at("version").get<int>();
    // Checked before the remaining fields are read, so a store of another format gets this message
    // and not the one for a damaged manifest. Both bounds are included.
    if (m.version < OLDEST_STORE_FORMAT_VERSION || m.version > STORE_FORMAT_VERSION) {
      throw Error(ErrorKind::store, quoted(path) + ": a store of format version " +
                                        std::to_string(m.version) +
                                        "; this molvard reads versions " +
                                        std::to_string(OLDEST_STORE_FORMAT_VERSION) + " to " +
                                        std::to_string(STORE_FORMAT_VERSION));
    }
    m.header = j.at("header").get<std::string>();
    m.columns = j.at("columns").get<std::vector<std::string>>();
    m.ra_column = j.at("ra_column").get<std::string>();
    m.dec_column = j.at("dec_column").get<std::string>();
    m.ra_field = j.at("ra_field").get<std::uint64_t>();
    m.dec_field = j.at("dec_field").get<std::uint64_t>();
    for (const auto& i : j.at("inputs")) {
      m.inputs.push_back(
          InputRecord{i.at("name").get<std::string>(), i.at("size").get<std::uint64_t>(),
                      i.at("checksum").get<std::string>(), i.at("rows").get<std::uint64_t>()});
    }
    m.rows = j.at("rows").get<std::uint64_t>();
    m.outside = j.at("outside").get<std::uint64_t>();
    m.rejected = j.at("rejected").get<std::uint64_t>();
    // value gives its default only for a missing key; a value of the wrong type still throws and
    // ends in the catch below.
    m.blank_lines = j.value("blank_lines", std::uint64_t{0});
    m.files = j.at("files").get<std::uint64_t>();
    m.index = j.at("index").get<std::string>();
    // A run's identity, written before the index, has none.
    m.positions = j.value("positions", std::string());
    m.positions_bytes = j.value("positions_bytes", std::uint64_t{0});
    if (j.contains("column_types")) {
      for (const auto& t : j.at("column_types")) {
        const std::optional<ColumnType> type = column_type_of_name(t.at("type").get<std::string>());
        if (!type) throw nlohmann::json::type_error::create(302, "a column type", nullptr);
        m.column_types.push_back(ColumnInfo{
            t.at("name").get<std::string>(), *type, t.at("width").get<std::uint64_t>(),
            t.at("nulls").get<std::uint64_t>(), t.at("ascii").get<bool>(),
            t.value("min", std::int64_t{INT64_MAX}), t.value("max", std::int64_t{INT64_MIN})});
      }
      // A list that is present must have one entry per column; an absent one is accepted and
      // leaves column_types empty.
      if (m.column_types.size() != m.columns.size())
        throw nlohmann::json::type_error::create(302, "column types", nullptr);
    }
  } catch (const nlohmann::json::exception&) {
    // Bad syntax, a missing key and a value of the wrong type all arrive here. The Errors thrown
    // above for the format and the version are not json exceptions and pass through with their own
    // text.
    throw Error(ErrorKind::store,
                quoted(path) +
                    " is damaged: not a whole manifest of a store (cut short, or edited); run "
                    "molvard verify, or partition the catalogue again into a new directory");
  }
  return m;
}

// Tells apart a path that is a file, a missing directory and a directory without a manifest before
// any content is read, each with its own message; the first two also carry ENOTDIR and ENOENT.
Manifest read_manifest(const std::string& store) {
  std::error_code e;
  const fs::file_status st = fs::status(store, e);
  if (fs::exists(st) && !fs::is_directory(st)) {
    throw Error(ErrorKind::store,
                quoted(store) + " is a file, not a store (a directory made by molvard partition)",
                ENOTDIR);
  }
  if (!fs::is_directory(st)) {
    throw Error(ErrorKind::store, quoted(store) + ": no such directory (no store there)", ENOENT);
  }
  const std::string path = store + "/" + MANIFEST_NAME;
  if (!fs::exists(path, e)) {
    throw Error(ErrorKind::store, quoted(store) + " is not a finished store: it has no " +
                                      MANIFEST_NAME +
                                      " (molvard partition not run there, or not finished)");
  }
  return read_manifest_file(path);
}

// A is the manifest of the store and B that of the present run: the messages are worded for that
// order and "-" is looked for only in B, so the two cannot be swapped. An empty result means no
// difference was found in the inputs, position columns or column names; row counts and files are
// not compared.
std::vector<std::string> identity_differences(const Manifest& a, const Manifest& b) {
  std::vector<std::string> d;
  auto names = [](const Manifest& m) {
    std::string t;
    for (const InputRecord& i : m.inputs) t += (t.empty() ? "" : ", ") + quoted(i.name);
    return t;
  };
  // Inputs are paired by their place in the list, so the same files given in another order count
  // as changed. With different counts nothing is paired and the message lists both sides.
  if (a.inputs.size() != b.inputs.size()) {
    d.push_back("the store holds " + std::to_string(a.inputs.size()) + " input(s) (" + names(a) +
                "), this run gives " + std::to_string(b.inputs.size()) + " (" + names(b) + ")");
  } else {
    for (std::size_t k = 0; k < a.inputs.size(); ++k) {
      const InputRecord& x = a.inputs[k];
      const InputRecord& y = b.inputs[k];
      const std::string which = "input " + std::to_string(k + 1);
      // Inputs are the same by their content: the same file named another
      // way (./cat.csv, an absolute path) is the same input. Standard input
      // not read yet is compared once it has been.
      const bool known = !x.checksum.empty() && !y.checksum.empty();
      // For example, "cat.csv" of 120 bytes in the store and "./cat.csv" of 120 bytes with the
      // same checksum now add no message. Were it 130 bytes now, input 1 would be reported under
      // both names, with other content.
      const bool same_content = known && x.size == y.size && x.checksum == y.checksum;
      std::string content = std::to_string(x.size);
      content += " bytes (" + x.checksum + ") in the store, ";
      content += std::to_string(y.size);
      content += " bytes (" + y.checksum + ") now";
      if (known && !same_content) {
        std::string text = which;
        if (x.name == y.name) {
          text += ' ';
          text += quoted(x.name);
          text += " has changed: ";
        } else {
          text += " is ";
          text += quoted(x.name);
          text += " in the store, ";
          text += quoted(y.name);
          text += " now, with other content: ";
        }
        d.push_back(text + content);
      } else if (!known && x.name != y.name && y.name != "-") {
        d.push_back(which + " is " + quoted(x.name) + " in the store, " + quoted(y.name) +
                    " now (only the names were compared)");
      }
    }
  }
  if (a.ra_column != b.ra_column || a.dec_column != b.dec_column) {
    d.push_back("the position columns are " + quoted(a.ra_column) + " and " + quoted(a.dec_column) +
                " in the store, " + quoted(b.ra_column) + " and " + quoted(b.dec_column) + " now");
  }
  if (a.columns != b.columns && a.inputs.size() == b.inputs.size()) {
    d.push_back("the header differs");
  }
  return d;
}

std::vector<IndexEntry> read_index(const std::string& store, const Manifest& m) {
  const std::string path = store + "/" + m.index;
  std::vector<IndexEntry> out;
  for_each_index_line(path, [&](std::string_view name, std::uint64_t rows) {
    out.push_back(IndexEntry{std::string(name), rows});
  });
  return out;
}

// Lines go to F in file order as they are parsed, so F has already had the good lines before a bad
// one when this throws. An empty line has no comma and counts as bad. The name given to F is a
// view into text freed when this function returns; read_index copies it for that reason.
void for_each_index_line(const std::string& path,
                         const std::function<void(std::string_view, std::uint64_t)>& f) {
  // Read whole: a full-sky store's index is a million lines.
  std::string text;
  if (!read_whole_file(path, text))
    throw Error(ErrorKind::store, "cannot open the index " + quoted(path));
  const char* p = text.data();
  const char* const end = p + text.size();
  // The first line is skipped without a look at its text; a file with no newline at all has no
  // entries.
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', text.size()));
  p = nl == nullptr ? end : nl + 1;  // path,rows
  while (p < end) {
    nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const line_end = nl == nullptr ? end : nl;
    std::string_view name;
    std::uint64_t rows = 0;
    if (!split_index_line({p, static_cast<std::size_t>(line_end - p)}, name, rows))
      throw Error(ErrorKind::store, quoted(path) + ": a bad line");
    f(name, rows);
    // After a last line without a newline this points one past the string's closing null, which is
    // still a valid pointer to form, and the loop ends.
    p = line_end + 1;
  }
}

// The last comma splits the line, so a name may hold commas itself: "a,b.csv,17" gives "a,b.csv"
// and 17. What follows that comma must be only digits, of a number that fits 64 bits; "17x", an
// empty count or a trailing carriage return gives false. NAME is set only on success, while ROWS
// may have changed before a failure: "17x" leaves 17 in it.
bool split_index_line(std::string_view line, std::string_view& name, std::uint64_t& rows) {
  const std::size_t comma = line.rfind(',');
  if (comma == std::string_view::npos) return false;
  const char* const end = line.data() + line.size();
  const auto r = std::from_chars(line.data() + comma + 1, end, rows);
  if (r.ec != std::errc() || r.ptr != end) return false;
  name = line.substr(0, comma);
  return true;
}

}  // namespace engine
