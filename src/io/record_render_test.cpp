/*
 * Renders layouts through render_records and compares the finished records, character by
 * character, with written-out texts. Single fields go through render_one, whole layouts through
 * render_all. The sweep over decimal halves has no table: it compares the engine with a second
 * rounding done here in integers on the output of decimal_digits, so it relies on the separate
 * tests that pin those digits down.
 */
#include "io/record_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// The text is copied into a string because record() only gives a view into the batch's buffer,
// which ends with this call. Records after the first are not looked at.
std::string render_one(const Layout& layout, Value value) {
  RecordBatch batch;
  const Value values[] = {value};
  render_records(layout, values, batch);
  return std::string(batch.record(0));
}

// An empty list is valid and renders a layout without data. As in render_one, the records are
// copied out before the batch goes away.
std::vector<std::string> render_all(const Layout& layout, std::initializer_list<Value> values) {
  RecordBatch batch;
  render_records(layout, {values.begin(), values.size()}, batch);
  std::vector<std::string> records;
  for (int i = 0; i < batch.record_count(); ++i) records.emplace_back(batch.record(i));
  return records;
}

TEST(field_rendering, matches_the_report_table) {
  struct Case {
    Layout layout;
    Value value;
    const char* expected;
  };
  // Signs follow the rounded number: -0.00004 in F8.4 scales to 0.4 and rounds to 0, so its minus
  // is dropped, while -0.00006 rounds to 1 and keeps it. 2.675 scales to about 267.5, too near a
  // half for fixed_rounds_directly, and its 16 digits 2.675000000000000 decide for 2.68. The float
  // 12345.678f has 7 digits to print, 12345.68, and the third place is filled with a zero.
  const Case cases[] = {
      {Layout{"F8.4"}, 0.5, "   .5000"},
      {Layout{"F8.4"}, 0.0, "   .0000"},
      {Layout{"F8.4"}, -0.00004, "   .0000"},
      {Layout{"F8.4"}, -0.00006, "  -.0001"},
      {Layout{"F8.4"}, 9.99996, " 10.0000"},
      {Layout{"F8.4"}, -123.4567, "********"},
      {Layout{"F8.5"}, -1.0, "-1.00000"},
      {Layout{"F6.2"}, 0.125, "   .13"},
      {Layout{"F6.2"}, 2.675, "  2.68"},
      {Layout{"F6.2"}, 1000.0, "******"},
      {Layout{"F12.3"}, -1234.5678, "   -1234.568"},
      {Layout{"F10.3"}, 12345.678f, " 12345.680"},
      {Layout{"G10.3"}, 0.01f, "  .100E-01"},
      {Layout{"G10.3"}, 0.1f, "  .100    "},
      {Layout{"G10.3"}, 0.001, "  .100E-02"},
      {Layout{"G10.3"}, 9.9996, "  10.0    "},
      {Layout{"G10.3"}, 1234.0, "  .123E+04"},
      {Layout{"I6"}, 0, "     0"},
      {Layout{"I3"}, -5, " -5"},
      {Layout{"I2"}, 100, "**"},
  };
  for (const Case& c : cases) {
    // The cases share one assertion line, so the trace tells which of them failed.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(render_one(c.layout, c.value), c.expected);
  }
}

