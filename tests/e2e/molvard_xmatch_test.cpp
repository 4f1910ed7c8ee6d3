// molvard xmatch end to end: a store made with molvard partition from a
// catalogue written by the test, left catalogues matched against it, and
// the output compared line for line with a brute-force reference over every
// pair (long double haversine), for the nearest row, --all and --left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../reference_separation.h"
#include "program_runner.h"
#include "tiles/cells.h"

namespace {

constexpr double ARCSEC = 1.0 / 3600.0;

RunResult molvard(const std::vector<std::string>& args, const std::string& input = "") {
  RunOptions options;
  options.command = command_from_environment("MOLVARD_PROGRAM", MOLVARD_DEFAULT_PROGRAM);
  options.command.insert(options.command.end(), args.begin(), args.end());
  options.input = input;
  return run_program(options);
}

std::string describe(const std::vector<std::string>& args) {
  std::string text = "molvard";
  for (const std::string& a : args) text += " " + a;
  return text;
}

std::string text_of(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", x);
  return b;
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A catalogue row: its bytes as written (no line end) and, for a row with
// a position in the store, the position.
struct Row {
  std::string bytes;
  bool in_store;
  Position pos;
};

// The store catalogue: clusters on file edges and corners, at right
// ascension 0 and just below 360, on the polar files' edges and the poles;
// duplicates; quoted fields with commas, quotes and a line break.
std::vector<Row> store_rows(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const Position centres[] = {{10.25, 45.5},   {0.0, 20.0},    {359.99999999, -30.0},
                              {0.0, 0.0},      {180.0, 88.0},  {300.0, -89.0},
                              {45.0, 89.9999}, {200.0, -90.0}, {3.25, 87.75}};
  std::vector<Row> rows;
  int n = 0;
  for (const Position& c : centres) {
    for (int i = 0; i < 20; ++i) {
      Position p = c;
      if (i > 0) {
        p.dec = std::clamp(c.dec + u(gen) * 4 * ARCSEC, -90.0, 90.0);
        const double cosd = std::max(std::cos(p.dec * std::numbers::pi / 180.0), 1e-4);
        p.ra = std::fmod(c.ra + u(gen) * 4 * ARCSEC / cosd, 360.0);
        if (p.ra < 0.0) p.ra += 360.0;
      }
      const std::string note = n % 5 == 0 ? "\"a, \"\"quoted\"\"\nnote\"" : "plain";
      rows.push_back({std::to_string(1000 + n) + "," + text_of(p.ra) + "," + text_of(p.dec) + "," +
                          text_of(12.5 + n % 7) + "," + note,
                      true, p});
      ++n;
    }
  }
  for (std::size_t i = 0; i < rows.size(); i += 13) rows.push_back(rows[i]);  // duplicates
  return rows;
}

// Left rows near the store rows, some on them, some anywhere, and some with
// no position in the store or no number.
std::vector<Row> left_rows(const std::vector<Row>& store, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Position> at;
  for (std::size_t i = 0; i < store.size(); ++i) {
    const Position s = store[i].pos;
    if (i % 3 == 0) at.push_back(s);
    Position p{s.ra, std::clamp(s.dec + u(gen) * 1.5 * ARCSEC, -90.0, 90.0)};
    const double cosd = std::max(std::cos(p.dec * std::numbers::pi / 180.0), 1e-4);
    p.ra = std::fmod(s.ra + u(gen) * 1.5 * ARCSEC / cosd, 360.0);
    if (p.ra < 0.0) p.ra += 360.0;
    at.push_back(p);
  }
  std::shuffle(at.begin(), at.end(), gen);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < at.size(); ++i)
    rows.push_back({std::string("L") + std::to_string(i) + "," + text_of(at[i].ra) + "," +
                        text_of(at[i].dec) + ",\"x,y\"",
                    true, at[i]});
  // Not in the store, or not a number: unmatched rows.
  const char* const outside[] = {"Lout1,360,10,a",  "Lout2,-0.0000001,0,b", "Lout3,10,90.5,c",
                                 "Lout4,abc,10,d",  "Lout5,,10,e",          "Lout6,nan,10,f",
                                 "Lout7,1e999,10,g"};
  std::size_t k = 3;
  for (const char* o : outside) {
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(k, rows.size())),
                Row{o, false, {}});
    k += 17;
  }
  return rows;
}

