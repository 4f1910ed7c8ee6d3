// molvard partition, select, info and verify end to end, on catalogues made
// here: every file of the store compared with a split made by this test
// from the console's own paths, the malformed inputs and their messages,
// kills at several points then the same command again, refusals, select
// against a brute-force filter. MOLVARD_PROGRAM and QUEMBRANT_PROGRAM in the
// environment point the tests at other builds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "../reference_separation.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> molvard_command() {
  return command_from_environment("MOLVARD_PROGRAM", MOLVARD_DEFAULT_PROGRAM);
}

RunResult molvard(const std::vector<std::string>& args, const std::string& input = "") {
  RunOptions options;
  options.command = molvard_command();
  options.command.insert(options.command.end(), args.begin(), args.end());
  options.input = input;
  return run_program(options);
}

std::string describe(const std::vector<std::string>& args) {
  std::string text = "molvard";
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

// A directory of its own for each test, removed at the end.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/molvard_store_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    std::error_code e;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, e);
    fs::remove_all(dir_, e);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void write_gzip(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  gzclose(f);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file under DIR, by its path relative to DIR, with its bytes.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    files[rel] = e.is_directory() ? "<dir>" : read_file(e.path().string());
  }
  return files;
}

// The part of a store that is the catalogue's: the files of rows.
std::map<std::string, std::string> row_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : tree(dir)) {
    if (bytes == "<dir>" || name.rfind("molvard-", 0) == 0) continue;
    files[name] = bytes;
  }
  return files;
}

// The console's paths for positions "ra dec", relative to the root, with /.
std::vector<std::string> console_paths(const std::vector<std::string>& positions) {
  std::string input;
  for (const std::string& p : positions) input += p + "\n";
  input += "999\n";
  const RunResult r = run_program(input);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> paths;
  const std::string mark = "Fichier : G:\\MOLVARD\\";
  for (std::size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at)) {
    at += mark.size();
    std::string path = r.out.substr(at, r.out.find("\r\n", at) - at);
    for (char& c : path)
      if (c == '\\') c = '/';
    paths.push_back(path);
  }
  return paths;
}

// One row of a test catalogue: its bytes (line end not included), the
// texts of its position fields, and its line end.
struct Row {
  std::string bytes;
  std::string ra;
  std::string dec;
  std::string line_end = "\n";
};

// True for a field the test knows to be a position in the store: a plain
// decimal number (what these catalogues use for positions in the store),
// right ascension in [0, 360), declination in [-90, 90].
bool in_store(const std::string& ra, const std::string& dec) {
  auto plain = [](const std::string& t, double& v) {
    if (t.empty() || t.find_first_not_of("+-0123456789.e") != std::string::npos) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && std::isfinite(v);
  };
  double r, d;
  return plain(ra, r) && plain(dec, d) && r >= 0 && r < 360 && d >= -90 && d <= 90;
}

// The store an independent split gives: HEADER then the rows of each file,
// in input order, each row's bytes with LF.
std::map<std::string, std::string> expected_split(const std::string& header,
                                                  const std::vector<Row>& rows) {
  std::vector<std::string> positions;
  for (const Row& r : rows)
    if (in_store(r.ra, r.dec)) positions.push_back(r.ra + " " + r.dec);
  const std::vector<std::string> paths = console_paths(positions);
  EXPECT_EQ(paths.size(), positions.size());
  std::map<std::string, std::string> files;
  files["outside.csv"] = header + "\n";
  files["rejected.csv"] = header + "\n";
  std::size_t k = 0;
  for (const Row& r : rows) {
    const std::string name = in_store(r.ra, r.dec) ? paths.at(k++) : "outside.csv";
    if (files[name].empty()) files[name] = header + "\n";
    files[name] += r.bytes + "\n";
  }
  return files;
}

// The position index of STORE, read as docs/reference/store.md lays it out, against
// the rows' own position texts read by strtod and where each row starts in
// its file (the files as expected_split makes them; entries in store order,
// which is the order of the files in molvard-files.csv).
void expect_position_index(const std::string& store, const std::string& header,
                           const std::vector<Row>& rows) {
  std::map<std::string, std::vector<const Row*>> by_file;
  {
    std::vector<std::string> positions;
    for (const Row& r : rows)
      if (in_store(r.ra, r.dec)) positions.push_back(r.ra + " " + r.dec);
    const std::vector<std::string> paths = console_paths(positions);
    std::size_t k = 0;
    for (const Row& r : rows)
      if (in_store(r.ra, r.dec)) by_file[paths.at(k++)].push_back(&r);
  }
  std::vector<std::string> order;
  std::istringstream index(read_file(store + "/molvard-files.csv"));
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) order.push_back(line.substr(0, line.find(',')));
  ASSERT_EQ(order.size(), by_file.size());

  const std::string bin = read_file(store + "/molvard-positions.bin");
  ASSERT_GE(bin.size(), 64u);
  auto u64 = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bin.at(at + i));
    return v;
  };
  auto f64 = [&](std::size_t at) {
    const std::uint64_t bits = u64(at);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  EXPECT_EQ(bin.substr(0, 8), "MVPOSIDX");
  EXPECT_EQ(u64(8), 1u | std::uint64_t{24} << 32);  // version 1, records of 24 bytes
  const std::uint64_t tiles = u64(24), total = u64(32), entries_at = u64(40), records_at = u64(48);
  ASSERT_EQ(tiles, order.size());
  ASSERT_EQ(entries_at, 64u);
  ASSERT_EQ(records_at, 64 + 40 * tiles);
  ASSERT_EQ(bin.size(), records_at + 24 * total);
  std::uint64_t next = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE(order[k]);
    const std::size_t entry = entries_at + 40 * k;
    const std::vector<const Row*>& file = by_file.at(order[k]);
    ASSERT_EQ(u64(entry + 8), next);
    ASSERT_EQ(u64(entry + 16), file.size());
    std::uint64_t offset = header.size() + 1;
    for (const Row* r : file) {
      const std::size_t record = records_at + 24 * next++;
      const double ra = std::strtod(r->ra.c_str(), nullptr);
      const double dec = std::strtod(r->dec.c_str(), nullptr);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(f64(record)), std::bit_cast<std::uint64_t>(ra))
          << r->bytes;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(f64(record + 8)), std::bit_cast<std::uint64_t>(dec))
          << r->bytes;
      EXPECT_EQ(u64(record + 16), offset) << r->bytes;
      offset += r->bytes.size() + 1;
    }
    EXPECT_EQ(u64(entry + 24), offset) << "the file's size";
  }
  EXPECT_EQ(next, total);
}

// The rows' text as a CSV file after HEADER.
std::string csv_text(const std::string& before, const std::vector<Row>& rows) {
  std::string text = before;
  for (const Row& r : rows) text += r.bytes + r.line_end;
  return text;
}

// Columns: id, name, RA, Dec (the default columns, case ignored), note.
Row row(int id, const std::string& ra, const std::string& dec, const std::string& name = "x",
        const std::string& line_end = "\n") {
  return Row{std::to_string(id) + "," + name + "," + ra + "," + dec + ",n", ra, dec, line_end};
}

const std::string HEADER = "id,name,RA,Dec,note";

