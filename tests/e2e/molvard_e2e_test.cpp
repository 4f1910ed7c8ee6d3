// molvard end to end: command lines in, standard output, the exit status
// and standard error out. MOLVARD_PROGRAM in the environment points the same
// tests at another build (the Windows one under Wine, whitespace-separated:
// "/usr/lib/wine/wine64 build-windows/bin/molvard.exe").
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"
#include "tiles/bounds.h"
#include "tiles/regions.h"
#include "tiles/store.h"
#include "tiles/tile_path.h"

namespace {

// Starts the molvard program as a child process for one command line after another and compares
// its standard output, exit status and standard error with what is expected. The runs go through
// molvard(), which puts the arguments behind the configured command; tables of Case rows are
// judged by run_cases, while tests with large or structured output read the RunResult themselves.
// Expected text is either written out literally or built in this process from the tiles library,
// and in the second form a test shows that program and library agree, not that both are right.
// Runs depend on nothing from one another except the region files that MolvardShapes writes before
// its table and removes after it.
std::vector<std::string> molvard_command() {
  return command_from_environment("MOLVARD_PROGRAM", MOLVARD_DEFAULT_PROGRAM);
}

// Needed by the JSON test alone, which leaves out the root with the byte 0xFF when this is true.
bool molvard_under_wine() { return command_under_wine("MOLVARD_PROGRAM"); }

// The command may be several words, such as a launcher and the program, so the arguments are
// appended at the end and not placed after the first word. Each argument stays one element, which
// is how an empty argument or one with a backslash reaches the program unchanged.
RunResult molvard(const std::vector<std::string>& args) {
  RunOptions options;
  options.command = molvard_command();
  options.command.insert(options.command.end(), args.begin(), args.end());
  return run_program(options);
}

// Brackets keep the borders of the arguments visible in a failure message: {"path", "", "5"}
// becomes "molvard [path] [] [5]", where the empty argument would otherwise vanish.
std::string describe(const std::vector<std::string>& args) {
  std::string text = "molvard";
  for (const std::string& a : args) text += " [" + a + "]";
  return text;
}

// Lines of TEXT, each without its line feed.
std::vector<std::string> lines_of(const std::string& text) {
  // Text after the last line feed is dropped, so output whose final line is unfinished yields one
  // line fewer and fails the counts that callers check. Empty text gives no lines, and an empty
  // line in the middle gives an empty string.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// std::to_chars without a precision writes the fewest digits that read back to the same double, so
// equal text means an equal value. It writes no terminating zero, hence the string is built from
// the two pointers; 32 characters are enough, since the longest such text of a double has 24.
std::string shortest(double x) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// Both prefixes end in their separator so that a directory name can follow directly. The tests
// give the --root option without it, as "/srv/molvard".
const std::string ROOT = R"(G:\MOLVARD\)";
const std::string COPY = "/srv/molvard/";

// In these tables a status of 1 goes with data that was read but has no answer, such as a NaN
// position or an id outside the store, and 2 with a command line that is refused. Output is
// compared even for a failing run, because answers to good arguments may stand beside a bad one.
struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string out;  // standard output, exactly
  int status;
  std::string err;  // part of the message after "molvard: "; empty: nothing on stderr
};

// Only EXPECT checks are used, so a wrong row does not keep the later rows from running. The trace
// names the row and its command line, which the checks themselves would not show.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + describe(c.args));
    const RunResult r = molvard(c.args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // An empty string is found in any text, so searching for it would accept any message. Empty
    // therefore means that standard error must be empty too.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // Searching backwards from position 0 can match only at the start, which makes this a test
      // of the prefix.
      EXPECT_EQ(r.err.rfind("molvard: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      // back() on an empty string is undefined, so emptiness is tested first.
      EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n');
    }
  }
}

// clang-format off
TEST(MolvardPath, TheConsolesPathQuirksIncluded) {
  // Numbers are passed as text because reading them is part of the test: "1e+" must give 1 and "."
  // must give 0, while "1e" is refused. Cells are a quarter of a degree, so 45.6, or 182.4
  // quarters, falls in 45.50. The same count explains the int64 rows: 2.3e18 is 9.2e18 quarters,
  // under the limit of about 9.223e18, and 2.31e18 is 9.24e18, over it. The "\n" stands outside
  // the raw strings since they take no escapes.
  run_cases({
      // The console's own example.
      {"an ordinary position", {"path", "10.3", "45.6"}, ROOT + R"(N45.50\10.25N45.50.RADX)" "\n", 0, ""},
      // Boundaries where Quembrant's arithmetic drops to the lower cell.
      {"3.25 belongs to the cell 3.00", {"path", "3.25", "0"}, ROOT + R"(N0.00\3.00N0.00.RADX)" "\n", 0, ""},
      {"81.5 belongs to the band 81.25", {"path", "0", "81.5"}, ROOT + R"(N81.25\0.00N81.25.RADX)" "\n", 0, ""},
      {"-81.5 belongs to S81.25", {"path", "0", "-81.5"}, ROOT + R"(S81.25\0.00S81.25.RADX)" "\n", 0, ""},
      {"the greatest double below 360 is in 359.75", {"path", "359.99999999999994", "10"}, ROOT + R"(N10.00\359.75N10.00.RADX)" "\n", 0, ""},
      // The sign of the declination: -0 and what converts to -0 are north.
      {"-0.0 is north", {"path", "0", "-0.0"}, ROOT + R"(N0.00\0.00N0.00.RADX)" "\n", 0, ""},
      {"-4.45e-322 still converts to -0", {"path", "0", "-4.45e-322"}, ROOT + R"(N0.00\0.00N0.00.RADX)" "\n", 0, ""},
      {"-4.5e-322 is the first south", {"path", "0", "-4.5e-322"}, ROOT + R"(S0.00\0.00S0.00.RADX)" "\n", 0, ""},
      // The polar files.
      {"88 opens the cap", {"path", "0", "88"}, ROOT + R"(poles\N88.00.RADX)" "\n", 0, ""},
      {"just below 88 is a band", {"path", "0", "87.99999999999999"}, ROOT + R"(N87.75\0.00N87.75.RADX)" "\n", 0, ""},
      {"89 is the top file", {"path", "0", "89"}, ROOT + R"(poles\N89.RADX)" "\n", 0, ""},
      {"the south pole", {"path", "200", "-90"}, ROOT + R"(poles\S89.RADX)" "\n", 0, ""},
      // Positions the console accepts outside the store: nothing reduced.
      {"360 is not reduced", {"path", "360", "10"}, ROOT + R"(N10.00\360.00N10.00.RADX)" "\n", 0, ""},
      {"999.5 is a position", {"path", "999.5", "-45.6"}, ROOT + R"(S45.50\999.50S45.50.RADX)" "\n", 0, ""},
      {"a declination beyond 90", {"path", "10", "100"}, ROOT + R"(poles\N89.RADX)" "\n", 0, ""},
      {"the last quarter count in int64", {"path", "2.3e18", "0"}, ROOT + R"(N0.00\2300000067000000000.00N0.00.RADX)" "\n", 0, ""},
      // The console's number syntax, negative numbers that look like options too.
      {"-.5 is a number", {"path", "-.5", "-.5"}, ROOT + R"(S0.50\-0.50S0.50.RADX)" "\n", 0, ""},
      {"an exponent sign without digits", {"path", "1e+", "2E-"}, ROOT + R"(N2.00\1.00N2.00.RADX)" "\n", 0, ""},
      {"a full stop alone is 0", {"path", ".", "-e5"}, ROOT + R"(N0.00\0.00N0.00.RADX)" "\n", 0, ""},
      {"after --", {"path", "--", "-1", "-2"}, ROOT + R"(S2.00\-1.00S2.00.RADX)" "\n", 0, ""},
      {"JSON", {"--json", "path", "10.3", "45.6"}, R"({"path":"G:\\MOLVARD\\N45.50\\10.25N45.50.RADX"})" "\n", 0, ""},
      // Where the console ends on a floating-point trap: bad data.
      {"NaN right ascension", {"path", "nan", "0"}, "", 1, "'nan' '0'"},
      {"NaN declination", {"path", "0", "NaN"}, "", 1, "'0' 'NaN'"},
      {"-Inf declination", {"path", "0", "-Inf"}, "", 1, "'-Inf'"},
      {"1e308 overflows", {"path", "1e308", "0"}, "", 1, "'1e308'"},
      {"a quarter count beyond int64", {"path", "2.31e18", "0"}, "", 1, "'2.31e18'"},
      // Numbers that do not read, missing and extra arguments: usage errors.
      {"a comma", {"path", "10", "1,5"}, "", 2, "DEC '1,5' is not a number"},
      {"an exponent letter alone", {"path", "1e", "5"}, "", 2, "RA '1e' is not a number"},
      {"an empty argument", {"path", "", "5"}, "", 2, "RA '' is not a number"},
      {"a missing declination", {"path", "10"}, "", 2, "DEC"},
      {"one argument too many", {"path", "1", "2", "3"}, "", 2, "3"},
  });
}

// Both ends of a printed range belong to the file, so the upper one is the last double inside:
// 0.24999999999999997 is the double just below 0.25. The cell 3.00 is an exception that includes
// 3.25 itself. N0.00 starts at -4.45e-322 and S0.00 ends at -4.5e-322, which are neighbouring
// doubles (90 and 91 times the smallest one), so the two bands meet without gap or overlap.
TEST(MolvardBounds, ShortestTextsOfTheExactBounds) {
  // A bad path still takes one line of output, so line i answers argument i. In the row with two
  // bad paths only the message for the first is looked for.
  run_cases({
      {"the quirk cell 3.00 ends at 3.25; N0.00 starts below zero",
       {"bounds", ROOT + R"(N0.00\3.00N0.00.RADX)"}, "3 3.25 -4.45e-322 0.24999999999999997\n", 0, ""},
      {"S0.00 ends just below -4.45e-322",
       {"bounds", ROOT + R"(S0.00\0.00S0.00.RADX)"}, "0 0.24999999999999997 -0.24999999999999997 -4.5e-322\n", 0, ""},
      {"a polar file spans the whole turn",
       {"bounds", ROOT + R"(poles\S89.RADX)", ROOT + R"(poles\N88.75.RADX)"},
       "0 359.99999999999994 -90 -89\n0 359.99999999999994 88.75 88.99999999999999\n", 0, ""},
      {"a bad path among good ones: named, its line empty, the others answered",
       {"bounds", ROOT + R"(poles\S89.RADX)", ROOT + R"(N89.75\0.00N89.75.RADX)", "bad", ROOT + R"(poles\S89.RADX)"},
       "0 359.99999999999994 -90 -89\n\n\n0 359.99999999999994 -90 -89\n", 1, R"('G:\MOLVARD\N89.75\0.00N89.75.RADX' is not a file of the store)"},
      {"no path", {"bounds"}, "", 2, "PATH"},
  });
}

// Ids run from south to north and, inside a band, by rising right ascension. Five polar files take
// 0 to 4, then 352 bands of 1440 cells take 506880 ids, so N0.00 starts at 5 + 506880 = 506885.
// The northern bands end before 506885 + 506880 = 1013765, which is poles\N88.00, and the last of
// the five northern caps is 1013769.
TEST(MolvardIds, IdsAndNamesInStoreOrder) {
  const std::string n0 = ROOT + R"(N0.00\0.00N0.00.RADX)";
  // An id that is a whole number but out of range costs only its own line, even when it does not
  // fit in int64. Text that is no whole number refuses the run before anything is written: "5" in
  // front of "abc" gets no answer. In JSON a good id is a number and a refused one the string that
  // was given.
  run_cases({
      {"the first and last files, the first band file, the first north band",
       {"id", ROOT + R"(poles\S89.RADX)", ROOT + R"(poles\N89.RADX)", ROOT + R"(S87.75\0.00S87.75.RADX)", n0},
       "0\n1013769\n5\n506885\n", 0, ""},
      {"and back", {"name", "0", "1013769", "5", "506885", "4", "1013765"},
       ROOT + R"(poles\S89.RADX)" "\n" + ROOT + R"(poles\N89.RADX)" "\n" + ROOT + R"(S87.75\0.00S87.75.RADX)" "\n" +
       n0 + "\n" + ROOT + R"(poles\S88.00.RADX)" "\n" + ROOT + R"(poles\N88.00.RADX)" "\n", 0, ""},
      // Ids outside the store: named, each line empty, the others answered.
      {"one past the last", {"name", "1013770"}, "\n", 1, "'1013770' is outside the store"},
      {"negative, and beyond int64", {"name", "-1", "7", "99999999999999999999999"},
       "\n" + ROOT + R"(S87.75\0.50S87.75.RADX)" "\n\n", 1, "'99999999999999999999999' is outside"},
      {"a path padded with a zero", {"id", ROOT + R"(N05.00\0.00N05.00.RADX)", n0}, "\n506885\n", 1, "N05.00"},
      // Ids are whole numbers: anything else is a usage error, nothing written.
      {"not a number", {"name", "5", "abc"}, "", 2, "'abc' is not a tile id"},
      {"not whole", {"name", "1.5"}, "", 2, "'1.5' is not a tile id"},
      {"two signs", {"name", "+-5"}, "", 2, "'+-5' is not a tile id"},
      {"JSON", {"--json", "name", "7", "-3"},
       R"([{"id":7,"path":"G:\\MOLVARD\\S87.75\\0.50S87.75.RADX"},{"id":"-3","error":"outside the store"}])" "\n", 1, "'-3'"},
  });
}

// The layout options govern reading as well as writing, so a path is valid only under the layout
// it was written with; a mismatch is bad data with status 1, not a usage error. "/srv/molvard" and
// "/srv/molvard/" must give the same paths, and a root of "/" must not lead to two slashes.
TEST(MolvardLayout, RootAndSeparatorBothWays) {
  run_cases({
      {"names in a copy", {"--root", "/srv/molvard", "--separator", "/", "name", "506885", "0"},
       COPY + "N0.00/0.00N0.00.RADX\n" + COPY + "poles/S89.RADX\n", 0, ""},
      {"and back, the options after the command", {"id", COPY + "N0.00/0.00N0.00.RADX", "--root", "/srv/molvard", "--separator", "/"},
       "506885\n", 0, ""},
      {"a trailing separator on the root is dropped", {"--root", "/srv/molvard/", "--separator", "/", "path", "10.3", "45.6"},
       COPY + "N45.50/10.25N45.50.RADX\n", 0, ""},
      {"a root of / alone", {"--root", "/", "--separator", "/", "path", "10.3", "-45.6"}, "/S45.50/10.25S45.50.RADX\n", 0, ""},
      {"a copy's path read in the store's layout", {"id", COPY + "N0.00/0.00N0.00.RADX"}, "\n", 1, "does not begin with the root"},
      {"the store's path read in a copy's layout", {"--root", "/srv/molvard", "--separator", "/", "bounds", ROOT + R"(poles\S89.RADX)"},
       "\n", 1, "/srv/molvard/N45.50/10.25N45.50.RADX"},
      {"a separator of two characters", {"--separator", "ab", "list"}, "", 2, "--separator 'ab'"},
      {"an empty separator", {"--separator", "", "list"}, "", 2, "--separator ''"},
  });
}

// The version row joins string literals, so MOLVARD_VERSION has to be defined as a quoted literal.
// Options are tied to their command: --coverage, which box accepts, is refused by list.
TEST(MolvardCommandLine, HelpVersionAndUsageErrors) {
  run_cases({
      {"version", {"--version"}, "molvard " MOLVARD_VERSION "\n", 0, ""},
      {"no command", {}, "", 2, "give a command: path, bounds, box, cone, polygon, ellipse, region, neighbours, list, id, name"},
      {"an unknown command", {"pathz", "1", "2"}, "", 2, "unknown command 'pathz'"},
      {"an unknown option", {"--bogus", "list"}, "", 2, "--bogus"},
      {"an option of another command", {"list", "--coverage"}, "", 2, "--coverage"},
      {"list takes no argument", {"list", "x"}, "", 2, "x"},
  });
  // The first element spells out the vector type because it cannot be deduced from the nested
  // brace lists after it. "box" stands without its four numbers, so help has to be answered before
  // missing arguments are reported.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"box", "--help"}, {"neighbours", "-h"}}) {
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Usage: molvard"), std::string::npos) << r.out;
    // Standard output in text mode on Windows turns a line feed into CR LF; this catches a Windows
    // build that writes in that mode.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

TEST(MolvardRegions, BoxConeAndNeighboursInStoreOrder) {
  // Builds the expected lines of one band; the directory name appears twice in a path, as in
  // N10.00\0.00N10.00.RADX. Cells come out in the order given, so callers must list them by rising
  // right ascension.
  const auto band = [](const char* dir, std::initializer_list<const char*> cells) {
    std::string out;
    for (const char* c : cells) out += ROOT + dir + "\\" + c + dir + ".RADX\n";
    return out;
  };
  // RA_MIN above RA_MAX means a box through right ascension 0, while DEC_MIN above DEC_MAX is
  // refused. Output keeps the store order, not the direction of the box: 359.9 to 0.1 lists 0.00
  // before 359.75. Coverage in numbers: a cone of 1.1 degrees at the pole reaches down to 88.9, so
  // the file from 89 up is full and N88.75 partial, but with 0.5 degrees it stops at 89.5 and even
  // the top file is partial.
  run_cases({
      // Boxes.
      {"a point box on the quirk 3.25", {"box", "3.25", "3.25", "0", "0"}, band("N0.00", {"3.00"}), 0, ""},
      {"a box across right ascension 0", {"box", "359.9", "0.1", "10", "10.1"}, band("N10.00", {"0.00", "359.75"}), 0, ""},
      {"RA_MAX 360 goes to the end of the turn", {"box", "359.8", "360", "-0.1", "-0.1"}, band("S0.00", {"359.75"}), 0, ""},
      {"the top cap, wholly inside", {"box", "0", "360", "89", "90", "--coverage"}, ROOT + R"(poles\N89.RADX full)" "\n", 0, ""},
      {"a line of declination covers no file wholly", {"box", "10", "10.5", "20", "20", "--coverage"},
       ROOT + R"(N20.00\10.00N20.00.RADX partial)" "\n" + ROOT + R"(N20.00\10.25N20.00.RADX partial)" "\n" +
       ROOT + R"(N20.00\10.50N20.00.RADX partial)" "\n", 0, ""},
      {"box RA 361", {"box", "361", "0", "0", "1"}, "", 2, "box 361 0 0 1"},
      {"box DEC -91", {"box", "0", "1", "-91", "0"}, "", 2, "box 0 1 -91 0"},
      {"box DEC_MIN above DEC_MAX", {"box", "0", "1", "2", "1"}, "", 2, "box 0 1 2 1"},
      {"box with NaN", {"box", "nan", "1", "0", "1"}, "", 2, "box nan 1 0 1"},
      {"box with a missing argument", {"box", "0", "1", "2"}, "", 2, "DEC_MAX"},
      // Cones.
      {"a radius of 0 inside a cell", {"cone", "10.1", "20.1", "0", "--coverage"}, ROOT + R"(N20.00\10.00N20.00.RADX partial)" "\n", 0, ""},
      {"a small cone inside a cell", {"cone", "10.1", "20.1", "0.05"}, band("N20.00", {"10.00"}), 0, ""},
      {"half a degree around the pole: part of the top file", {"cone", "123", "90", "0.5", "--coverage"}, ROOT + R"(poles\N89.RADX partial)" "\n", 0, ""},
      {"1.1 degrees around the pole: the top file wholly, part of N88.75", {"cone", "123", "90", "1.1", "--coverage"},
       ROOT + R"(poles\N88.75.RADX partial)" "\n" + ROOT + R"(poles\N89.RADX full)" "\n", 0, ""},
      {"cone radius 181", {"cone", "0", "0", "181"}, "", 2, "cone 0 0 181"},
      {"cone radius -1", {"cone", "0", "0", "-1"}, "", 2, "cone 0 0 -1"},
      {"cone DEC 91", {"cone", "0", "91", "1"}, "", 2, "cone 0 91 1"},
      // Neighbours.
      {"an ordinary file", {"neighbours", ROOT + R"(N45.50\10.25N45.50.RADX)"},
       band("N45.25", {"10.00", "10.25", "10.50"}) + band("N45.50", {"10.00", "10.50"}) +
       band("N45.75", {"10.00", "10.25", "10.50"}), 0, ""},
      {"across right ascension 0", {"neighbours", ROOT + R"(N10.00\0.00N10.00.RADX)"},
       band("N9.75", {"0.00", "0.25", "359.75"}) + band("N10.00", {"0.25", "359.75"}) +
       band("N10.25", {"0.00", "0.25", "359.75"}), 0, ""},
      {"across the equator", {"neighbours", ROOT + R"(N0.00\5.00N0.00.RADX)"},
       band("S0.00", {"4.75", "5.00", "5.25"}) + band("N0.00", {"4.75", "5.25"}) +
       band("N0.25", {"4.75", "5.00", "5.25"}), 0, ""},
      {"into the cap", {"neighbours", ROOT + R"(N87.75\10.00N87.75.RADX)"},
       band("N87.50", {"9.75", "10.00", "10.25"}) + band("N87.75", {"9.75", "10.25"}) +
       ROOT + R"(poles\N88.00.RADX)" "\n", 0, ""},
      {"a margin of 0 is the neighbours", {"neighbours", ROOT + R"(N45.50\10.25N45.50.RADX)", "--margin", "0"},
       band("N45.25", {"10.00", "10.25", "10.50"}) + band("N45.50", {"10.00", "10.50"}) +
       band("N45.75", {"10.00", "10.25", "10.50"}), 0, ""},
      {"a bad path", {"neighbours", "G:/MOLVARD/N45.50/10.25N45.50.RADX"}, "", 1, "'G:/MOLVARD/N45.50/10.25N45.50.RADX'"},
      {"margin 181, checked before the path", {"neighbours", "bad", "--margin", "181"}, "", 2, "--margin 181"},
      {"margin -.5", {"neighbours", ROOT + R"(poles\N89.RADX)", "--margin", "-.5"}, "", 2, "--margin -.5"},
      {"margin x", {"neighbours", ROOT + R"(poles\N89.RADX)", "--margin", "x"}, "", 2, "--margin 'x'"},
  });
}
// clang-format on

// The whole store: cone 180 and box over everything list every file, and the
// neighbours of poles\N88.00 are the band 87.75 and N88.25.
TEST(MolvardRegions, WholeStoreAndTheCapsNeighbours) {
  // The expected list comes from the library's own id and path functions, so this shows that three
  // commands agree with it; the literal paths in the other tests pin the names themselves.
  std::string all;
  for (std::int64_t id = 0; id < tiles::STORE_SIZE; ++id)
    all += tiles::tile_path(tiles::tile_of_id(id)) + "\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                               {"box", "0", "360", "-90", "90"},
                                               {"cone", "10", "-90", "180"}}) {
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, each
    // more than a million lines long.
    EXPECT_TRUE(r.out == all) << "differs from the paths of ids 0 to 1013769 in order";
  }
  const RunResult r = molvard({"neighbours", ROOT + R"(poles\N88.00.RADX)"});
  const std::vector<std::string> lines = lines_of(r.out);
  // The 1440 cells of band N87.75 and the one polar file N88.25. It must be an ASSERT, since the
  // lines below read fixed positions.
  ASSERT_EQ(lines.size(), 1441u);
  EXPECT_EQ(lines.front(), ROOT + R"(N87.75\0.00N87.75.RADX)");
  EXPECT_EQ(lines[1439], ROOT + R"(N87.75\359.75N87.75.RADX)");
  EXPECT_EQ(lines.back(), ROOT + R"(poles\N88.25.RADX)");
}