std::string csv(const std::string& header, const std::vector<Row>& rows, bool crlf = false) {
  std::string text = header + (crlf ? "\r\n" : "\n");
  for (const Row& r : rows) text += r.bytes + (crlf ? "\r\n" : "\n");
  return text;
}

// The expected output; separations written as SEP.
std::string reference(const std::string& header, const std::vector<Row>& left,
                      const std::vector<Row>& store, double radius_arcsec, bool all,
                      bool with_left) {
  std::vector<std::size_t> order(store.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return tiles::tile_id_of_degrees(store[a].pos.ra, store[a].pos.dec) <
           tiles::tile_id_of_degrees(store[b].pos.ra, store[b].pos.dec);
  });
  std::string out = header + "\n";
  for (const Row& l : left) {
    std::vector<std::pair<long double, std::size_t>> found;  // (separation, store order)
    if (l.in_store) {
      for (std::size_t k = 0; k < order.size(); ++k) {
        const long double d = reference_deg(l.pos, store[order[k]].pos) * 3600.0L;
        if (d <= radius_arcsec) found.emplace_back(d, k);
      }
    }
    std::sort(found.begin(), found.end());
    if (found.empty() && with_left) out += l.bytes + ",,,,,,\n";
    for (std::size_t k = 0; k < found.size() && (all || k == 0); ++k)
      out += l.bytes + "," + store[order[found[k].second]].bytes + ",SEP\n";
  }
  return out;
}

// The output with its separations checked against the reference and
// written as SEP.
std::string masked(const std::string& out, const std::vector<Row>& left,
                   const std::vector<Row>& store) {
  std::string result;
  std::size_t pos = 0;
  bool first = true;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    // A store row's quoted line break: the line goes on.
    while (std::count(line.begin(), line.end(), '"') % 2 == 1 && pos < out.size()) {
      end = out.find('\n', pos);
      line += '\n';
      line += out.substr(pos, end - pos);
      pos = end + 1;
    }
    const std::size_t comma = line.rfind(',');
    if (first || comma + 1 == line.size()) {
      result += line + "\n";
      first = false;
      continue;
    }
    const double sep = std::stod(line.substr(comma + 1));
    const auto l = std::find_if(left.begin(), left.end(), [&](const Row& r) {
      return line.compare(0, r.bytes.size() + 1, r.bytes + ",") == 0;
    });
    const auto s = std::find_if(store.begin(), store.end(), [&](const Row& r) {
      return line.compare(l->bytes.size() + 1, r.bytes.size() + 1, r.bytes + ",") == 0;
    });
    EXPECT_TRUE(l != left.end() && s != store.end()) << line;
    if (l != left.end() && s != store.end()) {
      EXPECT_NEAR(sep, (double)(reference_deg(l->pos, s->pos) * 3600.0L), 1e-6) << line;
    }
    result += line.substr(0, comma) + ",SEP\n";
  }
  return result;
}