// The catalogue of the cases: cell boundaries, the quirk cells, the poles,
// right ascension 0 and 360, positions outside the store, NaN and text,
// quoted fields with commas, quotes and line breaks, a lone CR in quotes,
// CRLF, and random positions.
std::vector<Row> case_rows() {
  std::vector<Row> rows;
  int id = 0;
  const char* positions[][2] = {
      {"10.3", "45.6"},
      {"10.25", "45.5"},
      {"3.25", "0"},
      {"0", "81.5"},
      {"0", "-81.5"},
      {"359.99999999999994", "10"},
      {"0", "-0.0"},
      {"0", "-0.1"},
      {"0", "87.75"},
      {"180", "-87.75"},
      {"0", "88"},
      {"0", "-88"},
      {"12", "88.999"},
      {"0", "89"},
      {"300", "-89"},
      {"0", "90"},
      {"0", "-90"},
      {"0", "0"},
      {"359.75", "0"},
      {"359.999", "-45"},
      {"0.0", "-4.45e-322"},
      // Outside: right ascension 360 and beyond, negative, declination
      // beyond the poles, empty, NaN, text, a value the console traps on.
      {"360", "0"},
      {"400", "10"},
      {"-0.1", "10"},
      {"10", "90.5"},
      {"10", "-91"},
      {"", "10"},
      {"10", ""},
      {"nan", "0"},
      {"10", "NaN"},
      {"abc", "10"},
      {"1e400", "10"},
      {"-inf", "0"},
      {"3e18", "0"},
  };
  for (const auto& p : positions) rows.push_back(row(++id, p[0], p[1]));
  // Quoted fields: commas, quotes, line breaks (LF, CRLF, a lone CR), a
  // quoted number.
  rows.push_back(row(++id, "10.3", "45.6", "\"a,b\""));
  rows.push_back(row(++id, "10.3", "45.6", "\"say \"\"hi\"\"\""));
  rows.push_back(row(++id, "10.3", "45.6", "\"two\nlines\""));
  rows.push_back(row(++id, "10.3", "45.6", "\"crlf\r\ninside\""));
  rows.push_back(row(++id, "10.3", "45.6", "\"lone\rcr\""));
  Row quoted = row(++id, "\"20.5\"", "\"-30.25\"");
  quoted.ra = "20.5";
  quoted.dec = "-30.25";
  rows.push_back(quoted);
  rows.push_back(row(++id, "10.3", "45.6", "\"\"", "\r\n"));
  rows.push_back(row(++id, "11", "-45.6", "crlf", "\r\n"));
  // Random positions over the sky, some on cell boundaries.
  std::mt19937_64 g(15);
  std::uniform_real_distribution<double> ra(0, 360), dec(-90, 90);
  for (int k = 0; k < 400; ++k) {
    char r[32], d[32];
    if (k % 5 == 0) {
      std::snprintf(r, sizeof r, "%.2f", std::floor(ra(g) * 4) / 4);
      std::snprintf(d, sizeof d, "%.2f", std::floor(dec(g) * 4) / 4);
    } else {
      std::snprintf(r, sizeof r, "%.6f", ra(g));
      std::snprintf(d, sizeof d, "%.6f", dec(g));
    }
    rows.push_back(row(++id, r, d));
  }
  return rows;
}

TEST_F(StoreTest, EveryFileIsTheIndependentSplit) {
  const std::vector<Row> rows = case_rows();
  // Three inputs: plain with comment lines, gzip, and CRLF throughout.
  const std::size_t a = rows.size() / 3, b = 2 * rows.size() / 3;
  const std::vector<Row> first(rows.begin(), rows.begin() + a);
  const std::vector<Row> second(rows.begin() + a, rows.begin() + b);
  std::vector<Row> third(rows.begin() + b, rows.end());
  for (Row& r : third) r.line_end = "\r\n";
  write_file(path("a.csv"), csv_text("# survey\n#  comments\n" + HEADER + "\n", first));
  write_gzip(path("b.csv.gz"), csv_text(HEADER + "\n", second));
  write_file(path("c.csv"), csv_text(HEADER + "\r\n", third));
  const std::string store = path("store");
  const std::vector<std::string> args = {"partition", store, path("a.csv"), path("b.csv.gz"),
                                         path("c.csv")};
  const RunResult r = molvard(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(row_files(store), expected_split(HEADER, rows));
  expect_position_index(store, HEADER, rows);

  // The manifest and the index say the same.
  const RunResult info = molvard({"info", store, "--json"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"rows\":" + std::to_string(rows.size())), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"ra_column\":\"RA\",\"dec_column\":\"Dec\""), std::string::npos);
  const RunResult verify = molvard({"verify", store});
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.err, "");

  // Standard input gives the same files.
  const std::string piped = path("piped");
  const RunResult p = molvard({"partition", piped, "-"}, read_file(path("a.csv")));
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(row_files(piped), expected_split(HEADER, first));
}

TEST_F(StoreTest, SameBytesWhateverTheMemoryAndThreads) {
  // Enough rows to spill at the least budget, over some 1,600 files.
  std::string text = HEADER + "\n";
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> ra(10, 20), dec(-5, 5);
  for (int k = 0; k < 250000; ++k) {
    char line[160];
    std::snprintf(line, sizeof line, "%d,\"star, %d\",%.7f,%.7f,%s\n", k, k % 97, ra(g), dec(g),
                  k % 1000 == 0 ? "nan" : "0.123456789");
    text += line;
  }
  write_file(path("big.csv"), text);
  std::map<std::string, std::string> reference;
  for (const auto& [memory, jobs] :
       std::vector<std::pair<std::string, std::string>>{{"32", "1"}, {"32", "2"}, {"512", "2"}}) {
    const std::string store = path("s" + memory + "_" + jobs);
    const RunResult r =
        molvard({"partition", store, path("big.csv"), "--memory", memory, "--jobs", jobs});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, std::string> t = tree(store);
    if (reference.empty()) {
      reference = t;
      EXPECT_GT(reference.size(), 1600u);
    } else {
      EXPECT_TRUE(t == reference) << "--memory " << memory << " --jobs " << jobs;
    }
  }
}

struct Malformed {
  const char* what;
  std::string text;
  std::string message;  // after "molvard: FILE"
};

