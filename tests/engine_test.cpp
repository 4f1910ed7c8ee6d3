// The store engine's pieces: rows of CSV, fields read as numbers, blocks
// split one by one giving what the whole buffer gives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/stat.h>
#endif

#include "engine/columns.h"
#include "engine/csv.h"
#include "engine/input.h"
#include "engine/limits.h"
#include "engine/runs.h"
#include "engine/split.h"
#include "engine/store_files.h"
#include "numbers/number_parser.h"

namespace {

using engine::RowStatus;

struct RowCase {
  const char* what;
  std::string text;
  bool at_end;
  RowStatus status;
  std::string row;  // the row's bytes (ok and bad rows)
  std::size_t next;
  std::size_t fields;
  std::string a, b;  // fields 1 and 2
};

TEST(CsvRows, Table) {
  const std::vector<RowCase> cases = {
      // Line ends.
      {"LF", "a,b,c\nx", false, RowStatus::ok, "a,b,c", 6, 3, "b", "c"},
      {"CR LF", "a,b,c\r\nx", false, RowStatus::ok, "a,b,c", 7, 3, "b", "c"},
      {"last row without line end", "a,b,c", true, RowStatus::ok, "a,b,c", 5, 3, "b", "c"},
      {"a lone CR is a byte", "a,b\rc,d\n", false, RowStatus::ok, "a,b\rc,d", 8, 3, "b\rc", "d"},
      {"CR at the very end", "a,b,c\r", true, RowStatus::ok, "a,b,c\r", 6, 3, "b", "c\r"},
      // Quotes.
      {"quoted comma", "1,\"x,y\",3\n", false, RowStatus::ok, "1,\"x,y\",3", 10, 3, "x,y", "3"},
      {"doubled quote", "1,\"say \"\"hi\"\"\",3\n", false, RowStatus::ok, "1,\"say \"\"hi\"\"\",3",
       17, 3, "say \"\"hi\"\"", "3"},
      {"quoted LF", "1,\"a\nb\",3\nz", false, RowStatus::ok, "1,\"a\nb\",3", 10, 3, "a\nb", "3"},
      {"quoted CR LF", "1,\"a\r\nb\",3\r\n", false, RowStatus::ok, "1,\"a\r\nb\",3", 12, 3,
       "a\r\nb", "3"},
      {"quoted lone CR", "1,\"a\rb\",3\n", false, RowStatus::ok, "1,\"a\rb\",3", 10, 3, "a\rb",
       "3"},
      {"empty quoted", "1,\"\",3\n", false, RowStatus::ok, "1,\"\",3", 7, 3, "", "3"},
      {"empty fields", ",,\n", false, RowStatus::ok, ",,", 3, 3, "", ""},
      {"an empty line", "\n", false, RowStatus::ok, "", 1, 1, "", ""},
      // More bytes needed.
      {"no line end yet", "a,b", false, RowStatus::incomplete, "", 0, 0, "", ""},
      {"open quote, more to come", "a,\"b\n", false, RowStatus::incomplete, "", 0, 0, "", ""},
      {"CR at the end, more to come", "a,b\r", false, RowStatus::incomplete, "", 0, 0, "", ""},
      // Malformed: the row ends where quote parity says.
      {"unterminated quote", "a,\"b\nc", true, RowStatus::unterminated_quote, "a,\"b\nc", 6, 0, "",
       ""},
      {"quote in a field", "a,b\"c\",d\ne", false, RowStatus::quote_in_field, "a,b\"c\",d", 9, 0,
       "", ""},
      {"text after quote", "a,\"b\"c\nd", false, RowStatus::text_after_quote, "a,\"b\"c", 7, 0, "",
       ""},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const char* p = c.text.data();
    const engine::RowScan s = engine::scan_row(p, p + c.text.size(), c.at_end, 1, 2);
    ASSERT_EQ(s.status, c.status);
    if (s.status == RowStatus::incomplete) continue;
    EXPECT_EQ(std::string(p, s.row_end), c.row);
    EXPECT_EQ(static_cast<std::size_t>(s.next - p), c.next);
    if (s.status != RowStatus::ok) continue;
    EXPECT_EQ(s.fields, c.fields);
    EXPECT_EQ(std::string(s.a), c.a);
    EXPECT_EQ(std::string(s.b), c.b);
  }
}

TEST(CsvRows, RowStartsFollowQuoteParity) {
  const std::string text = "a,\"x\ny\"\nb,c\n\"q\"\"\n\",d\ne";
  const char* p = text.data();
  EXPECT_EQ(engine::next_row_start(p, p + text.size()) - p, 8);
  EXPECT_EQ(engine::last_row_start(p, p + text.size()) - p, static_cast<long>(text.size()) - 1);
  EXPECT_EQ(engine::last_row_start(p, p + 14) - p, 12);  // inside "q""\n" the LF is no row end
  EXPECT_EQ(engine::last_row_start(p, p + 5), p);
}

// The row reader that goes by special bytes, 64 at a time, gives what the
// byte-at-a-time reader gives, on texts dense in commas, quotes, CRs and LFs,
// cut at every length, rows long enough to cross the 64-byte steps.
TEST(CsvRows, FastReaderAgreesWithBytewise) {
  std::mt19937_64 g(11);
  const std::string alphabet = ",,,\"\"\r\n\nab1";
  for (int t = 0; t < 3000; ++t) {
    std::string text;
    const std::size_t length = g() % 300;
    const bool sparse = g() % 2 == 0;  // long plain fields
    for (std::size_t i = 0; i < length; ++i)
      text += sparse && g() % 8 != 0 ? 'x' : alphabet[g() % alphabet.size()];
    for (std::size_t cut = 0; cut <= text.size(); cut += 1 + g() % 7) {
      const char* p = text.data();
      const char* end = p + cut;
      for (const bool at_end : {false, true}) {
        for (const char* at = p; at < end;) {
          const engine::RowScan fast = engine::scan_row(at, end, at_end, 1, 3);
          const engine::RowScan slow = engine::scan_row_bytewise(at, end, at_end, 1, 3);
          SCOPED_TRACE(std::string(at, end));
          ASSERT_EQ(fast.status, slow.status);
          if (slow.status == RowStatus::incomplete) break;
          ASSERT_EQ(fast.row_end, slow.row_end);
          ASSERT_EQ(fast.next, slow.next);
          ASSERT_EQ(fast.line_ends, slow.line_ends);
          if (slow.status == RowStatus::ok) {
            ASSERT_EQ(fast.fields, slow.fields);
            ASSERT_EQ(fast.a.data(), slow.a.data());
            ASSERT_EQ(fast.a.size(), slow.a.size());
            ASSERT_EQ(fast.b.data(), slow.b.data());
            ASSERT_EQ(fast.b.size(), slow.b.size());
          }
          // The scan that gives every field is the same scan, its fields the
          // row's fields.
          std::vector<engine::FieldSpan> spans;
          const engine::RowScan all = engine::scan_row_fields(at, end, at_end, 1, 3, spans);
          ASSERT_EQ(all.status, slow.status);
          ASSERT_EQ(all.row_end, slow.row_end);
          ASSERT_EQ(all.next, slow.next);
          ASSERT_EQ(all.line_ends, slow.line_ends);
          if (slow.status == RowStatus::ok) {
            ASSERT_EQ(all.fields, slow.fields);
            ASSERT_EQ(all.a.data(), slow.a.data());
            ASSERT_EQ(all.a.size(), slow.a.size());
            ASSERT_EQ(all.b.data(), slow.b.data());
            ASSERT_EQ(all.b.size(), slow.b.size());
            std::vector<std::string> texts;
            for (const engine::FieldSpan& f : spans) {
              std::string t;
              for (const char* c = f.begin; c < f.end; ++c) {
                t.push_back(*c);
                if (*c == '"' && f.doubled) ++c;
              }
              texts.push_back(t);
            }
            ASSERT_EQ(texts, engine::row_fields(at, slow.row_end));
          }
          at = slow.next;
        }
      }
    }
  }
}

// The rows that matter, one by one: the scan by special bytes and the scan
// a byte at a time agree.

void expect_same_scan(const std::string& bytes, bool at_end, std::size_t a, std::size_t b) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  const engine::RowScan want = engine::scan_row_bytewise(p, end, at_end, a, b);
  const engine::RowScan got = engine::scan_row(p, end, at_end, a, b);
  SCOPED_TRACE(testing::Message() << "row '" << bytes << "' at_end " << at_end << " fields " << a
                                  << "," << b);
  ASSERT_EQ(got.status, want.status);
  if (want.status == engine::RowStatus::incomplete) return;
  EXPECT_EQ(got.row_end - p, want.row_end - p);
  EXPECT_EQ(got.next - p, want.next - p);
  EXPECT_EQ(got.fields, want.fields);
  EXPECT_EQ(got.line_ends, want.line_ends);
  EXPECT_EQ(got.a, want.a);
  EXPECT_EQ(got.b, want.b);
}