struct MolvardXmatch : testing::Test {
  std::filesystem::path dir;
  std::vector<Row> store, left;
  static constexpr const char* STORE_HEADER = "source_id,ra,dec,mag,note";
  static constexpr const char* LEFT_HEADER = "id,RA,Dec,flag";

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("molvard-xmatch-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::mt19937_64 gen(17);
    store = store_rows(gen);
    left = left_rows(store, gen);
    write_file(dir / "store.csv", "# a comment line\n" + csv(STORE_HEADER, store, true));
    write_file(dir / "left.csv", csv(LEFT_HEADER, left));
    const std::vector<std::string> args = {"partition", (dir / "store").string(),
                                           (dir / "store.csv").string()};
    const RunResult r = molvard(args);
    ASSERT_EQ(r.status, 0) << describe(args) << "\n" << r.err;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::vector<std::string> xmatch_args(const std::string& left_file, const std::string& radius) {
    return {
        "xmatch", (dir / "store").string(), left_file, "--radius", radius, "--ra", "RA", "--dec",
        "Dec"};
  }
};

TEST_F(MolvardXmatch, NearestAllAndLeftAgainstEveryPair) {
  const std::string header = std::string(LEFT_HEADER) + "," + STORE_HEADER + ",separation_arcsec";
  for (const char* radius : {"1", "0", "2.5", "3600"}) {
    for (const bool all : {false, true}) {
      for (const bool with_left : {false, true}) {
        std::vector<std::string> args = xmatch_args((dir / "left.csv").string(), radius);
        if (all) args.push_back("--all");
        if (with_left) args.push_back("--left");
        const RunResult r = molvard(args);
        ASSERT_EQ(r.status, 0) << describe(args) << "\n" << r.err;
        EXPECT_EQ(masked(r.out, left, store),
                  reference(header, left, store, std::stod(radius), all, with_left))
            << describe(args);
        // Unmatched rows are counted on standard error unless written.
        EXPECT_EQ(r.err.find("unmatched") != std::string::npos, !with_left) << r.err;
        // The same bytes whatever the threads and the memory budget.
        const bool some =
            (radius == std::string("1") || radius == std::string("3600")) && all == with_left;
        for (const char* jobs : {"1", "3"}) {
          if (!some) break;
          std::vector<std::string> more = args;
          // The least budget spills; one to feed threads.
          more.insert(more.end(), {"--jobs", jobs, "--memory", jobs[0] == '1' ? "16" : "64"});
          const RunResult o = molvard(more);
          EXPECT_EQ(o.status, 0) << describe(more) << "\n" << o.err;
          EXPECT_EQ(o.out, r.out) << describe(more);
        }
      }
    }
  }
}

TEST_F(MolvardXmatch, NamesAlsoInTheLeftGetTheSuffixAndStandardInputIsRead) {
  // Left columns ra and dec: the store's become ra_store and dec_store. The
  // left catalogue comes on standard input, with CRLF line ends.
  std::vector<Row> rows;
  for (std::size_t i = 0; i < 5; ++i) {
    const Position p = store[i * 7].pos;
    rows.push_back(
        {std::string("q") + std::to_string(i) + "," + text_of(p.ra) + "," + text_of(p.dec), true,
         p});
  }
  const std::vector<std::string> args = {"xmatch", (dir / "store").string(), "-", "--radius",
                                         "0.5"};
  const RunResult r = molvard(args, csv("id,ra,dec", rows, true));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(masked(r.out, rows, store),
            reference("id,ra,dec,source_id,ra_store,dec_store,mag,note,separation_arcsec", rows,
                      store, 0.5, false, false));
}

TEST_F(MolvardXmatch, EmptyLeftCatalogue) {
  write_file(dir / "empty.csv", "# nothing but the header\nid,RA,Dec,flag\n");
  const RunResult r = molvard(xmatch_args((dir / "empty.csv").string(), "1"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(LEFT_HEADER) + "," + STORE_HEADER + ",separation_arcsec\n");
}

TEST_F(MolvardXmatch, MalformedLeftRowsStopTheRunNamingTheLine) {
  struct Case {
    const char* text;
    const char* want;  // in the message, after the file name
  };
  const Case CASES[] = {
      {"id,RA,Dec,flag\nL1,10,20,a\nL2,10,20\n", ":3: 3 fields where the header has 4"},
      {"id,RA,Dec,flag\nL1,10,20,a,b\n", ":2: 5 fields where the header has 4"},
      {"id,RA,Dec,flag\nL1,10,20,\"open\n", ":2: "},
      {"", "no header line"},
  };
  for (const Case& c : CASES) {
    write_file(dir / "bad.csv", c.text);
    const RunResult r = molvard(xmatch_args((dir / "bad.csv").string(), "1"));
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_NE(r.err.find("bad.csv"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
  }
}

TEST_F(MolvardXmatch, UsageErrors) {
  const std::string file = (dir / "left.csv").string();
  for (const char* radius : {"-1", "3600.001", "nan", "inf", "abc"}) {
    const RunResult r = molvard(xmatch_args(file, radius));
    EXPECT_EQ(r.status, 2) << radius << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--radius"), std::string::npos) << r.err;
  }
  // A column that the left header does not have.
  write_file(dir / "nopos.csv", "id,x,y\n1,2,3\n");
  const RunResult c =
      molvard({"xmatch", (dir / "store").string(), (dir / "nopos.csv").string(), "--radius", "1"});
  EXPECT_EQ(c.status, 2) << c.err;
  EXPECT_EQ(c.out, "");
  EXPECT_NE(c.err.find("'x'"), std::string::npos) << c.err;
  // No store there.
  const RunResult s = molvard(
      {"xmatch", (dir / "nothing").string(), file, "--radius", "1", "--ra", "RA", "--dec", "Dec"});
  EXPECT_EQ(s.status, 1) << s.err;
  EXPECT_NE(s.err.find("nothing"), std::string::npos) << s.err;
  // Budgets and threads that are not whole numbers in range, for the
  // cross-match and the partition alike: refused before anything is done.
  const std::string new_store = (dir / "new").string();
  for (const std::vector<std::string>& command :
       {xmatch_args(file, "1"), std::vector<std::string>{"partition", new_store, file}}) {
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--memory", "-1"},
                                                          {"--memory", "-5"},
                                                          {"--memory", "18446744073709551616"},
                                                          {"--memory", "1.5"},
                                                          {"--memory", "8"},
                                                          {"--memory", "64MiB"},
                                                          {"--jobs", "-2"},
                                                          {"--jobs", "two"}}) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {option, value});
      const RunResult r = molvard(args);
      EXPECT_EQ(r.status, 2) << describe(args) << "\n" << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(option + " '" + value + "'"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(new_store));
    }
    // More threads than cores: cut to the cores, and said.
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--jobs", "100000"});
    const RunResult r = molvard(args);
    EXPECT_EQ(r.status, 0) << describe(args) << "\n" << r.err;
    EXPECT_NE(r.err.find("--jobs 100000: this machine has"), std::string::npos) << r.err;
  }
}