TEST_F(StoreTest, MalformedRowsStopTheRunAndLeaveNothing) {
  const std::string h = "ra,dec,name\n";
  const std::vector<Malformed> cases = {
      {"too few fields", h + "1,2,a\n3,4\n5,6,c\n", ":3: 2 fields where the header has 3"},
      {"too many fields", h + "1,2,a\n\"x\ny\",1,2,3\n", ":3: 4 fields where the header has 3"},
      // A blank line holds no row; a line of spaces is one field.
      {"a line of spaces", h + "1,2,a\n\n  \n5,6,c\n", ":4: 1 field where the header has 3"},
      {"unterminated quote", h + "1,2,a\n3,4,\"open\n5,6,c\n", ":3: a quoted field is not closed"},
      {"quote inside a field", h + "1,2,a\n3,4,ab\"c\n", ":3: a quote inside a field"},
      {"text after a quote", h + "1,2,\"a\"b\n", ":2: text after the closing quote"},
      {"a row too long", h + "1,2,\"" + std::string((1 << 20) + 10, 'x') + "\"\n",
       ":2: the row is longer than 1048576 bytes"},
      {"no header", "# only a comment\n", ": no header line"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("bad.csv"), c.text);
    const std::string store = path("store");
    const RunResult r = molvard({"partition", store, path("bad.csv"), "--jobs", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("molvard: " + path("bad.csv") + c.message, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(store)) << "the store is as before the run";
  }
  // A second input whose header differs is refused, named.
  write_file(path("one.csv"), h + "1,2,a\n");
  write_file(path("two.csv"), "ra,dec,other\n1,2,a\n");
  const RunResult r = molvard({"partition", path("store"), path("one.csv"), path("two.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path("two.csv") + ": its header differs"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("store")));
}

TEST_F(StoreTest, KeepGoingSetsMalformedRowsAside) {
  write_file(path("bad.csv"), "ra,dec,name\n1,2,a\n3,4\n5,6,\"x\"y\n7,8,c\n");
  const RunResult r = molvard({"partition", path("store"), path("bad.csv"), "--keep-going"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("2 malformed rows"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(path("store/rejected.csv")), "ra,dec,name\n3,4\n5,6,\"x\"y\n");
  EXPECT_EQ(read_file(path("store/N8.00/7.00N8.00.RADX")), "ra,dec,name\n7,8,c\n");
  EXPECT_EQ(molvard({"verify", path("store")}).status, 0);
}

TEST_F(StoreTest, ColumnChoice) {
  write_file(path("c.csv"), "RA,ra,decl,x\n1,2,3,4\n");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 2, "--ra: 2 columns match ('RA', 'ra'); give --ra NAME (in Python, ra=NAME) exactly"},
      {{"--ra", "ra"},
       2,
       "no column is named dec (case ignored); give --dec NAME (in Python, dec=NAME); the header's "
       "columns are "
       "'RA', 'ra', 'decl', 'x'"},
      {{"--ra", "ra", "--dec", "nope"}, 2, "--dec 'nope': no such column"},
      {{"--ra", "ra", "--dec", "decl"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"partition", path("s"), path("c.csv")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    EXPECT_EQ(r.status, c.status);
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(read_file(path("s/N3.00/2.00N3.00.RADX")), "RA,ra,decl,x\n1,2,3,4\n");
}

// A UTF-8 byte-order mark before the header, as spreadsheet programs write
// it: no part of the first column's name; the header's bytes stay as read.
TEST_F(StoreTest, AByteOrderMarkIsNoPartOfTheFirstName) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    std::string file;  // the tile file of (1, 2)
  };
  const std::vector<Case> cases = {
      {bom + "ra,dec,x\n1,2,a\n", bom + "ra,dec,x\n1,2,a\n"},
      {bom + "# a comment\nra,dec,x\n1,2,a\n", "ra,dec,x\n1,2,a\n"},
      {bom + "\"ra\",dec,x\n1,2,a\n", bom + "\"ra\",dec,x\n1,2,a\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string store = path("s" + std::to_string(k++));
    write_file(path("bom.csv"), c.text);
    const RunResult r = molvard({"partition", store, path("bom.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(store + "/N2.00/1.00N2.00.RADX"), c.file);
    EXPECT_EQ(molvard({"verify", store}).status, 0);
    const RunResult s = molvard({"select", store, "cone", "1", "2", "0.1"});
    EXPECT_EQ(s.out, c.file);
  }
}

// Blank lines (nothing between two line ends, outside quotes) hold no row:
// skipped, counted, and the lines after them keep their numbers.
TEST_F(StoreTest, BlankLinesHoldNoRow) {
  write_file(path("blank.csv"), "ra,dec,x\n1,2,a\n\n1,2,\"b\n\n\"\r\n\r\n\n1,2,c\n\n");
  const RunResult r = molvard({"partition", path("s"), path("blank.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(path("s/N2.00/1.00N2.00.RADX")), "ra,dec,x\n1,2,a\n1,2,\"b\n\n\"\n1,2,c\n");
  const RunResult info = molvard({"info", path("s")});
  EXPECT_NE(info.out.find("rows: 3\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("blank lines: 4\n"), std::string::npos) << info.out;
  EXPECT_EQ(molvard({"verify", path("s")}).status, 0);
  // A malformed row after blank lines is named by its own line.
  write_file(path("bad.csv"), "ra,dec,x\n1,2,a\n\n\n3,4\n");
  const RunResult bad = molvard({"partition", path("t"), path("bad.csv")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.csv:5: 2 fields where the header has 3"), std::string::npos)
      << bad.err;
  // The left catalogue of a cross-match skips them too.
  write_file(path("left.csv"), "id,ra,dec\n\nL1,1,2\n\n");
  const RunResult x = molvard({"xmatch", path("s"), path("left.csv"), "--radius", "1"});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(std::count(x.out.begin(), x.out.end(), '\n'), 2) << x.out;
}

TEST_F(StoreTest, RerunsAndRefusals) {
  write_file(path("a.csv"), "ra,dec\n1,2\n3,4\n");
  const std::string store = path("store");
  ASSERT_EQ(molvard({"partition", store, path("a.csv")}).status, 0);
  const auto before = tree(store);

  // The same inputs, by their content, whatever their names: nothing
  // changes.
  write_file(path("a2.csv"), "ra,dec\n1,2\n3,4\n");
  for (const std::string& name :
       {path("a.csv"), path("./a.csv"), dir_ + "//a.csv", path("a2.csv")}) {
    SCOPED_TRACE(name);
    const RunResult same = molvard({"partition", store, name});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(tree(store), before);
  }

  // A changed input, another input, other columns: refused, nothing changed.
  write_file(path("b.csv"), "ra,dec\n1,2\n3,6\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"partition", store, path("b.csv")},
       "input 1 is '" + path("a.csv") + "' in the store, '" + path("b.csv") +
           "' now, with other content"},
      {{"partition", store, path("a.csv"), path("a2.csv")}, "the store holds 1 input(s)"},
      {{"partition", store, path("a.csv"), "--ra", "dec", "--dec", "ra"},
       "the position columns are 'ra' and 'dec' in the store, 'dec' and 'ra' now"},
  };
  for (const auto& [args, message] : refused) {
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds another catalogue"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(tree(store), before);
  }
  write_file(path("a.csv"), "ra,dec\n1,2\n3,5\n");
  const RunResult changed = molvard({"partition", store, path("a.csv")});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("has changed"), std::string::npos) << changed.err;
  EXPECT_EQ(tree(store), before);

  // A directory that holds something else is no store.
  fs::create_directories(path("other"));
  write_file(path("other/notes.txt"), "mine");
  const RunResult other = molvard({"partition", path("other"), path("a.csv")});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("is not empty and holds no store"), std::string::npos) << other.err;
  EXPECT_EQ(read_file(path("other/notes.txt")), "mine");
  EXPECT_EQ(tree(path("other")).size(), 1u);
}

TEST_F(StoreTest, WriteErrorsNameTheFile) {
  write_file(path("a.csv"), "ra,dec\n1,2\n");
  write_file(path("file"), "x");
  const RunResult r = molvard({"partition", path("file/store"), path("a.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'" + path("file/store") + "'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
  if (geteuid() != 0) {
    // A directory that cannot be written (root writes anyway).
    fs::create_directories(path("ro"));
    fs::permissions(path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    const RunResult ro = molvard({"partition", path("ro"), path("a.csv")});
    EXPECT_EQ(ro.status, 1);
    EXPECT_NE(ro.err.find("Permission denied"), std::string::npos) << ro.err;
  }
}

TEST_F(StoreTest, ReadOnlyStoreReadsBack) {
  write_file(path("a.csv"), "ra,dec\n1,2\n3,4\n");
  ASSERT_EQ(molvard({"partition", path("store"), path("a.csv")}).status, 0);
  for (const auto& e : fs::recursive_directory_iterator(path("store")))
    fs::permissions(e.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  fs::permissions(path("store"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(molvard({"select", path("store"), "box", "0", "360", "-90", "90"}).out,
            "ra,dec\n1,2\n3,4\n");
  EXPECT_EQ(molvard({"verify", path("store")}).status, 0);
  EXPECT_EQ(molvard({"partition", path("store"), path("a.csv")}).status, 0);
}

// A catalogue of 300,000 rows (drawn with SEED) in a 5-degree field: enough
// to spill at the least budget, over some 400 files.
std::string spilling_catalogue(std::uint64_t seed) {
  std::string text = "ra,dec,name\n";
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> ra(100, 105), dec(40, 45);
  for (int k = 0; k < 300000; ++k) {
    char line[96];
    std::snprintf(line, sizeof line, "%.6f,%.6f,\"row %d\"\n", ra(g), dec(g), k);
    text += line;
  }
  return text;
}

TEST_F(StoreTest, KilledRunsRunAgainToTheSameFiles) {
  if (command_under_wine("MOLVARD_PROGRAM")) GTEST_SKIP() << "kills a native child";
  const std::string text = spilling_catalogue(3);
  write_file(path("big.csv"), text);
  // The catalogue named, and given on standard input, which a rerun cannot
  // read twice: each rerun after a kill gives the store a clean run gives.
  for (const bool from_stdin : {false, true}) {
    SCOPED_TRACE(from_stdin ? "standard input" : "a named file");
    const std::vector<std::string> tail = {from_stdin ? "-" : path("big.csv"), "--memory", "32",
                                           "--jobs", "2"};
    auto run = [&](const std::string& store) {
      RunOptions options;
      options.command = molvard_command();
      options.command.push_back("partition");
      options.command.push_back(store);
      options.command.insert(options.command.end(), tail.begin(), tail.end());
      if (from_stdin) options.stdin_file = path("big.csv");
      return run_program(options);
    };
    fs::remove_all(path("reference"));
    ASSERT_EQ(run(path("reference")).status, 0);
    const auto reference = tree(path("reference"));

    std::vector<std::string> command = molvard_command();
    command.push_back("partition");
    command.push_back(path("killed"));
    command.insert(command.end(), tail.begin(), tail.end());
    std::vector<char*> argv;
    for (std::string& s : command) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string input = path("big.csv");
    // Kills after these many milliseconds: during the plan, the split, the
    // merge, the moves into place (a kill after the end changes nothing).
    for (const int ms : {5, 60, 200, 500, 900}) {
      SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
      fs::remove_all(path("killed"));
      for (int round = 0; round < 2; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          const int null = ::open("/dev/null", O_WRONLY);
          dup2(null, 2);
          const int in = ::open(input.c_str(), O_RDONLY);
          dup2(in, 0);
          execv(argv[0], argv.data());
          _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms / (round + 1)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
      }
      const RunResult again = run(path("killed"));
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(tree(path("killed")) == reference);
    }
    // Killed at chosen moves into place (the first, one amid the band
    // directories, the manifest's), then run again.
    for (const int move : {1, 12, 24}) {
      SCOPED_TRACE("killed at move " + std::to_string(move));
      fs::remove_all(path("killed"));
      RunOptions options;
      options.command = {"/usr/bin/env", "MOLVARD_TEST_KILL_AT_MOVE=" + std::to_string(move)};
      options.command.insert(options.command.end(), command.begin(), command.end());
      if (from_stdin) options.stdin_file = path("big.csv");
      EXPECT_EQ(run_program(options).status, 137);
      const RunResult again = run(path("killed"));
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(tree(path("killed")) == reference);
    }
    // Once more, the same catalogue: nothing changes.
    const RunResult same = run(path("killed"));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(tree(path("killed")) == reference);
  }
  // Other rows on standard input into a store made from it: refused,
  // nothing changed; the same rows through a pipe: nothing changes.
  const RunResult other = molvard({"partition", path("killed"), "-"}, "ra,dec,name\n1,2,x\n");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("input 1 '-' has changed"), std::string::npos) << other.err;
  const RunResult piped = molvard({"partition", path("killed"), "-"}, text);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(tree(path("killed")) == tree(path("reference")));
}

// Memory the system refuses: said, exit 1, nothing left, and the run
// finishes once it has the memory.
TEST_F(StoreTest, OutOfMemoryIsSaid) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more than the limit";
#endif
  if (command_under_wine("MOLVARD_PROGRAM")) GTEST_SKIP() << "a limit of a native child";
  const std::string text = spilling_catalogue(5);
  write_file(path("big.csv"), text);
  std::string program;
  for (const std::string& part : molvard_command()) program += "'" + part + "' ";
  RunOptions options;
  options.command = {"/bin/sh", "-c",
                     "ulimit -v 50000 && exec " + program + "partition '" + path("store") + "' '" +
                         path("big.csv") + "' --jobs 2"};
  const RunResult r = run_program(options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("molvard: out of memory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("give a smaller --memory"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("store")));
  const RunResult again = molvard({"partition", path("store"), path("big.csv"), "--jobs", "2"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(molvard({"verify", path("store")}).status, 0);
}

// Distance in degrees, in long double, for the brute-force filter.
long double distance(double ra1, double dec1, double ra2, double dec2) {
  return reference_deg(Position{ra1, dec1}, Position{ra2, dec2});
}

// A row of the catalogues of the select tests: its id and position as the
// file holds them.
struct Star {
  int id;
  double ra, dec;
};

// 3,000 rows normally spread (SIGMA degrees) round each of CENTRES, drawn
// with SEED, written to FILE; the rows as read back from their text.
std::vector<Star> write_stars(const std::string& file, std::uint64_t seed,
                              const std::vector<std::pair<double, double>>& centres, double sigma) {
  std::vector<Star> stars;
  std::string text = "id,ra,dec\n";
  std::mt19937_64 g(seed);
  for (const auto& [ra0, dec0] : centres) {
    std::normal_distribution<double> dra(0, sigma), ddec(0, sigma);
    for (int k = 0; k < 3000; ++k) {
      double ra = std::fmod(ra0 + dra(g) + 360, 360), dec = std::clamp(dec0 + ddec(g), -90.0, 90.0);
      char line[96];
      std::snprintf(line, sizeof line, "%d,%.9f,%.9f\n", static_cast<int>(stars.size()), ra, dec);
      std::sscanf(line, "%*d,%lf,%lf", &ra, &dec);
      stars.push_back(Star{static_cast<int>(stars.size()), ra, dec});
      text += line;
    }
  }
  write_file(file, text);
  return stars;
}

// The ids (first column) of select's output, its header left out.
std::multiset<int> ids_of(const std::string& out) {
  std::multiset<int> ids;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) ids.insert(std::stoi(line));
  return ids;
}

TEST_F(StoreTest, SelectIsTheBruteForceFilter) {
  // Rows around a few centres: crossing right ascension 0, at a pole, in
  // the middle of the sky.
  const std::vector<Star> stars =
      write_stars(path("s.csv"), 11, {{10, 20}, {0.2, -30}, {45, 89.3}, {200, 0}}, 1.2);
  ASSERT_EQ(molvard({"partition", path("store"), path("s.csv")}).status, 0);
  const std::vector<std::vector<double>> cones = {{10, 20, 1},   {0.1, -30, 2}, {45, 89.5, 1.5},
                                                  {200, 0, 0.7}, {10, 20, 0},   {0, 0, 180}};
  for (const auto& c : cones) {
    std::vector<std::string> args = {"select", path("store"), "cone"};
    for (double v : c) args.push_back(std::to_string(v));
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::multiset<int> got = ids_of(r.out);
    for (const Star& s : stars) {
      const long double d = distance(c[0], c[1], s.ra, s.dec);
      if (std::fabs(static_cast<double>(d - c[2])) < 1e-9) continue;  // either way
      EXPECT_EQ(got.count(s.id), d <= c[2] ? 1u : 0u) << s.id << " at " << static_cast<double>(d);
    }
    args.push_back("--count");
    EXPECT_EQ(molvard(args).out, std::to_string(got.size()) + "\n");
  }
  const std::vector<std::vector<double>> boxes = {
      {9, 11, 19, 21}, {359, 1, -31, -29}, {0, 360, 88.9, 90}, {200, 200.5, -0.25, 0.25}};
  for (const auto& b : boxes) {
    std::vector<std::string> args = {"select", path("store"), "box"};
    for (double v : b) args.push_back(std::to_string(v));
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::multiset<int> want;
    for (const Star& s : stars) {
      const bool ra_in = b[0] <= b[1] ? s.ra >= b[0] && s.ra <= b[1] : s.ra >= b[0] || s.ra <= b[1];
      if (ra_in && s.dec >= b[2] && s.dec <= b[3]) want.insert(s.id);
    }
    EXPECT_EQ(ids_of(r.out), want);
  }
  // --distance: the last column, the distance from the centre.
  const RunResult d = molvard({"select", path("store"), "cone", "10", "20", "0.05", "--distance"});
  ASSERT_EQ(d.status, 0) << d.err;
  std::istringstream in(d.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "id,ra,dec,distance_deg");
  int rows = 0;
  while (std::getline(in, line)) {
    int id;
    double ra, dec, dist;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &id, &ra, &dec, &dist), 4) << line;
    EXPECT_NEAR(dist, static_cast<double>(distance(10, 20, ra, dec)), 1e-12);
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// Faults a new user meets, each with the message that names it.
TEST_F(StoreTest, MessagesThatNameTheFault) {
  write_file(path("a.csv"), "ra,dec\n1,2\n");
  ASSERT_EQ(molvard({"partition", path("s"), path("a.csv")}).status, 0);
  fs::create_directories(path("cut"));
  fs::copy(path("s"), path("cut"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string manifest = read_file(path("cut/molvard-store.json"));
  write_file(path("cut/molvard-store.json"), manifest.substr(0, manifest.size() / 2));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"partition", path("t"), path("a.csv"), path("a.csv")},
       "",
       2,
       "are the same file: its rows would be stored twice"},
      {{"partition", path("t"), path("a.csv"), dir_ + "/./a.csv"},
       "",
       2,
       "are the same file: its rows would be stored twice"},
      {{"partition", path("a.csv"), path("a.csv")}, "", 1, "is a file, not a store"},
      {{"select", path("a.csv"), "cone", "1", "2", "1"}, "", 1, "is a file, not a store"},
      {{"xmatch", path("s"), path("a.csv"), "--radius", "1abc"},
       "",
       2,
       "--radius '1abc' is not a number: write arcseconds"},
      {{"select", path("cut"), "cone", "1", "2", "1"},
       "",
       1,
       "is damaged: not a whole manifest of a store"},
      {{"select", path("s"), "region", "-"}, "fk5\ncircle(1,2,0.1)\n", 0, ""},
      {{"partition", path("t"), path("cr.csv")},
       "",
       2,
       "Column 3 holds a carriage return (CR): the header ran on past the end of its line. The "
       "file may end its lines with CR alone"},
      {{"partition", path("t"), path("plain.csv.gz")},
       "",
       1,
       "plain.csv.gz: not gzip data (it does not start as a gzip file does), though its name "
       "ends in .gz"},
      {{"partition", path("t"), path("tail.csv.gz")},
       "",
       1,
       "tail.csv.gz: 4 bytes after the end of its gzip data, from byte 21"},
      {{"xmatch", path("s"), path("text.csv"), "--radius", "1", "--ra", "name"},
       "",
       1,
       "text.csv: no row's position reads as numbers (the first row has 'abc' in the column "
       "'name')"},
      // One limit for every line, --keep-going or not.
      {{"partition", path("t"), path("long.csv"), "--keep-going"},
       "",
       1,
       "long.csv:3: the row is longer than 1048576 bytes"},
      {{"partition", path("t"), path("long_header.csv")},
       "",
       1,
       "long_header.csv:1: the header line is longer than 1048576 bytes"},
      {{"verify", path("left")},
       "",
       1,
       "/.molvard-staging: left by a partition stopped after its manifest was in place"},
  };
  write_file(path("cr.csv"), "id,ra,dec\r1,2,3\r4,5,6\r");
  write_file(path("plain.csv.gz"), "ra,dec\n1,2\n");
  // A gzip member of nothing, then bytes that are no gzip.
  write_file(path("tail.csv.gz"),
             std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0", 12) + std::string(8, '\0') + "junk");
  write_file(path("text.csv"), "id,name,ra,dec\n1,abc,1,2\n");
  write_file(path("long.csv"), "ra,dec,note\n1,2,x\n3,4," + std::string(2 << 20, 'y') + "\n");
  write_file(path("long_header.csv"), "ra,dec," + std::string(2 << 20, 'y') + "\n1,2,3\n");
  fs::copy(path("s"), path("left"), fs::copy_options::recursive);
  fs::create_directories(path("left/.molvard-staging/N2.00"));
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    const RunResult r = molvard(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(path("t")));
  // Rows set aside outside the store are said, by kind.
  write_file(path("o.csv"), "ra,dec\n1,2\nnan,5\nx,y\n400,1\n1,95\n360,1\n");
  const RunResult outside = molvard({"partition", path("o"), path("o.csv")});
  EXPECT_EQ(outside.status, 0);
  EXPECT_EQ(outside.err, "molvard: 5 rows outside the store (not a number 2, out of range 3): " +
                             path("o") + "/outside.csv\n");
  EXPECT_EQ(molvard({"select", path("s"), "region", "-"}, "fk5\ncircle(1,2,0.1)\n").out,
            "ra,dec\n1,2\n");
}

// A damaged store: every reader stops with exit 1 naming the file and
// saying to run verify, and writes no byte of the damaged file.
TEST_F(StoreTest, ReadersRefuseADamagedStore) {
  std::string text = "id,ra,dec\n";
  for (int i = 0; i < 40; ++i)
    text += std::to_string(i) + ",10." + std::to_string(10 + i) + ",20." + std::to_string(10 + i) +
            "\n";
  write_file(path("c.csv"), text);
  write_file(path("left.csv"), "name,ra,dec\nL,10.2,20.2\n");
  const std::string tile = "N20.00/10.00N20.00.RADX";
  // whole: found by the readers that copy the tile whole, wholly inside
  // their region, from its header, its rows' fields and their count.
  struct Case {
    const char* what;
    std::function<void(const std::string& store)> damage;
    const char* says;
    bool whole = true;
  };
  const std::string junk(3000, '\x07');
  const std::vector<Case> cases = {
      {"a tile deleted", [&](const std::string& s) { fs::remove(s + "/" + tile); },
       "missing, though the store's index lists it"},
      {"a tile overwritten with other bytes",
       [&](const std::string& s) { write_file(s + "/" + tile, junk); },
       "its first line is not the store's header"},
      {"a row cut to two fields",
       [&](const std::string& s) {
         std::string t = read_file(s + "/" + tile);
         t.replace(t.find("\n3,") + 1, t.find('\n', t.find("\n3,") + 1) - t.find("\n3,") - 1,
                   "1,2");
         write_file(s + "/" + tile, t);
       },
       "10.00N20.00.RADX':5: 2 fields where the header has 3"},
      {"a row taken out",
       [&](const std::string& s) {
         std::string t = read_file(s + "/" + tile);
         const std::size_t at = t.find("\n3,") + 1;
         write_file(s + "/" + tile, t.erase(at, t.find('\n', at) + 1 - at));
       },
       "rows where the store's index lists"},
      {"the header replaced",
       [&](const std::string& s) {
         std::string t = read_file(s + "/" + tile);
         write_file(s + "/" + tile, "foo,bar" + t.substr(t.find('\n')));
       },
       "its first line is not the store's header"},
      {"a FIFO in place of a tile",
       [&](const std::string& s) {
         fs::remove(s + "/" + tile);
         ASSERT_EQ(mkfifo((s + "/" + tile).c_str(), 0600), 0);
       },
       "not a regular file"},
      {"the index says the tile has no rows",
       [&](const std::string& s) { write_file(s + "/molvard-files.csv", "path,rows\n"); },
       "a file the store's index does not list"},
  };
  // The first two hold the tile wholly; the others read its positions.
  const std::vector<std::vector<std::string>> readers = {
      {"select", "STORE", "cone", "10.3", "20.3", "0.5"},
      {"select", "STORE", "box", "9", "12", "19", "22", "--count"},
      {"select", "STORE", "cone", "10.2", "20.2", "0.02", "--count"},
      {"select", "STORE", "box", "10.1", "10.2", "20.1", "20.2"},
      {"select", "STORE", "cone", "10.3", "20.3", "0.5", "--distance"},
      {"xmatch", "STORE", path("left.csv"), "--radius", "3600"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string store = path("s" + std::to_string(k++));
    ASSERT_EQ(molvard({"partition", store, path("c.csv")}).status, 0);
    c.damage(store);
    EXPECT_EQ(molvard({"verify", store}).status, 1) << "verify finds it too";
    for (std::size_t i = c.whole ? 0 : 2; i < readers.size(); ++i) {
      std::vector<std::string> args = readers[i];
      args[1] = store;
      SCOPED_TRACE(describe(args));
      const RunResult r = molvard(args);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("run molvard verify"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find('\x07'), std::string::npos);
      EXPECT_EQ(r.out.find("1,2\n"), std::string::npos);
    }
  }
}

// Unit vector of a position in degrees, long double.
struct Vec {
  long double x, y, z;
};
Vec unit(long double ra, long double dec) {
  const long double k = 3.141592653589793238462643383279502884L / 180;
  return {std::cos(dec * k) * std::cos(ra * k), std::cos(dec * k) * std::sin(ra * k),
          std::sin(dec * k)};
}
long double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The plane tangent at a centre: north and east there, and the gnomonic
// projection (xi east, eta north) of a position on the centre's side.
struct Tangent {
  Vec c, north, east;
  Tangent(long double ra, long double dec) : c(unit(ra, dec)) {
    const long double k = 3.141592653589793238462643383279502884L / 180;
    north = {-std::sin(dec * k) * std::cos(ra * k), -std::sin(dec * k) * std::sin(ra * k),
             std::cos(dec * k)};
    east = {-std::sin(ra * k), std::cos(ra * k), 0};
  }
  // False for a position on the far side of the centre.
  bool project(const Vec& p, long double& xi, long double& eta) const {
    const long double w = dot(p, c);
    if (w <= 0) return false;
    xi = dot(p, east) / w;
    eta = dot(p, north) / w;
    return true;
  }
};

// Inside test of a polygon small enough to lie in one hemisphere round
// CENTRE: great circles are straight lines in the gnomonic plane, so the
// crossing count there is exact. NEAR: within about 1e-9 degrees of an
// edge (either answer is right there).
bool in_polygon(const Tangent& t, const std::vector<double>& v, const Vec& p, bool& near) {
  long double px = 0, py = 0;
  near = false;
  if (!t.project(p, px, py)) return false;
  std::vector<long double> xs, ys;
  for (std::size_t i = 0; i < v.size(); i += 2) {
    long double x = 0, y = 0;
    t.project(unit(v[i], v[i + 1]), x, y);
    xs.push_back(x);
    ys.push_back(y);
  }
  bool inside = false;
  const std::size_t n = xs.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const long double dx = xs[i] - xs[j], dy = ys[i] - ys[j];
    const long double len2 = dx * dx + dy * dy;
    long double u = ((px - xs[j]) * dx + (py - ys[j]) * dy) / len2;
    u = std::clamp<long double>(u, 0, 1);
    const long double ex = xs[j] + u * dx - px, ey = ys[j] + u * dy - py;
    if (std::sqrt(ex * ex + ey * ey) < 2e-11L) near = true;
    if ((ys[i] > py) != (ys[j] > py) && px < xs[j] + (py - ys[j]) * dx / dy) inside = !inside;
  }
  return inside;
}

// Inside test of the ellipse of semi-axes A, B (degrees) at position angle
// PA east of north, in the plane tangent at its centre.
bool in_ellipse(const std::vector<double>& e, const Vec& p, bool& near) {
  const long double k = 3.141592653589793238462643383279502884L / 180;
  const Tangent t(e[0], e[1]);
  long double xi = 0, eta = 0;
  near = false;
  if (!t.project(p, xi, eta)) return false;
  const long double s = std::sin(e[4] * k), c = std::cos(e[4] * k);
  const long double along = c * eta + s * xi, across = -s * eta + c * xi;
  const long double q = along / std::tan(e[2] * k), r = across / std::tan(e[3] * k);
  const long double f = q * q + r * r;
  near = std::fabs(f - 1) < 1e-10L;
  return f <= 1;
}

TEST_F(StoreTest, SelectTakesPolygonsEllipsesAndRegionFiles) {
  // Rows round a position in the middle of the sky, across right ascension
  // 0, and round the north pole.
  const std::vector<Star> stars =
      write_stars(path("s.csv"), 17, {{10, 20}, {0.2, -30}, {45, 89.3}}, 0.8);
  ASSERT_EQ(molvard({"partition", path("store"), path("s.csv")}).status, 0);
  // Selects with ARGS and compares with the rows INSIDE takes, leaving out
  // the rows it finds on a boundary.
  const auto check = [&](const std::vector<std::string>& region, const auto& inside) {
    std::vector<std::string> args = {"select", path("store")};
    args.insert(args.end(), region.begin(), region.end());
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::multiset<int> got = ids_of(r.out);
    int in = 0;
    for (const Star& s : stars) {
      bool near = false;
      const bool want = inside(unit(s.ra, s.dec), near);
      if (near) continue;
      in += want;
      EXPECT_EQ(got.count(s.id), want ? 1u : 0u) << s.id << " at " << s.ra << " " << s.dec;
    }
    EXPECT_GT(in, 50);  // the region holds rows: the comparison is not empty
    args.push_back("--count");
    EXPECT_EQ(molvard(args).out, std::to_string(got.size()) + "\n");
  };
  const auto numbers = [](const std::vector<double>& v) {
    std::vector<std::string> t;
    for (const double x : v) {
      char b[32];
      std::snprintf(b, sizeof b, "%.17g", x);
      t.push_back(b);
    }
    return t;
  };
  // Polygons, each with a centre of its gnomonic plane: a concave L, a
  // triangle across right ascension 0, a square round the north pole.
  const struct {
    std::vector<double> v;
    double ra, dec;
  } polygons[] = {
      {{9, 19, 11, 19, 11, 20, 10, 20, 10, 21, 9, 21}, 10, 20},
      {{359.5, -31, 1, -31, 0.5, -29}, 0.3, -30.3},
      {{0, 89, 90, 89, 180, 89, 270, 89}, 0, 90},
  };
  for (const auto& p : polygons) {
    std::vector<std::string> region = numbers(p.v);
    region.insert(region.begin(), "polygon");
    const Tangent t(p.ra, p.dec);
    check(region, [&](const Vec& x, bool& near) { return in_polygon(t, p.v, x, near); });
  }
  // Ellipses: rotated, across right ascension 0, over the pole.
  const std::vector<std::vector<double>> ellipses = {
      {10, 20, 1, 0.4, 30}, {0.2, -30, 0.8, 0.5, 100}, {45, 89.6, 0.7, 0.3, 10}};
  for (const auto& e : ellipses) {
    std::vector<std::string> region = numbers(e);
    region.insert(region.begin(), "ellipse");
    check(region, [&](const Vec& x, bool& near) { return in_ellipse(e, x, near); });
  }
  // A DS9 file: a circle and a triangle, less a smaller circle inside the
  // first one.
  write_file(path("r.reg"),
             "# Region file format: DS9 version 4.1\n"
             "global color=green dashlist=8 3 width=1 font=\"helvetica 10 normal roman\"\n"
             "fk5\n"
             "circle(10,20,1800\") # text={big}\n"
             "polygon(359.5,-31,1,-31,0.5,-29)\n"
             "-circle(10.2,20.1,0.2d)\n");
  const std::vector<double> triangle = {359.5, -31, 1, -31, 0.5, -29};
  const Tangent t(0.3, -30.3);
  check({"region", path("r.reg")}, [&](const Vec& x, bool& near) {
    const long double k = 3.141592653589793238462643383279502884L / 180;
    const long double d1 = std::acos(std::clamp<long double>(dot(x, unit(10, 20)), -1, 1)) / k;
    const long double d2 = std::acos(std::clamp<long double>(dot(x, unit(10.2, 20.1)), -1, 1)) / k;
    bool near_polygon = false;
    const bool in = in_polygon(t, triangle, x, near_polygon);
    near = near_polygon || std::fabs(d1 - 0.5L) < 1e-9L || std::fabs(d2 - 0.2L) < 1e-9L;
    return (d1 <= 0.5L || in) && !(d2 <= 0.2L);
  });
  // The complement of the L: every row but those inside it.
  std::vector<std::string> region = numbers(polygons[0].v);
  region.insert(region.begin(), "polygon");
  region.push_back("--complement");
  const Tangent l(10, 20);
  check(region, [&](const Vec& x, bool& near) { return !in_polygon(l, polygons[0].v, x, near); });

  // Refusals name what is wrong, as molvard polygon, ellipse and region do.
  const struct {
    std::vector<std::string> region;
    const char* message;
  } refused[] = {
      {{"polygon", "1", "2", "3"}, "give RA DEC pairs (3 numbers)"},
      {{"polygon", "0", "0", "1", "1", "0", "1", "1", "0"}, "edges"},
      {{"ellipse", "10", "20", "0", "1", "0"}, "semi-axes"},
      {{"region", path("none.reg")}, "no such file"},
      {{"cone", "10", "20", "1", "--complement"}, "--complement: only for a polygon"},
      {{"triangle", "1", "2"}, "ellipse RA DEC A B PA, or region FILE"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"select", path("store")};
    args.insert(args.end(), c.region.begin(), c.region.end());
    const RunResult r = molvard(args);
    EXPECT_EQ(r.status, 2) << describe(args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(args) << "\n" << r.err;
    EXPECT_EQ(r.out, "");
  }
  write_file(path("bad.reg"), "fk5\ncircle(10,20,1)\nannulus(10,20,1,2)\n");
  const RunResult bad = molvard({"select", path("store"), "region", path("bad.reg")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 3"), std::string::npos) << bad.err;
}

TEST_F(StoreTest, ReadersNameAMissingStore) {
  for (const char* command : {"info", "verify"}) {
    const RunResult r = molvard({command, path("none")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no such directory"), std::string::npos) << r.err;
  }
  fs::create_directories(path("empty"));
  const RunResult r = molvard({"select", path("empty"), "cone", "1", "2", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not a finished store: it has no molvard-store.json"), std::string::npos)
      << r.err;
}

TEST_F(StoreTest, VerifyNamesEachFault) {
  write_file(path("a.csv"), "ra,dec\n1,2\n3,4\n100,5\n");
  ASSERT_EQ(molvard({"partition", path("store"), path("a.csv")}).status, 0);
  // A row moved into another file, a row added, a header changed.
  write_file(path("store/N2.00/1.00N2.00.RADX"), "ra,dec\n1,2\n3,4\n");
  write_file(path("store/N4.00/3.00N4.00.RADX"), "RA,dec\n");
  const RunResult r = molvard({"verify", path("store")});
  EXPECT_EQ(r.status, 1);
  for (const std::string& fault :
       {path("store/N2.00/1.00N2.00.RADX") + ":3: the row's position is in N4.00/3.00N4.00.RADX",
        path("store/N2.00/1.00N2.00.RADX") + ": 2 rows, the index says 1",
        path("store/N4.00/3.00N4.00.RADX") + ":1: the header line is not the store's"}) {
    EXPECT_NE(r.err.find(fault), std::string::npos) << fault << "\n" << r.err;
  }
}

// A copy of the store FROM at TO as a store made before the position index
// (format version 1): no index, the manifest without it.
// A copy of the store FROM as a store of format VERSION made before
// would be: version 2 without the column types, version 1 without the
// position index too.
void copy_as_version(const std::string& from, const std::string& to, int version) {
  fs::copy(from, to, fs::copy_options::recursive);
  std::string manifest = read_file(to + "/molvard-store.json");
  manifest.replace(manifest.find("\"version\": 3"), 12,
                   "\"version\": " + std::to_string(version));
  const std::size_t at =
      manifest.find(version == 1 ? ",\n  \"positions\"" : ",\n  \"column_types\"");
  manifest.erase(at, manifest.rfind('}') - at - 1);
  write_file(to + "/molvard-store.json", manifest);
  if (version == 1) fs::remove(to + "/molvard-positions.bin");
}

void copy_without_index(const std::string& from, const std::string& to) {
  copy_as_version(from, to, 1);
}

// A store of version 1 (no position index) read through its text, and the
// same store with its index, give the same bytes to every reader.
TEST_F(StoreTest, ReadersGiveTheSameBytesWithAndWithoutTheIndex) {
  std::vector<Row> rows = case_rows();
  std::mt19937_64 g(33);
  std::uniform_real_distribution<double> near(-0.6, 0.6);
  for (int k = 0; k < 3000; ++k) {
    char r[32], d[32];
    std::snprintf(r, sizeof r, "%.7f", 10.3 + near(g));
    std::snprintf(d, sizeof d, "%.7f", 45.6 + near(g));
    rows.push_back(row(10000 + k, r, d));
  }
  write_file(path("c.csv"), csv_text(HEADER + "\n", rows));
  write_file(path("left.csv"),
             csv_text(HEADER + "\n", std::vector<Row>(rows.begin(), rows.begin() + 700)));
  ASSERT_EQ(molvard({"partition", path("indexed"), path("c.csv")}).status, 0);
  copy_without_index(path("indexed"), path("text"));
  ASSERT_EQ(molvard({"verify", path("text")}).status, 0);
  ASSERT_NE(molvard({"info", path("text")}).out.find("position index: none"), std::string::npos);

  const std::vector<std::vector<std::string>> readers = {
      {"select", "STORE", "cone", "10.3", "45.6", "0.4"},
      {"select", "STORE", "cone", "10.3", "45.6", "0.4", "--count"},
      {"select", "STORE", "cone", "10.3", "45.6", "0.4", "--distance"},
      {"select", "STORE", "box", "9.9", "10.7", "45.1", "45.9"},
      {"select", "STORE", "box", "9", "12", "44", "47", "--count"},
      {"select", "STORE", "box", "359", "1", "-89.5", "89.5"},
      {"select", "STORE", "cone", "0", "90", "2"},
      {"select", "STORE", "polygon", "10", "45", "10.6", "45.2", "10.4", "46"},
      {"xmatch", "STORE", path("left.csv"), "--radius", "20"},
      {"xmatch", "STORE", path("left.csv"), "--radius", "3600", "--all"},
  };
  for (std::vector<std::string> args : readers) {
    args[1] = path("indexed");
    const RunResult with = molvard(args);
    args[1] = path("text");
    const RunResult without = molvard(args);
    SCOPED_TRACE(describe(args));
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(without.status, 0) << without.err;
    // Some rows: not a count of 0, nor a header alone.
    const bool count = args.back() == "--count";
    EXPECT_TRUE(count ? with.out != "0\n" : with.out.find('\n') + 1 < with.out.size()) << with.out;
    EXPECT_EQ(with.out, without.out);
  }
}

TEST_F(StoreTest, UpgradeAddsTheIndexInPlace) {
  write_file(path("c.csv"), csv_text(HEADER + "\n", case_rows()));
  ASSERT_EQ(molvard({"partition", path("made"), path("c.csv")}).status, 0);
  const auto reference = tree(path("made"));
  copy_as_version(path("made"), path("v2"), 2);
  copy_without_index(path("made"), path("old"));
  const auto old = tree(path("old"));

  // Upgraded, from version 1 or 2: the store a partition makes now, byte
  // for byte; again: no change.
  RunResult r;
  for (const char* from : {"old", "v2"}) {
    SCOPED_TRACE(from);
    fs::remove_all(path("up"));
    fs::copy(path(from), path("up"), fs::copy_options::recursive);
    r = molvard({"upgrade", path("up")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("and the column types written; format version 3"), std::string::npos)
        << r.err;
    EXPECT_TRUE(tree(path("up")) == reference);
    r = molvard({"upgrade", path("up")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("is of format version 3 already; nothing was changed"),
              std::string::npos);
    EXPECT_TRUE(tree(path("up")) == reference);
  }

  // Killed before each step into place: a store that reads as the old or the
  // new (verify names the staging directory left beside its manifest), and
  // the upgrade run again ends with the new.
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    fs::remove_all(path("k"));
    fs::copy(path("old"), path("k"), fs::copy_options::recursive);
    RunOptions options;
    options.command = {"/usr/bin/env", "MOLVARD_TEST_KILL_AT_MOVE=" + std::to_string(step)};
    const std::vector<std::string> upgrade = {"upgrade", path("k")};
    const std::vector<std::string> base = molvard_command();
    options.command.insert(options.command.end(), base.begin(), base.end());
    options.command.insert(options.command.end(), upgrade.begin(), upgrade.end());
    EXPECT_EQ(run_program(options).status, 137);
    const RunResult select = molvard({"select", path("k"), "cone", "10.3", "45.6", "1"});
    EXPECT_EQ(select.status, 0) << select.err;
    const RunResult verify = molvard({"verify", path("k")});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.err.find(".molvard-staging: left by"), std::string::npos) << verify.err;
    r = molvard({"upgrade", path("k")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tree(path("k")) == reference);
  }

  // A faulty store is refused, nothing changed.
  const std::string tile = path("old/N45.50/10.25N45.50.RADX");
  write_file(tile, read_file(tile) + "1,x,10.3,2,n\n");
  const auto damaged = tree(path("old"));
  r = molvard({"upgrade", path("old")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not upgraded: molvard verify finds"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("10.25N45.50.RADX"), std::string::npos) << r.err;
  EXPECT_TRUE(tree(path("old")) == damaged);
  EXPECT_FALSE(old == damaged);
}

TEST_F(StoreTest, VerifyFindsADamagedPositionIndex) {
  std::string text = "id,ra,dec\n";
  for (int i = 0; i < 40; ++i)
    text += std::to_string(i) + ",10." + std::to_string(10 + i) + ",20." + std::to_string(10 + i) +
            "\n";
  write_file(path("c.csv"), text);
  ASSERT_EQ(molvard({"partition", path("clean"), path("c.csv")}).status, 0);
  const std::string clean = read_file(path("clean/molvard-positions.bin"));
  const std::uint64_t tiles = [&] {
    std::uint64_t v;
    std::memcpy(&v, clean.data() + 24, 8);
    return v;
  }();
  const std::size_t records = 64 + 40 * tiles;
  // A record changed and every checksum mended: only the rows' text tells.
  auto flip = [](std::string b, std::size_t at) {
    b.at(at) = static_cast<char>(b.at(at) ^ 0x10);
    return b;
  };
  auto mended = [&](std::string b) {
    b = flip(b, records + 3);
    for (std::uint64_t k = 0; k < tiles; ++k) {
      std::uint64_t first, rows;
      std::memcpy(&first, b.data() + 64 + 40 * k + 8, 8);
      std::memcpy(&rows, b.data() + 64 + 40 * k + 16, 8);
      const std::uint64_t sum = XXH3_64bits(b.data() + records + 24 * first, 24 * rows);
      std::memcpy(b.data() + 64 + 40 * k + 32, &sum, 8);
    }
    const std::uint64_t sum = XXH3_64bits(b.data() + 64, 40 * tiles);
    std::memcpy(b.data() + 56, &sum, 8);
    return b;
  };
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    const char* says;
    bool readers_refuse = true;
  };
  const std::vector<Case> cases = {
      {"a record's byte flipped", [&](std::string b) { return flip(b, records + 24 * 5 + 2); },
       "do not match their checksum"},
      {"cut by one record", [](std::string b) { return b.substr(0, b.size() - 24); },
       "(cut short)"},
      {"an entry's byte flipped", [&](std::string b) { return flip(b, 64 + 16); },
       "its table of tiles does not match its checksum"},
      {"other bytes", [](std::string b) { return std::string(b.size(), 'x'); },
       "it does not begin as a position index"},
      {"a record changed, its checksums mended", mended,
       "does not give this row's position and start", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("store"));
    fs::copy(path("clean"), path("store"), fs::copy_options::recursive);
    write_file(path("store/molvard-positions.bin"), c.damage(clean));
    const RunResult r = molvard({"verify", path("store")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(path("store/molvard-positions.bin")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Readers that take positions from the index refuse it, naming it. (A
    // record changed with its checksums mended reads as sound: only verify,
    // which reads the rows' text, finds it.)
    if (!c.readers_refuse) continue;
    write_file(path("left.csv"), "name,ra,dec\nL,10.2,20.2\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"select", path("store"), "cone", "10.2", "20.2", "0.02", "--count"},
             {"select", path("store"), "cone", "10.2", "20.2", "0.02"},
             {"xmatch", path("store"), path("left.csv"), "--radius", "3600"}}) {
      SCOPED_TRACE(describe(args));
      const RunResult read = molvard(args);
      EXPECT_EQ(read.status, 1) << read.out;
      EXPECT_NE(read.err.find(path("store/molvard-positions.bin")), std::string::npos) << read.err;
      EXPECT_NE(read.err.find("run molvard verify"), std::string::npos) << read.err;
    }
  }
  // A store without its index at all.
  fs::remove(path("store/molvard-positions.bin"));
  const RunResult r = molvard({"verify", path("store")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path("store/molvard-positions.bin")), std::string::npos) << r.err;
}

}  // namespace