// The position of a line is the id of its file, so the indexes checked here are the ids that
// MolvardIds converts, seen through another root and separator.
TEST(MolvardList, CountFirstAndLastLinesInACopysLayout) {
  const RunResult r = molvard({"list", "--root", "/srv/molvard", "--separator", "/"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 1013770u);
  EXPECT_EQ(lines[0], COPY + "poles/S89.RADX");
  EXPECT_EQ(lines[5], COPY + "S87.75/0.00S87.75.RADX");
  EXPECT_EQ(lines[506885], COPY + "N0.00/0.00N0.00.RADX");
  EXPECT_EQ(lines[1013769], COPY + "poles/N89.RADX");
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// Each text that bounds prints reads back (as molvard path reads it) to a
// position of the file, and the next double outward to another file.
TEST(MolvardBounds, TextsReadBackInsideAndTheNextDoubleOutside) {
  // The first member is true for the south, the second counts quarter degrees from the equator and
  // the third quarter degrees of right ascension, with -1 for a polar file: {false, 325, 1439} is
  // 325 / 4 = 81.25 and 1439 / 4 = 359.75.
  const std::vector<tiles::TileFile> files = {
      {false, 0, 12},      // N0.00, 3.00: the quirk cell, the band that starts below 0
      {true, 0, 0},        // S0.00, 0.00
      {false, 325, 1439},  // N81.25, 359.75: the band that ends at 81.5
      {true, 351, 7},      // S87.75: the last band below the cap
      {false, 352, -1},    // poles\N88.00
  };
  // One run answers all the files, and lines[i] is later matched with files[i]. The two ASSERTs
  // protect that pairing: a wrong status or count ends the test before any index is used.
  std::vector<std::string> args = {"bounds"};
  for (const tiles::TileFile& f : files) args.push_back(tiles::tile_path(f));
  const RunResult r = molvard(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = tiles::tile_path(files[i]);
    SCOPED_TRACE(path + ": " + lines[i]);
    std::istringstream words(lines[i]);
    std::string text[4];
    // The order is lowest and highest right ascension, then lowest and highest declination; the
    // indexes 0 to 3 below rely on it.
    words >> text[0] >> text[1] >> text[2] >> text[3];
    double value[4];
    for (int k = 0; k < 4; ++k) {
      std::from_chars(text[k].data(), text[k].data() + text[k].size(), value[k]);
      // Parsing and writing again must give the same characters, so a printed "0.250" would fail
      // although its value is right.
      EXPECT_EQ(text[k], shortest(value[k]));  // no digit more than needed
    }
    // Tries the four corners, one right ascension index (0 or 1) with one declination index (2 or
    // 3). The printed text itself is passed on, so a bound that lost a digit would land in another
    // file.
    for (const auto& [ra, dec] : {std::pair{0, 2}, {0, 3}, {1, 2}, {1, 3}})
      EXPECT_EQ(molvard({"path", text[ra], text[dec]}).out, path + "\n");
    // Outward on each side, where that is still in the store.
    const double below_ra = std::nextafter(value[0], -1e9),
                 above_ra = std::nextafter(value[1], 1e9);
    // For N0.00 the step down from -4.45e-322 gives -4.5e-322, the first position of S0.00.
    const double below_dec = std::nextafter(value[2], -1e9),
                 above_dec = std::nextafter(value[3], 1e9);
    // The result keeps its line feed, which is why it is compared with path + "\n".
    const auto file_at = [](const std::string& ra, const std::string& dec) {
      return molvard({"path", ra, dec}).out;
    };
    if (value[0] > 0) {
      EXPECT_NE(file_at(shortest(below_ra), text[2]), path + "\n");
    }
    // The stepped value is tested here, not the bound: the last cell ends at 359.99999999999994,
    // which is below 360, but the next double is 360 itself and lies outside the store.
    if (above_ra < 360) {
      EXPECT_NE(file_at(shortest(above_ra), text[2]), path + "\n");
    }
    // None of the files listed now touches a pole, so both declination steps run for each of them.
    // The guards matter once a file such as poles\S89 is added, where a step outward would pass 90
    // degrees.
    if (value[2] > -90) {
      EXPECT_NE(file_at(text[0], shortest(below_dec)), path + "\n");
    }
    if (value[3] < 90) {
      EXPECT_NE(file_at(text[0], shortest(above_dec)), path + "\n");
    }
  }
}

// --json writes one document that a JSON reader takes, with the values of
// the lines.
TEST(MolvardJson, DocumentsParseAndAgreeWithTheLines) {
  const std::string good = ROOT + R"(N0.00\3.00N0.00.RADX)";
  // Run without the bad path, whose empty line would break the comparison with the single JSON
  // entry.
  const RunResult lines = molvard({"bounds", good});
  const RunResult json = molvard({"--json", "bounds", good, "nope"});
  EXPECT_EQ(json.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["path"], good);
  // Rebuilds the text line from the parsed numbers. The dec_min of this file is -4.45e-322, so a
  // writer that rounds or flushes tiny values to zero would be noticed.
  const std::string from_json = shortest(doc[0]["ra_min"].get<double>()) + " " +
                                shortest(doc[0]["ra_max"].get<double>()) + " " +
                                shortest(doc[0]["dec_min"].get<double>()) + " " +
                                shortest(doc[0]["dec_max"].get<double>()) + "\n";
  EXPECT_EQ(from_json, lines.out);
  EXPECT_EQ(doc[1]["path"], "nope");
  EXPECT_TRUE(doc[1]["error"].is_string());

  const RunResult ids = molvard({"--json", "id", ROOT + R"(poles\N89.RADX)", "x"});
  // Parsed documents are compared, so spacing and the order of keys inside an object do not
  // matter; the order of the array does, because it follows the arguments.
  EXPECT_EQ(nlohmann::json::parse(ids.out),
            nlohmann::json::parse(R"([{"path":"G:\\MOLVARD\\poles\\N89.RADX","id":1013769},)"
                                  R"({"path":"x","error":"does not begin with the root of the )"
                                  R"(store and a separator"}])"));

  // With --coverage an entry is an object holding path and coverage. Without it, as in the box run
  // below, an entry is a plain string.
  const RunResult cone = molvard({"--json", "cone", "10.1", "20.1", "0.05", "--coverage"});
  EXPECT_EQ(cone.status, 0);
  EXPECT_EQ(nlohmann::json::parse(cone.out),
            nlohmann::json::parse(
                R"([{"path":"G:\\MOLVARD\\N20.00\\10.00N20.00.RADX","coverage":"partial"}])"));

  const RunResult box = molvard({"--json", "box", "359.9", "0.1", "10", "10.1"});
  EXPECT_EQ(nlohmann::json::parse(box.out),
            nlohmann::json::parse(R"(["G:\\MOLVARD\\N10.00\\0.00N10.00.RADX",)"
                                  R"("G:\\MOLVARD\\N10.00\\359.75N10.00.RADX"])"));

  // A root with a quote and a control byte still makes a document; one with
  // a byte that is no UTF-8 too (not under Wine, which turns the argument
  // into its code page).
  const RunResult odd = molvard({"--json", "--root", "a\"b\x01", "name", "0"});
  EXPECT_EQ(odd.status, 0);
  // The separator is still a backslash because only the root was changed. Getting the quote and
  // the byte 0x01 back proves that both were escaped in the document.
  EXPECT_EQ(nlohmann::json::parse(odd.out)[0]["path"], "a\"b\x01\\poles\\S89.RADX");
  if (!molvard_under_wine()) {
    const RunResult bad = molvard({"--json", "--root", "b\xff", "name", "0"});
    EXPECT_EQ(bad.status, 0);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which stands in for the
    // byte FF. The path in the document therefore differs from the root that was given.
    EXPECT_EQ(nlohmann::json::parse(bad.out)[0]["path"], "b\xEF\xBF\xBD\\poles\\S89.RADX");
  }

  const RunResult list = molvard({"--json", "list"});
  const nlohmann::json all = nlohmann::json::parse(list.out);
  ASSERT_EQ(all.size(), 1013770u);
  // As in the plain list, the array index is the id.
  EXPECT_EQ(all[506885], ROOT + R"(N0.00\0.00N0.00.RADX)");
}

}  // namespace