// The cross-match's spill directory: where --temp-dir or TMPDIR says,
// removed on an interrupt, and what a killed run left removed by the next.
TEST_F(MolvardXmatch, SpillsGoWhereToldAndNeverStay) {
  if (command_under_wine("MOLVARD_PROGRAM")) GTEST_SKIP() << "signals a native child";
  namespace fs = std::filesystem;
  const fs::path tmp = dir / "tmp";
  fs::create_directories(tmp);
  const auto spills = [&](const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(where)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> command =
      command_from_environment("MOLVARD_PROGRAM", MOLVARD_DEFAULT_PROGRAM);
  for (const std::string& a : xmatch_args("-", "1")) command.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string tmpdir = "TMPDIR=" + tmp.string();
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // The left rows come through a pipe held open: the run is under way,
    // its directory made, when the signal comes.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(feed[0], 0);
      close(feed[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      putenv(const_cast<char*>(tmpdir.c_str()));
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(feed[0]);
    const std::string rows = std::string(LEFT_HEADER) + "\nL1,10.25,45.5,a\n";
    ASSERT_EQ(write(feed[1], rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    for (int k = 0; k < 1000 && spills(tmp).empty(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(spills(tmp).size(), 1u);
    EXPECT_EQ(spills(tmp)[0].rfind("molvard-xmatch-", 0), 0u);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(feed[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(spills(tmp).empty());
  }

  // Left by killed runs of this host: removed by the next run. A live
  // process's, another host's, and other files stay.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string tag = host;
  for (char& c : tag)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const fs::path parent = dir / "spills";
  const std::string prefix = "molvard-xmatch-";
  const std::vector<std::string> stay = {prefix + tag + "-" + std::to_string(getpid()) + "-1",
                                         prefix + tag + "x-" + std::to_string(gone) + "-1",
                                         prefix + tag + "-" + std::to_string(gone) + "x",
                                         "notes-" + std::to_string(gone)};
  for (const std::string& name :
       {prefix + tag + "-" + std::to_string(gone) + "-1", stay[0], stay[1], stay[2], stay[3]}) {
    fs::create_directories(parent / name);
    write_file(parent / name / "requests-0.run", "spilled");
  }
  std::vector<std::string> args = xmatch_args((dir / "left.csv").string(), "1");
  args.insert(args.end(), {"--temp-dir", parent.string()});
  const RunResult r = molvard(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> want = stay;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(spills(parent), want);

  // A directory that is not there: said, exit 1.
  args.back() = (dir / "none").string();
  const RunResult none = molvard(args);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("cannot make a directory for the spills under '" +
                          (dir / "none").string() + "': No such file or directory"),
            std::string::npos)
      << none.err;
}

}  // namespace