TEST(CsvRows, FastAndBytewiseAgreeOnTheRowsThatMatter) {
  // Plain rows (the fast path): line ends LF and CR LF, a CR inside a
  // field, empty fields and rows, fewer fields than asked for; rows with
  // quotes, rows without a line end, malformed rows (the bytewise path),
  // and what follows the row never read as part of it.
  const char* const ROWS[] = {"1,2,3\n",
                              "1,2,3\r\n",
                              "1,2,3\n4,5,6\n",
                              "a\r,b,c\n",
                              "a,b,c\r\r\n",
                              "\n",
                              "\r\n",
                              ",,\n",
                              "1\n",
                              "1,2,3",
                              "1,2,3\r",
                              "",
                              "\"1\",2,3\n",
                              "1,\"2,5\",3\r\n",
                              "1,\"a\nb\",3\n",
                              "1,\"x\"\"y\",3\n",
                              "1,2\"3,4\n",
                              "1,\"2\"x,3\n",
                              "1,\"2,3\n",
                              "1,2,3\n\"q\",\"r\n",
                              "x,y,z\n\"",
                              "12.5,-3.25,abc,,\n"};
  for (const char* row : ROWS)
    for (const bool at_end : {false, true})
      for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 2}, {2, 7}})
        expect_same_scan(row, at_end, a, b);
  // Random rows of the bytes that matter.
  std::mt19937_64 gen(9);
  const char SPECIAL_BYTES[] = {',', '\n', '\r', '"', 'a', '1'};
  for (int i = 0; i < 20000; ++i) {
    std::string row(static_cast<std::size_t>(gen() % 12), 'a');
    for (char& c : row) c = SPECIAL_BYTES[gen() % sizeof SPECIAL_BYTES];
    expect_same_scan(row, gen() % 2 == 0, gen() % 3, gen() % 4);
  }
}