namespace {

// The paths of RANGES, one a line, with " full"/" partial" for COVERAGE.
std::string lines_of_ranges(const std::vector<tiles::TileRange>& ranges, bool coverage) {
  // The lines follow the order of the ranges; nothing is sorted here, so a region whose ranges
  // came in another order would not match the program's output.
  std::string out;
  tiles::for_each_id(ranges, [&](std::int64_t id, bool full) {
    out += tiles::tile_path(tiles::tile_of_id(id));
    if (coverage) out += full ? " full" : " partial";
    out += '\n';
  });
  return out;
}

// The expected text comes from the library, so rows built on it test how the program reads its
// arguments, not the geometry. EXPECT is used since ASSERT cannot stand in a function that returns
// a value.
std::string region_lines(const std::vector<tiles::Shape>& shapes, bool coverage) {
  tiles::Region region;
  EXPECT_EQ(tiles::make_region(shapes, region).error, tiles::RegionError::none);
  std::vector<tiles::TileRange> ranges;
  tiles::region_tiles(region, ranges, coverage);
  return lines_of_ranges(ranges, coverage);
}

}  // namespace

// Polygons, ellipses and DS9 region files: the library's files, and
// refusals that name what is wrong.
TEST(MolvardShapes, PolygonEllipseAndRegionFiles) {
  // The same vertices as in the command lines below, split into one list per coordinate and paired
  // by index; change both together.
  const std::vector<double> tri_ra = {10.1, 10.9, 10.4}, tri_dec = {20.1, 20.3, 20.95};
  const std::vector<double> cap_ra = {0, 90, 180, 270}, cap_dec = {86, 86.5, 86, 87};
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's files.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("molvard_region_" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, so the text is on disk before molvard opens the file.
    // Binary mode keeps the CR LF line ends exactly as written.
    std::ofstream out(file, std::ios::binary);
    out << "# Region file format: DS9 version 4.1\r\nglobal color=green width=1\r\nfk5\r\n"
           "circle(202.4696,47.1952,180\") # color=red\r\n"
           "-circle(13:29:52.70,+47:11:42.7,20\")\r\n";
  }
  // The unnamed stream closes at the end of this statement. The unsupported shape stands on the
  // third line, as the refusal must report.
  std::ofstream(file.string() + ".bad", std::ios::binary)
      << "fk5\ncircle(1,2,3)\nannulus(1,2,3,4)\n";
  // The second circle by hand: 13:29:52.70 are hours, so 13.49797 times 15 gives about 202.4696
  // degrees, and 20" is 20 / 3600 degree. The 60.0 matters, since 29 / 60 in integers would be 0.
  tiles::Shape hole = tiles::cone_shape((13 + 29 / 60.0 + 52.7 / 3600) * 15,
                                        47 + 11 / 60.0 + 42.7 / 3600, 20 / 3600.0);
  // Matches the minus sign before the circle in the file.
  hole.excluded = true;
  // clang-format off
  run_cases({
      {"a triangle", {"polygon", "10.1", "20.1", "10.9", "20.3", "10.4", "20.95", "--coverage"},
       region_lines({tiles::polygon_shape(tri_ra, tri_dec)}, true), 0, ""},
      {"its complement", {"polygon", "10.1", "20.1", "10.9", "20.3", "10.4", "20.95", "--complement"},
       region_lines({tiles::polygon_shape(tri_ra, tri_dec, true)}, false), 0, ""},
      {"round the pole", {"polygon", "0", "86", "90", "86.5", "180", "86", "270", "87"},
       region_lines({tiles::polygon_shape(cap_ra, cap_dec)}, false), 0, ""},
      {"a small triangle in one file", {"polygon", "10.01", "20.01", "10.02", "20.01", "10.015", "20.02"},
       ROOT + R"(N20.00\10.00N20.00.RADX)" "\n", 0, ""},
      {"an ellipse", {"ellipse", "150.3", "2.2", "0.7", "0.3", "35", "--coverage"},
       region_lines({tiles::ellipse_shape(150.3, 2.2, 0.7, 0.3, 35)}, true), 0, ""},
      {"a DS9 file with a hole", {"region", file.string()},
       region_lines({tiles::cone_shape(202.4696, 47.1952, 0.05), hole}, false), 0, ""},
      {"a bow tie", {"polygon", "10", "10", "12", "12", "12", "10", "10", "12"}, "", 2, "edges 1 and 3 cross"},
      {"two vertices", {"polygon", "10", "10", "11", "11"}, "", 2, "fewer than 3 distinct vertices"},
      {"an odd count", {"polygon", "10", "10", "11", "11", "12"}, "", 2, "give RA DEC pairs"},
      {"an axis of 90", {"ellipse", "10", "10", "90", "1", "0"}, "", 2, "ellipse 10 10 90 1 0: size outside"},
      {"an unsupported shape names its line", {"region", file.string() + ".bad"}, "", 2,
       "line 3: unsupported shape 'annulus'"},
      {"a missing file", {"region", file.string() + ".none"}, "", 2, "no such file"},
      {"a directory", {"region", file.parent_path().string()}, "", 2, "it is a directory"},
  });
  // clang-format on
  std::filesystem::remove(file);
  // Reached after failing rows too, because run_cases records failures without leaving the test.
  std::filesystem::remove(file.string() + ".bad");
}