TEST(field_rendering, fixed_and_general_edges) {
  struct Case {
    Layout layout;
    Value value;
    const char* expected;
  };
  // 1.0e6 in F12.2 scales to exactly 1e8, which fixed_rounds_directly no longer accepts, so the
  // longer road is covered too. In G10.3, 999.96 rounds to 1000 and its exponent 4 exceeds the 3
  // significant digits, which forces the exponent form; a three-digit exponent takes the place of
  // the E. The smallest integer is written as a difference because 2147483648 does not fit an int,
  // and the wider type would make the Value constructor ambiguous.
  const Case cases[] = {
      {Layout{"F5.0"}, 0.4, "   0."},          // neither digits before nor after the point
      {Layout{"F5.0"}, 0.6, "   1."},          // rounding to no digits carries into a new one
      {Layout{"F6.3"}, 0.5, "  .500"},         // no leading zero
      {Layout{"F8.4"}, 1.0e6, "********"},     // the bound of theta overflows
      {Layout{"F12.2"}, 1.0e6, "  1000000.00"},
      {Layout{"F8.4"}, 0.00005, "   .0001"},   // a 5 as the first dropped digit rounds up
      {Layout{"F7.3"}, 1.0, "  1.000"},
      {Layout{"F7.2"}, 17.142857f, "  17.14"},
      {Layout{"F20.10"}, 1.0f / 3.0f, "         .3333333000"},  // single precision: 7 digits then zeros
      {Layout{"F20.17"}, 0.1, "  .10000000000000000"},            // double: 16 digits then zeros
      {Layout{"G10.3"}, 1.0e-5, "  .100E-04"},
      {Layout{"G10.3"}, 9.999999747378752e-06, "  .100E-04"},
      {Layout{"G10.3"}, 999.96, "  .100E+04"},
      {Layout{"G10.3"}, 0.0, "  .000    "},
      {Layout{"G10.3"}, -0.5, " -.500    "},
      {Layout{"G10.3"}, 1.0e-120, "  .100-119"},
      {Layout{"G5.3"}, 0.001, "*****"},
      {Layout{"A5"}, std::string_view{"ab"}, "   ab"},
      {Layout{"A3"}, std::string_view{"abcdef"}, "abc"},
      {Layout{"I7"}, -2147483647 - 1, "*******"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(render_one(c.layout, c.value), c.expected);
  }
}

// The marker starts at the left edge and periods fill the rest of the width. The sign of an
// infinity is not shown, whereas that of a NaN selects between two markers. A field narrower than
// the marker gets asterisks, as F3.1 does with the five characters of 1#INF.
TEST(field_rendering, non_finite_values_show_a_marker_and_periods) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(render_one(Layout{"F12.3"}, -inf), "1#INF.......");
  EXPECT_EQ(render_one(Layout{"F8.4"}, inf), "1#INF...");
  EXPECT_EQ(render_one(Layout{"F12.3"}, std::numeric_limits<double>::quiet_NaN()), "1#QNAN......");
  EXPECT_EQ(render_one(Layout{"F12.3"}, -std::numeric_limits<double>::quiet_NaN()), "1#IND.......");
  EXPECT_EQ(render_one(Layout{"G10.3"}, inf), "1#INF.....");
  EXPECT_EQ(render_one(Layout{"F3.1"}, inf), "***");
}

