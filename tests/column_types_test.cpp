// A column's type is told from each value's text alone: the same whether
// the bytes after the value can be read (and hold anything) or the value
// ends its memory, and the same as the row reader's fields give.
#include "engine/column_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Case {
  const char* value;
  bool integer, number, ascii;
};

// Grouped by what the value is; each is the only value of its column.
const Case CASES[] = {
    // Integers that fit, blanks around them left out.
    {"0", true, true, true},
    {"-12", true, true, true},
    {"+7", true, true, true},
    {" 42 ", true, true, true},
    {"123456789012345678", true, true, true},
    {"-9223372036854775808", true, true, true},
    // Numbers that are no integer: too large, a full stop, an exponent.
    {"9223372036854775808", false, true, true},
    {"1.5", false, true, true},
    {"1.", false, true, true},
    {".5", false, true, true},
    {"+.5", false, true, true},
    {"-0.25", false, true, true},
    {" 1.5", false, true, true},
    {"1.5\t", false, true, true},
    {"184.25578489", false, true, true},
    {"-89.999999999999", false, true, true},
    {"12345678901234.5", false, true, true},
    {"1234567890123456.75", false, true, true},
    {"1e5", false, true, true},
    {"1E+05", false, true, true},
    // The console's syntax takes a sign or a stop alone (as zero).
    {".", false, true, true},
    {"+", false, true, true},
    {"-", false, true, true},
    {"E5", false, true, true},
    {"inf", false, true, true},
    {"-NaN", false, true, true},
    // Text: not one number.
    {"1.2.3", false, false, true},
    {"..5", false, false, true},
    {"1e", false, false, true},
    {"1 2", false, false, true},
    {"12a", false, false, true},
    {"a12", false, false, true},
    {"-+1", false, false, true},
    {"Star 0", false, false, true},
    {"0123456789abcdef0123456789abcdef0123", false, false, true},
    // Text with bytes beyond ASCII, short and long, first and last.
    {"\xc3\xa9", false, false, false},
    {"caf\xc3\xa9", false, false, false},
    {"0123456789abcdef0123456789abcdef012\xc3\xa9", false, false, false},
    {"\xe2\x80\x94 a long dash and then plain text", false, false, false},
};

engine::ColumnStats stats_of(std::string_view value, const char* readable) {
  std::vector<engine::ColumnStats> stats;
  std::string scratch;
  const engine::FieldSpan f{value.data(), value.data() + value.size(), false};
  engine::add_field_types(stats, {&f, 1}, scratch, engine::ValuePlace{1, 1}, readable);
  return stats.at(0);
}

void expect_case(const engine::ColumnStats& s, const Case& c, const char* how) {
  EXPECT_EQ(s.integer(), c.integer) << '"' << c.value << "\" " << how;
  EXPECT_EQ(s.number(), c.number) << '"' << c.value << "\" " << how;
  EXPECT_EQ(s.ascii, c.ascii) << '"' << c.value << "\" " << how;
  EXPECT_EQ(s.values, 1u) << c.value;
  EXPECT_EQ(s.longest, std::string_view(c.value).size()) << c.value;
}

TEST(ColumnTypes, ValueAloneDecidesWhateverFollowsIt) {
  // What follows a value in its memory: digits and stops that would make a
  // text a number if they were taken in, a byte beyond ASCII, blanks.
  for (const char* after : {"", ".5", "5", "\x80\x80\x80", "        ", "e5,1.5\n"}) {
    for (const Case& c : CASES) {
      std::string buffer = std::string(c.value) + after;
      buffer.append(64, after[0] == 0 ? 'x' : after[0]);
      const std::string_view v(buffer.data(), std::string_view(c.value).size());
      expect_case(stats_of(v, buffer.data() + buffer.size()), c, "with bytes after");
    }
  }
}

TEST(ColumnTypes, ValueEndingItsMemory) {
  for (const Case& c : CASES) {
    const std::size_t n = std::string_view(c.value).size();
    // Exactly the value's bytes: a read past them is a fault the address
    // sanitizer reports.
    const std::unique_ptr<char[]> exact(new char[n]);
    std::copy(c.value, c.value + n, exact.get());
    const std::string_view v(exact.get(), n);
    expect_case(stats_of(v, exact.get() + n), c, "ending its memory");
    expect_case(stats_of(v, nullptr), c, "with no bytes after");
  }
}

TEST(ColumnTypes, RowFieldsAndScannedFieldsAgree) {
  // The same column read as whole rows (quotes, doubled quotes) and as the
  // scanned fields with bytes after them.
  const std::string rows =
      "1,2.5,\"x\"\n"
      "-3,\"4\",\"say \"\"hi\"\"\"\n"
      "7,.5e1,caf\xc3\xa9\n";
  std::vector<engine::ColumnStats> by_rows, by_fields;
  std::vector<engine::FieldSpan> fields;
  std::string scratch;
  for (const char* p = rows.data(); p < rows.data() + rows.size();) {
    const engine::RowScan s =
        engine::scan_row_fields(p, rows.data() + rows.size(), true, 0, 1, fields);
    ASSERT_EQ(s.status, engine::RowStatus::ok);
    engine::add_row_types(by_rows, p, s.row_end, engine::ValuePlace{1, 1});
    engine::add_field_types(by_fields, fields, scratch, engine::ValuePlace{1, 1},
                            rows.data() + rows.size(), engine::NumberFields{0, 1});
    p = s.next;
  }
  ASSERT_EQ(by_rows.size(), 3u);
  ASSERT_EQ(by_fields.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(by_rows[k].integer(), by_fields[k].integer()) << k;
    EXPECT_EQ(by_rows[k].number(), by_fields[k].number()) << k;
    EXPECT_EQ(by_rows[k].ascii, by_fields[k].ascii) << k;
    EXPECT_EQ(by_rows[k].longest, by_fields[k].longest) << k;
    EXPECT_EQ(by_rows[k].min, by_fields[k].min) << k;
    EXPECT_EQ(by_rows[k].max, by_fields[k].max) << k;
  }
  EXPECT_TRUE(by_fields[0].integer());
  EXPECT_EQ(by_fields[0].min, -3);
  EXPECT_EQ(by_fields[0].max, 7);
  EXPECT_FALSE(by_fields[1].integer());
  EXPECT_TRUE(by_fields[1].number());
  EXPECT_FALSE(by_fields[2].number());
  EXPECT_FALSE(by_fields[2].ascii);
}

}  // namespace