// The last row start, found back from the end with the quotes counted,
// is the last line feed that a walk from the start finds outside quotes.
TEST(CsvRows, LastRowStartIsTheLastLineFeedOutsideQuotes) {
  std::mt19937_64 g(12);
  const std::string alphabet = "\"\n\nabcdefgh,";
  for (int t = 0; t < 5000; ++t) {
    std::string text;
    const std::size_t length = g() % 100;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[g() % alphabet.size()];
    const char* p = text.data();
    const char* want = p;
    bool quoted = false;
    std::size_t quotes = 0;
    for (const char* q = p; q < p + text.size(); ++q) {
      if (*q == '"') {
        quoted = !quoted;
        ++quotes;
      }
      if (*q == '\n' && !quoted) want = q + 1;
    }
    SCOPED_TRACE(text);
    EXPECT_EQ(engine::last_row_start(p, p + text.size()), want);
    EXPECT_EQ(engine::count_quotes(p, p + text.size()), quotes);
  }
}

// A field read as a number is exactly the console's reading of the token.
TEST(ReadDegrees, TheConsolesNumbers) {
  struct Case {
    std::string field;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"10.3", true}, {" 10.3 ", true}, {"-0.0", true}, {"1e-3", true},   {"+5", true},
      {".5", true},   {"5.", true},     {"Inf", true},  {"-nan", true},   {"1e400", true},
      {"", false},    {"  ", false},    {"abc", false}, {"1 2", false},   {"12,5", false},
      {"1e", false},  {"0x10", false},  {"--1", false}, {"1.2.3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    double v = 42;
    ASSERT_EQ(engine::read_degrees(c.field, v), c.ok);
    if (!c.ok) {
      EXPECT_EQ(v, 42);
      continue;
    }
    std::string token = c.field;
    token.erase(0, token.find_first_not_of(' '));
    token.erase(token.find_last_not_of(' ') + 1);
    double want = 0;
    ASSERT_TRUE(parse_number(token.data(), token.size(), want));
    EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0);
  }
  // Random tokens of the forms catalogues hold: the same bits.
  std::mt19937_64 g(5);
  std::uniform_int_distribution<int> digits(1, 18), exponent(-30, 30);
  for (int k = 0; k < 200000; ++k) {
    std::string token = g() % 4 == 0 ? "-" : "";
    const int n = digits(g);
    const int point = static_cast<int>(g() % static_cast<unsigned>(n + 1));
    for (int i = 0; i < n; ++i) {
      if (i == point) token += '.';
      token += static_cast<char>('0' + g() % 10);
    }
    if (g() % 5 == 0) token += std::string("e") + std::to_string(exponent(g));
    double got = 0, want = 0;
    ASSERT_TRUE(engine::read_degrees(token, got)) << token;
    ASSERT_TRUE(parse_number(token.data(), token.size(), want)) << token;
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << token;
  }
}