TEST(decimal_digits, sixteen_digits_with_ties_away_from_zero) {
  struct Case {
    double value;
    const char* digits;
    int exponent;
  };
  // The point stands before the first digit, so 2.675 is 0.2675 x 10^1 with exponent 1, and 0.5
  // has exponent 0. Shorter expansions are padded with zeros to 16 digits: 12345.678f is exactly
  // 12345.677734375, 14 digits and two zeros.
  const Case cases[] = {
      {0.5, "5000000000000000", 0},
      {2.675, "2675000000000000", 1},
      {0.009999999776482582, "9999999776482582", -2},
      {1.0000000000000004, "1000000000000000", 1},
      {1.25e-15, "1250000000000000", -14},
      {12345.678f, "1234567773437500", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const DecimalDigits d = decimal_digits(c.value);
    // Taking count characters checks the count as well, since a wrong one changes the string's
    // length.
    EXPECT_EQ(std::string(d.digits.data(), static_cast<std::size_t>(d.count)), c.digits);
    EXPECT_EQ(d.exponent, c.exponent);
  }
}

TEST(decimal_digits, an_exact_tie_rounds_away_from_zero) {
  // (2^53 + 3) / 2 is a double whose exact expansion has 17 significant digits, the last a 5
  const double value = 4503599627370497.5;
  ASSERT_EQ(value * 2.0, 9007199254740995.0);
  const DecimalDigits d = decimal_digits(value);
  EXPECT_EQ(std::string(d.digits.data(), 16), "4503599627370498");
  EXPECT_EQ(d.exponent, 16);
  // 1024000001 / 1024 = 1000000.0009765625, a tie below the point; half-even would keep ...562
  const DecimalDigits fraction_tie = decimal_digits(1024000001.0 / 1024.0);
  // Division by 1024, a power of two, is exact here, so the double really holds all 17 digits and
  // the dropped 5 is a true tie.
  EXPECT_EQ(std::string(fraction_tie.digits.data(), 16), "1000000000976563");
  EXPECT_EQ(fraction_tie.exponent, 7);
  // The sign is kept apart from the digits, so a negated value must give the same ones.
  const DecimalDigits negative = decimal_digits(-value);
  EXPECT_EQ(std::string(negative.digits.data(), 16), "4503599627370498");
  EXPECT_TRUE(negative.negative);
}

// Fw.d of a positive value as its 16 digits give it: rounded at the d-th place after the point, the
// first dropped digit deciding (for values with 1 to 7 digits before that place).
std::string fixed_from_sixteen_digits(double value, int digits_after, int width) {
  // The value must not be zero, which has a single digit where the loop below reads 16.
  const DecimalDigits d = decimal_digits(value);
  std::uint64_t digits = 0;
  for (int i = 0; i < 16; ++i) digits = digits * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
  // Becomes the weight of the last kept place within the 16-digit integer. For 2.675 and two
  // places it is 10^(16 - 3) = 10^13: the quotient is 267, the remainder 5 x 10^12 is half of it,
  // and the result is 268. At least one digit has to be dropped, because with a weight of 1 the
  // half would be 0 and every value would round up.
  std::uint64_t dropped = 1;
  for (int i = 0; i < 16 - (digits_after + d.exponent); ++i) dropped *= 10;
  const std::uint64_t rounded = digits / dropped + (digits % dropped >= dropped / 2 ? 1 : 0);
  std::uint64_t unit = 1;
  for (int i = 0; i < digits_after; ++i) unit *= 10;
  std::string after = std::to_string(rounded % unit);
  // Restores the zeros lost in the number, 5 becoming 05 for two places. digits_after must be at
  // least 1, or the unsigned difference wraps.
  after.insert(0, static_cast<std::size_t>(digits_after) - after.size(), '0');
  const std::string text = (rounded >= unit ? std::to_string(rounded / unit) : "") + "." + after;
  // The width must hold the text, since this difference is unsigned as well.
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

TEST(field_rendering, fixed_fields_near_a_half_round_as_their_sixteen_digits) {
  // Decimal halves at the rounding place are rarely exact doubles: each lies a little above or
  // below the half, and so do its neighbours; their text must follow the 16 digits either way.
  struct Field {
    Layout layout;
    int digits_after;
    double scale;
  };
  const Field fields[] = {{Layout{"F12.2"}, 2, 100.0}, {Layout{"F12.3"}, 3, 1000.0}, {Layout{"F12.4"}, 4, 10000.0}};
  for (const Field& f : fields) {
    for (int j = 0; j < 20000; ++j) {
      const double half = (j + 0.5) / f.scale;
      // The step of 1.0e-9 tries both roads: scaled by 100 it is 1e-7, inside the undecided margin
      // of 1e-6 around the half, and scaled by 10000 it is 1e-5, outside it.
      for (const double value : {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0e9), half + 1.0e-9}) {
        // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(render_one(f.layout, value), fixed_from_sixteen_digits(value, f.digits_after, 12))
            << std::setprecision(17) << value;
        // Narrowing moves the value off the half by its own rounding, so the expected text is
        // computed from the float, not from value.
        const float single = static_cast<float>(value);
        ASSERT_EQ(render_one(f.layout, single), fixed_from_sixteen_digits(single, f.digits_after, 12))
            << std::setprecision(9) << single << " in single precision";
      }
    }
  }
}

TEST(layout_processing, literals_skips_and_records) {
  EXPECT_EQ(render_all(Layout{R"(/, " Enter datafile name: ")"}, {}),
            (std::vector<std::string>{"", " Enter datafile name: "}));
  // A slash ends the record being built even when it is empty, so a leading one gives an empty
  // first record and a trailing one an empty last record.
  EXPECT_EQ(render_all(Layout{R"(/, 72( "*" ))"}, {}), (std::vector<std::string>{"", std::string(72, '*')}));
  EXPECT_EQ(render_all(Layout{R"(/, /, " a", /)"}, {}), (std::vector<std::string>{"", "", " a", ""}));
  EXPECT_EQ(render_all(Layout{R"(11X, "Maximum number of iterations=", I3)"}, {99}),
            (std::vector<std::string>{"           Maximum number of iterations= 99"}));
  EXPECT_EQ(render_all(Layout{R"(" Maximum Likelihood Estimation (MLE) using", " Smith Algorithm")"}, {}),
            (std::vector<std::string>{" Maximum Likelihood Estimation (MLE) using Smith Algorithm"}));
}

TEST(layout_processing, values_running_out_stop_at_the_next_field) {
  constexpr Layout row{R"(1X, I3, 2X, I6, 2( 8X, F6.2 ))"};
  // The group's 8X is already pending when its F6.2 finds no value, so those blanks do not appear
  // after 17.
  EXPECT_EQ(render_all(row, {3, 17}), (std::vector<std::string>{"   3      17"}));
  EXPECT_EQ(render_all(row, {3, 17, 1.5, 2.25}), (std::vector<std::string>{"   3      17          1.50          2.25"}));
  EXPECT_EQ(render_all(Layout{R"(1X, I3, 2X, I6, 22X, F6.2)"}, {0, 5, 4.5}),
            (std::vector<std::string>{"   0       5                        4.50"}));
  // trailing blanks of an nX before nothing are dropped, those of literals kept
  EXPECT_EQ(render_all(Layout{R"(" a ", 5X)"}, {}), (std::vector<std::string>{" a "}));
  // no values: stops at the first data field, and the record is still written
  EXPECT_EQ(render_all(Layout{R"(" x=", I3, " never")"}, {}), (std::vector<std::string>{" x="}));
}

TEST(layout_processing, groups_and_skips_across_records) {
  // skips carry across group boundaries and are reset by /; a group counted 0 is passed over
  constexpr Layout layout{R"(2X, " a", 2( 1X, I2, 0( " never" ), 3X ), /, 4X, I1)"};
  EXPECT_EQ(render_all(layout, {}), (std::vector<std::string>{"   a"}));
  EXPECT_EQ(render_all(layout, {1}), (std::vector<std::string>{"   a  1"}));
  // Between 1 and 2 the 3X ending the first pass and the 1X opening the second add up to 4 blanks,
  // and I2 adds a fifth. The 3X after 2 is forgotten at the slash, so the next record has just the
  // 4 blanks of 4X.
  EXPECT_EQ(render_all(layout, {1, 2, 3}), (std::vector<std::string>{"   a  1     2", "    3"}));
  EXPECT_EQ(render_all(layout, {1, 2, 3, 4}), (std::vector<std::string>{"   a  1     2", "    3", "  4"}));
}

TEST(layout_processing, values_left_over_resume_at_the_last_group) {
  // Resuming at the group leaves out the literal before it, so " v" appears once; without a group
  // the whole layout is repeated, literal included.
  EXPECT_EQ(render_all(Layout{R"(" v", 2( I2 ))"}, {1, 2, 3, 4, 5}),
            (std::vector<std::string>{" v 1 2", " 3 4", " 5"}));
  EXPECT_EQ(render_all(Layout{R"(" v", I2)"}, {1, 2}), (std::vector<std::string>{" v 1", " v 2"}));
}

}  // namespace
}  // namespace quillmere