// What a new user tried: -0 is 0 in a box, and with --json every command
// writes one JSON document, a refusal too.
TEST(MolvardMends, NegativeZeroAndJsonRefusals) {
  // RA_MIN 10 with RA_MAX 0 goes up through 359.75 and round to 0. A -0 must end the box in the
  // same cell.
  const RunResult all = molvard({"box", "10", "0", "0", "0"});
  EXPECT_EQ(molvard({"box", "10", "-0", "0", "0"}).out, all.out);
  EXPECT_EQ(lines_of(all.out).size(), 1u + 1400u);  // 0.00, and 10.00 to 359.75 once each
  // Equal ends are a single point, so -0 to -0 must give one file and not the whole turn.
  EXPECT_EQ(molvard({"box", "-0", "-0", "0", "0"}).out, ROOT + R"(N0.00\0.00N0.00.RADX)"
                                                               "\n");
  EXPECT_EQ(molvard({"box", "-0", "-0", "-0", "-0"}).out, ROOT + R"(N0.00\0.00N0.00.RADX)"
                                                                 "\n");
  // Mixes commands that answer once with some that answer per argument, and both kinds of failure,
  // which is why the status below is only required not to be 0.
  const std::vector<std::vector<std::string>> refused = {
      {"--json", "path", "nan", "0"},
      {"--json", "neighbours", "nope"},
      {"--json", "name", "x"},
      {"--json", "cone", "0", "0", "181"},
      {"--json", "polygon", "1", "2"},
      {"--json", "region", "/no/such/file.reg"},
      {"--json", "pathz"},
      {"--json", "box", "1"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(describe(args));
    const RunResult r = molvard(args);
    EXPECT_NE(r.status, 0);
    const nlohmann::json doc = nlohmann::json::parse(r.out);  // throws if not one document
    // A refusal may be a single object or, where a command answers per argument, an array; each of
    // those runs has one bad argument at most, so the first entry is the one to look at.
    const nlohmann::json& o = doc.is_array() ? doc[0] : doc;
    EXPECT_TRUE(o.contains("error")) << r.out;
  }
  // A bad id comes back as the string given.
  EXPECT_EQ(nlohmann::json::parse(molvard({"--json", "name", "99999999"}).out)[0]["id"],
            "99999999");
}