// The groups of a buffer split whole, and split in blocks at block_starts
// with the groups put together in block order: the same bytes per id.
std::map<std::uint32_t, std::string> groups_of(const std::string& text, std::size_t target,
                                               bool keep_going) {
  const engine::SplitSpec spec{3, 0, 1, keep_going};
  std::map<std::uint32_t, std::string> out;
  const std::vector<std::size_t> starts = engine::block_starts(text, target);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
    engine::BlockSplit s;
    engine::split_block({text.data() + starts[k], end - starts[k]}, k + 1 == starts.size(), spec,
                        s);
    EXPECT_FALSE(s.faulty) << s.fault;
    for (const engine::Group& gr : s.groups) out[gr.id].append(s.bytes.data() + gr.offset, gr.size);
  }
  return out;
}

TEST(SplitBlocks, BlocksGiveWhatTheWholeGives) {
  std::mt19937_64 g(9);
  std::string text;
  for (int k = 0; k < 20000; ++k) {
    const double ra = static_cast<double>(g() % 3600) / 10,
                 dec = static_cast<double>(g() % 1800) / 10 - 90;
    text += std::to_string(ra) + "," + std::to_string(dec);
    switch (g() % 6) {
      case 0:
        text += ",\"a,\"\"b\"\"\nc\"";
        break;
      case 1:
        text += ",\"cr\rin\"";
        break;
      case 2:
        text += ",nan";
        break;
      case 3:
        text += ",x,y";
        break;  // malformed: 4 fields
      default:
        text += ",plain";
        break;
    }
    text += g() % 3 == 0 ? "\r\n" : "\n";
  }
  const auto whole = groups_of(text, text.size() + 1, true);
  EXPECT_GT(whole.size(), 1000u);
  EXPECT_TRUE(whole.count(engine::REJECTED_GROUP));
  for (const std::size_t target : {1, 7, 100, 4096, 65536}) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(groups_of(text, target, true) == whole);
  }
}

}  // namespace

namespace {

std::map<std::string, std::string> files_under(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().lexically_relative(dir).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace

// Runs read once, a range of band rows at a time, and given back as they
// are read: the files written are those of the blocks the runs hold, so
// that no range lost a byte to the release of another's. Two runs of
// some 3.5 MB each, read through 64 KiB buffers; the ranges meet inside a
// page of each run.
TEST(Runs, ReadOnceAndGivenBackTheyWriteTheSameFiles) {
  namespace fs = std::filesystem;
  std::mt19937_64 g(23);
  const fs::path dir =
      fs::temp_directory_path() / ("molvard-runs-" + std::to_string(g() % 1000000));
  fs::remove_all(dir);
  std::uniform_real_distribution<double> ra(10, 12), dec(-1, 1);
  const engine::SplitSpec spec{3, 0, 1, false};
  std::vector<engine::BlockSplit> splits(2);
  for (engine::BlockSplit& s : splits) {
    std::string text;
    for (int k = 0; k < 60000; ++k)
      text += std::to_string(ra(g)) + "," + std::to_string(dec(g)) + ",\"row " + std::to_string(k) +
              "\"\n";
    engine::split_block({text.data(), text.size()}, true, spec, s);
    ASSERT_FALSE(s.faulty) << s.fault;
  }
  std::vector<engine::RunBlock> blocks;
  std::vector<std::string> runs;
  std::vector<engine::RunStarts> starts(splits.size());
  fs::create_directories(dir);
  for (std::size_t i = 0; i < splits.size(); ++i) {
    blocks.push_back({&splits[i], 0});
    runs.push_back((dir / ("run-" + std::to_string(i))).string());
    engine::write_run(runs.back(), {blocks.back()}, &starts[i]);
  }
  const std::string header = "ra,dec,name\n";
  auto want = engine::make_file_target((dir / "want").string(), header, 1);
  engine::write_blocks(blocks, 0, engine::GROUP_COUNT, *want);

  // The band row where the first run is half read.
  std::size_t mid = 0;
  while (starts[0][mid] * 2 < starts[0][engine::RUN_CUTS]) ++mid;
  ASSERT_GT(mid, 0u);
  auto got = engine::make_file_target((dir / "got").string(), header, 1);
  engine::merge_runs_in_cuts(runs, starts, 0, mid, *got, 64 * 1024, true);
  engine::merge_runs_in_cuts(runs, starts, mid, engine::RUN_CUTS, *got, 64 * 1024, true);
  const auto want_files = files_under(dir / "want");
  EXPECT_GT(want_files.size(), 50u);
  EXPECT_TRUE(files_under(dir / "got") == want_files);
  EXPECT_EQ(got->rows, want->rows);
#if defined(__linux__)
  // Where the file system can, the storage of what was read went back.
  const std::uint64_t size = starts[0][engine::RUN_CUTS];
  struct stat st {};
  ASSERT_EQ(::stat(runs[0].c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), size);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, size / 8);
#endif
  fs::remove_all(dir);
}

// A file is read whole, whatever its size against the first read (the size
// it has, plus one) and the buffer's growth (from 64 KiB when it has none):
// the same bytes, and false for a file that is not there.
TEST(ReadWholeFile, EveryByteOfFilesOfEverySize) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / "molvard-whole-file-test";
  std::mt19937_64 g(5);
  std::string got = "left over";
  for (const std::size_t n : {0u, 1u, 4095u, 4096u, 65535u, 65536u, 65537u, 300001u}) {
    std::string want(n, '\0');
    for (char& c : want) c = static_cast<char>(g());
    std::ofstream(path, std::ios::binary).write(want.data(), static_cast<std::streamsize>(n));
    ASSERT_TRUE(engine::read_whole_file(path.string(), got)) << n;
    EXPECT_TRUE(got == want) << n << " bytes written, " << got.size() << " read";
  }
  fs::remove(path);
  EXPECT_FALSE(engine::read_whole_file(path.string(), got));
  EXPECT_TRUE(got.empty());
}
