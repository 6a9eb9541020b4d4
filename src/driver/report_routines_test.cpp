// The lines the computing routines write around their cores: the bytes of each line, to the report and
// the console. The numbers themselves are tested beside the cores.

#include "driver/report_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {
namespace {

// The slash at each end of the layout adds an empty record, so the message is three records:
// empty, text, empty.
constexpr std::string_view no_degrees_of_freedom_message = "\r\n   DF less than or equal to 0, PROB set to 0\r\n\r\n";

TEST(chi_square_tail, writes_its_message_for_no_degrees_of_freedom) {
  // Zero is the edge of the rule and -3 a value beyond it; both must give probability 0.0 and the
  // same message.
  for (std::int32_t df : {0, -3}) {
    SCOPED_TRACE(df);
    CapturedReport out;
    EXPECT_EQ(chi_square_tail(4.2, df, out.writer), 0.0);
    EXPECT_EQ(out.report_text(), no_degrees_of_freedom_message);
    // Only the presence of console output is checked here, since the console drops first
    // characters and would not match the report text.
    EXPECT_NE(out.console_text(), "");
  }
}

// One call of the test on classes 0..n given as lists; keeps the report and the arrays it saw.
struct ChiSquareRun {
  // Classes beyond the given list stay 0, and the unit size passed to the test keeps them out of
  // it.
  std::array<double, 200> expected{};
  FrequencyTable table;
  std::string report;

  // The test runs inside the constructor, so a finished object already holds the report. Both
  // lists start at class 0 and should have the same length, because the unit size is taken from
  // the expected list alone.
  ChiSquareRun(std::initializer_list<double> expected_classes, std::initializer_list<std::int32_t> observed_classes,
               std::int32_t df_reduction, float min_expected) {
    std::size_t x = 0;
    for (const double e : expected_classes) expected[x++] = e;
    x = 0;
    for (const std::int32_t o : observed_classes) table.counts[x++] = o;
    // Class 0 counts as a class too, so six expected values mean units of size 5.
    const auto unit_size = static_cast<std::int32_t>(expected_classes.size()) - 1;
    CapturedReport out;
    chi_square_fit(expected, table, unit_size, df_reduction, min_expected, out.writer);
    // Copied into a string of its own, because the captured output is destroyed when the
    // constructor ends.
    report = std::string(out.report_text());
  }

  // The report's records, without the line ends.
  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::string_view rest = report;
    // Each pass cuts one record off the front, so an empty record is kept as an empty string:
    // "\r\nab\r\n" gives "" and "ab". Text without a final line end becomes the last record, since
    // substr and remove_prefix then take all that is left.
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      lines.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return lines;
  }
};

// The statistic is 4/28 + 4/27 + 1/21 + 1/14 + 0 = 0.41005. Five classes remain after pooling, and
// the degrees of freedom are that number less the reduction.
TEST(chi_square_fit, worked_example_report_bytes) {
  // Class 5 (2.5) joins class 4, which then has E = 10 and O = 10; statistic 0.41005.
  struct Case {
    std::int32_t df_reduction;
    const char* expected_report;
  };
  // A reduction of 3 gives 5 - 3 = 2 degrees of freedom and one of 2 gives 3. The statistic stays
  // the same, so only df and the probability may differ between the two reports.
  const Case cases[] = {
      {3,
       "\r\n"
       "      ChiSquare =        .410      df=    2\r\n"
       "      Classes pooled for Chi-square =   1, (min Exp=  5.0), Prob.=  .815\r\n"},
      {2,
       "\r\n"
       "      ChiSquare =        .410      df=    3\r\n"
       "      Classes pooled for Chi-square =   1, (min Exp=  5.0), Prob.=  .938\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.df_reduction);
    const ChiSquareRun run({28.0, 27.0, 21.0, 14.0, 7.5, 2.5}, {30, 25, 20, 15, 7, 3}, c.df_reduction, 5.0f);
    EXPECT_EQ(run.report, c.expected_report);
  }
}

// Every case uses a reduction of 2, so df shows how many classes were left. In the first case 4/50
// + 6.25/37.5 + 0.25/12.5 = 0.267 over three classes gives df 1; had the observed counts not moved
// with the expected ones, the statistic would differ.
TEST(chi_square_fit, pools_small_classes_into_their_neighbours) {
  struct Case {
    const char* what;
    std::initializer_list<double> expected;
    std::initializer_list<std::int32_t> observed;
    float min_expected;
    const char* chi_square_record;
    // Only the start of this record is compared, up to the minimum; the probability after it is
    // left to the tests that compare whole reports.
    const char* pooled_record_start;
  };
  // The observed counts are chosen so that the statistic shows which counts each class carried.
  const Case cases[] = {
      {"upper tail runs down: 4 and 3 into 2 (O = 12, E = 12.5)",
       {50.0, 37.5, 10.0, 2.0, 0.5}, {48, 40, 8, 3, 1}, 5.0f,
       "      ChiSquare =        .267      df=    1",
       "      Classes pooled for Chi-square =   2, (min Exp=  5.0),"},
      {"small lower tail: 0 and 1 together join class 2 (O = 18, E = 12.5)",
       {0.5, 2.0, 10.0, 37.5, 50.0}, {4, 4, 10, 37, 50}, 5.0f,
       "      ChiSquare =       2.427      df=    1",
       "      Classes pooled for Chi-square =   2, (min Exp=  5.0),"},
      {"small class 0 joins counted class 1 (O = 17, E = 13)",
       {3.0, 10.0, 20.0, 30.0}, {5, 12, 20, 30}, 5.0f,
       "      ChiSquare =       1.231      df=    1",
       "      Classes pooled for Chi-square =   1, (min Exp=  5.0),"},
      {"a class exactly at the minimum stands by itself",
       {20.0, 5.0, 5.0}, {20, 7, 3}, 5.0f,
       "      ChiSquare =       1.600      df=    1",
       "      Classes pooled for Chi-square =   0, (min Exp=  5.0),"},
      {"the minimum is compared as its single-precision value: 1.1 lies below 1.1f",
       {10.0, 1.1, 30.0}, {8, 3, 30}, 1.1f,
       "      ChiSquare =        .001      df=    0",
       "      Classes pooled for Chi-square =   1, (min Exp=  1.1),"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChiSquareRun run(c.expected, c.observed, 2, c.min_expected);
    // In the single-precision case two classes remain, so df is 0 and the message about degrees of
    // freedom comes first. Counting records from the end finds the two wanted lines with or
    // without it.
    const std::vector<std::string> records = run.records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[records.size() - 2], c.chi_square_record);
    EXPECT_EQ(records.back().substr(0, std::string_view(c.pooled_record_start).size()), c.pooled_record_start);
  }
}

// When df is not positive, the message stands before the block and the block is still written in
// full, with probability .000.
TEST(chi_square_fit, too_few_classes_report_the_message_and_probability_zero) {
  struct Case {
    const char* what;
    std::initializer_list<double> expected;
    std::initializer_list<std::int32_t> observed;
    std::int32_t df_reduction;
    const char* own_lines;
  };
  // In the first case one class remains with E = 5 and O = 9, so the statistic is 16/5 = 3.2 and
  // df is 1 - 3 = -2. In the second no class is counted, which leaves the statistic at 0 and df at
  // 0 - 2 = -2, although all three classes still appear as pooled.
  const Case cases[] = {
      {"classes 3, 2 and 1 run down into class 0, which reaches exactly 5.0 (O = 9)",
       {2.0, 1.5, 1.0, 0.5}, {4, 2, 2, 1}, 3,
       "\r\n"
       "      ChiSquare =       3.200      df=   -2\r\n"
       "      Classes pooled for Chi-square =   3, (min Exp=  5.0), Prob.=  .000\r\n"},
      {"the whole table stays below the minimum: no class is counted",
       {1.0, 1.0, 1.0}, {2, 0, 5}, 2,
       "\r\n"
       "      ChiSquare =        .000      df=   -2\r\n"
       "      Classes pooled for Chi-square =   3, (min Exp=  5.0), Prob.=  .000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChiSquareRun run(c.expected, c.observed, c.df_reduction, 5.0f);
    // Comparing the whole report also proves the order: message first, then the empty record and
    // the two lines of the test.
    EXPECT_EQ(run.report, std::string(no_degrees_of_freedom_message) + c.own_lines);
  }
}

// Guards the rounding of the running total, which changes printed digits when one class dominates
// the sum.
TEST(chi_square_fit, statistic_is_rounded_to_single_precision_after_every_class) {
  // Class 40 contributes 100000 first; each of the 40 classes below adds about 0.003, less than half
  // a single-precision step at 100000, so every addition rounds back to 100000. A total kept in
  // double precision would print 100000.100.
  std::initializer_list<double> expected = {
      300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95,
      300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95,
      300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95,
      300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 300.95, 100000.0};
  std::initializer_list<std::int32_t> observed = {300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
                                                  300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
                                                  300, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300,
                                                  300, 300, 300, 300, 300, 300, 300, 0};
  // All classes are far above the minimum of 5, so none is pooled and the 41 classes less the
  // reduction of 2 give df 39.
  const ChiSquareRun run(expected, observed, 2, 5.0f);
  const std::vector<std::string> records = run.records();
  ASSERT_GE(records.size(), 2u);
  // Single-precision numbers near 100000 lie 1/128 = 0.0078 apart, so a step of 0.003 is below the
  // half step of 0.0039 and is lost each time.
  EXPECT_EQ(records[records.size() - 2], "      ChiSquare =  100000.000      df=   39");
}

// The same table may be tested against more than one set of expected values, so pooling must not
// leak into the caller's data.
TEST(chi_square_fit, leaves_the_callers_arrays_unchanged) {
  // Pooling runs both ways here, and class 6 lies above the tested classes 0..5.
  std::array<double, 200> expected{0.5, 2.0, 10.0, 37.5, 50.0, 1.0, 3.0};
  FrequencyTable table;
  const std::array<std::int32_t, 7> observed_classes{4, 4, 10, 37, 50, 2, 9};
  for (std::size_t x = 0; x < observed_classes.size(); ++x) table.counts[x] = observed_classes[x];
  // Whole arrays are copied and compared, so a change in class 6 or in the unused classes above it
  // would show as well.
  const std::array<double, 200> expected_before = expected;
  const FrequencyTable table_before = table;

  CapturedReport first;
  // Unit size 5 although seven classes are filled, so class 6 must neither enter the statistic nor
  // be pooled into class 5.
  chi_square_fit(expected, table, 5, 2, 5.0f, first.writer);
  EXPECT_EQ(expected, expected_before);
  EXPECT_EQ(table.counts, table_before.counts);

  // A second test of the same data set sees the same table and reports the same.
  CapturedReport second;
  chi_square_fit(expected, table, 5, 2, 5.0f, second.writer);
  EXPECT_EQ(second.report_text(), first.report_text());
}

// The same call feeds both outputs, but the line ends differ: the report ends every record with
// "\r\n", the console puts "\n" only before the next record.
TEST(chi_square_fit, console_receives_the_same_records) {
  std::array<double, 200> expected{28.0, 27.0, 21.0, 14.0, 7.5, 2.5};
  FrequencyTable table;
  const std::array<std::int32_t, 6> observed_classes{30, 25, 20, 15, 7, 3};
  for (std::size_t x = 0; x < observed_classes.size(); ++x) table.counts[x] = observed_classes[x];
  // Three records go out: an empty one and two lines of text. The empty one shows only as the
  // leading "\n", and the last line stays open, so the expected text has no line end after .815.
  CapturedReport out;
  chi_square_fit(expected, table, 5, 3, 5.0f, out.writer);
  // The console drops each record's first character (carriage control) and ends lines lazily.
  EXPECT_EQ(out.console_text(),
            "\n"
            "     ChiSquare =        .410      df=    2\n"
            "     Classes pooled for Chi-square =   1, (min Exp=  5.0), Prob.=  .815");
}

// The unit count comes from x, so n needs at least as many entries.
std::string run_variance_tests(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n, double p) {
  CapturedReport out;
  variance_tests(x, n, static_cast<std::int32_t>(x.size()), p, out.writer);
  return std::string{out.report_text()};
}

// The four record groups: heading; empty line and homogeneity; index; empty line and C(alpha).
std::string expected_report(const char* chi_square, const char* df, const char* homogeneity_probability,
                            const char* index, const char* z, const char* c_alpha_probability) {
  // The arguments must already be padded to their field widths, for example "   19.17" for F8.2
  // and "  3" for I3. A value below 1 has no zero before its point, so 0.83 is written as "
  // .83".
  return std::string{"    Tests of Variances:\r\n"} + "\r\n" + "        Homogeneity of variances: Chi Square=" +
         chi_square + ", df=" + df + ", Prob.=" + homogeneity_probability + "\r\n" +
         "                    Index of Dispersion (D) = " + index + "\r\n" + "\r\n" +
         "        C(alpha) test for BBD: Z=" + z + ", Prob.=" + c_alpha_probability + "\r\n";
}

// With n p = 4 in each unit the squared deviations are 16, 4, 1 and 25. D is X2 over its 3 degrees
// of freedom, and 720 is twice the sum of n (n - 1), that is 2 * 4 * 90.
TEST(variance_tests, writes_the_over_dispersed_worked_example) {
  // SS = 46, X2 = 46 / 2.4 = 19.1667, D = 6.39, Z = (46 / 0.24 - 40) / sqrt(720) = 5.652.
  EXPECT_EQ(run_variance_tests({0, 2, 5, 9}, {10, 10, 10, 10}, 0.4),
            expected_report("   19.17", "  3", "   .000", "   6.39", "   5.652", "   .000"));
}

// A plain normal tail at -1.180 would be about .881, so the expected 1.000 shows that a negative Z
// takes a branch of its own.
TEST(variance_tests, writes_the_under_dispersed_worked_example) {
  // X2 = 2 / 2.4 = 0.8333 with probability 0.841; Z = (2 / 0.24 - 40) / sqrt(720) = -1.180 < 0,
  // so the one-sided probability is 1.
  EXPECT_EQ(run_variance_tests({3, 4, 4, 5}, {10, 10, 10, 10}, 0.4),
            expected_report("     .83", "  3", "   .841", "    .28", "  -1.180", "  1.000"));
}

// Unequal sizes show that each deviation is divided by the variance of its own unit; with one size
// for all units, a mix-up of sizes would go unseen. The last divisor 8 is sqrt(2 * 32).
TEST(variance_tests, uses_each_units_own_size) {
  // Two units of sizes 2 and 6 at p = 0.4: X2 = 0.04 / 0.48 + 0.36 / 1.44 = 0.3333 with one degree of
  // freedom (probability 1 - erf(0.4082) = 0.564) and D = X2; size total 8, pair total 2 + 30,
  // Z = (0.4 / 0.24 - 8) / 8 = -0.792.
  EXPECT_EQ(run_variance_tests({1, 3}, {2, 6}, 0.4), expected_report("     .33", "  1", "   .564", "    .33", "   -.792", "  1.000"));
}

// Zero is the edge of the rule for negative Z: it must still go through the normal tail and give
// .500, not the 1.000 of a value below zero.
TEST(variance_tests, gives_one_half_at_a_z_of_exactly_zero) {
  // At p = 0.5 the deviations 0 and 1 give SS / (p q) = 4, the size total: Z = 0 and 1 - Phi(0).
  EXPECT_EQ(run_variance_tests({1, 2}, {2, 2}, 0.5), expected_report("    2.00", "  1", "   .157", "   2.00", "    .000", "   .500"));
}

// Kept apart from the numbers because each successful case starts with this same record.
constexpr const char* heading = "           Means of observations per sampling unit: \r\n";

// The unit count is a separate argument so that a test can make it smaller than the list, zero or
// negative.
std::string means_report(const std::vector<std::int32_t>& sizes, std::int32_t unit_count) {
  CapturedReport out;
  unit_size_means(sizes, unit_count, out.writer);
  return std::string(out.report_text());
}

// For 10, 20 and 40 the means are 70/3 = 23.33, the cube root of 8000 = 20 and 3 / (0.1 + 0.05 +
// 0.025) = 17.14. Equal sizes and a single unit must give the same number three times.
TEST(unit_size_means, reports_arithmetic_geometric_and_harmonic_means) {
  struct Case {
    std::vector<std::int32_t> sizes;
    const char* means_line;
  };
  const Case cases[] = {
      {{10, 20, 40}, "               Arithmetic=  23.33, Geometric=  20.00, Harmonic=  17.14\r\n"},
      {{1, 100}, "               Arithmetic=  50.50, Geometric=  10.00, Harmonic=   1.98\r\n"},
      {{5, 5, 5, 5}, "               Arithmetic=   5.00, Geometric=   5.00, Harmonic=   5.00\r\n"},
      {{3}, "               Arithmetic=   3.00, Geometric=   3.00, Harmonic=   3.00\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.means_line);
    EXPECT_EQ(means_report(c.sizes, static_cast<std::int32_t>(c.sizes.size())), std::string(heading) + c.means_line);
  }
}

// The 0 and -5 after the third size would make the means undefined if they were read, so printed
// means prove that the count is the limit.
TEST(unit_size_means, reads_only_the_first_unit_count_sizes) {
  EXPECT_EQ(means_report({10, 20, 40, 0, -5}, 3),
            std::string(heading) + "               Arithmetic=  23.33, Geometric=  20.00, Harmonic=  17.14\r\n");
}

// Both outputs must stay empty, heading included, so the sizes have to be judged before the first
// line is written.
TEST(unit_size_means, writes_nothing_without_a_size_for_every_unit) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> sizes;
    std::int32_t unit_count;
  };
  const Case cases[] = {
      {"a zero size among the units", {10, 0, 20}, 3},
      {"a negative size as the last unit, after the others were summed", {10, 20, -3}, 3},
      {"no units", {10, 20}, 0},
      {"a negative unit count", {10, 20}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedReport out;
    unit_size_means(c.sizes, c.unit_count, out.writer);
    EXPECT_EQ(out.report_text(), "");
    EXPECT_EQ(out.console_text(), "");
  }
}

// A fit through the routine that writes its lines, starting from estimates.
struct WrittenFit {
  // Holds what the caller of the fit would see afterwards: the estimates, the iteration count that
  // replaced the limit, and the report lines.
  BbdEstimates estimates;
  std::int32_t iterations = 0;
  std::string report;
};

// Starts from the given estimates, so that a test can tell fields the fit has set from fields it
// has left alone.
WrittenFit written_fit(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n,
                       BbdEstimates estimates = {}) {
  constexpr std::int32_t capacity = class_capacity_of_tables;
  std::vector<double> weights(x.size(), 0.0);
  std::vector<double> proportions(x.size(), 0.0);
  // The work table is sized as three rows of one class capacity each, the same capacity that is
  // passed to the fit.
  std::vector<std::int32_t> work_table(3 * capacity, 0);
  CapturedReport out;
  WrittenFit run;
  run.estimates = estimates;
  // On entry this is the iteration limit, and the fit overwrites it with the count performed. The
  // 9 and the threshold 0.01f match the default fit settings.
  run.iterations = 9;
  fit_beta_binomial(static_cast<std::int32_t>(x.size()), x, n, weights, proportions, work_table, capacity,
                    run.iterations, static_cast<double>(0.01f), run.estimates, out.writer);
  run.report = out.report_text();
  return run;
}

TEST(fit_beta_binomial, writes_the_moment_estimates_and_the_tests_of_variances) {
  const WrittenFit run = written_fit({3, 2, 1, 0, 4, 2, 1, 0, 0, 1}, std::vector<std::int32_t>(10, 5));
  EXPECT_EQ(run.estimates.mle_error_code, mle_converged);
  EXPECT_EQ(run.iterations, 1);
  EXPECT_NEAR(run.estimates.p, 0.279605, 5e-7);
  // The moment-estimates line, then the tests of variances at p = 0.28: X2 = 16.4 / 1.008 = 16.27
  // with 9 df (0.061), D = 1.81, Z = (16.4 / 0.2016 - 50) / 20 = 1.567 (0.059). No boundary line.
  EXPECT_EQ(run.report,
            "\r\n"
            " Moment estimates for BBD distribution:    p=    .2800   Theta=   .1859\r\n"
            "\r\n"
            "    Tests of Variances:\r\n"
            "\r\n"
            "        Homogeneity of variances: Chi Square=   16.27, df=  9, Prob.=   .061\r\n"
            "                    Index of Dispersion (D) =    1.81\r\n"
            "\r\n"
            "        C(alpha) test for BBD: Z=   1.567, Prob.=   .059\r\n");
}

// Covers both ends of the range of theta. Each gives the boundary code and one closing line, and
// that line shows the upper bound after FIN in either case.
TEST(fit_beta_binomial, writes_the_boundary_line_last) {
  // Every unit wholly affected or wholly unaffected: theta at the bound, too wide for its fields.
  // X2 = 4 * 6.25 / 1.25 = 20 with 3 df, D = 6.67, Z = (25 / 0.25 - 20) / sqrt(160) = 6.325.
  const WrittenFit on_bound = written_fit({5, 0, 5, 0}, {5, 5, 5, 5});
  // The asterisks in the report come from F8.4, which has no room for a theta of four or more
  // digits before the point; the boundary line repeats them in its THETA field.
  EXPECT_EQ(on_bound.estimates.mle_error_code, mle_boundary);
  EXPECT_EQ(on_bound.report,
            "\r\n"
            " Moment estimates for BBD distribution:    p=    .5000   Theta=********\r\n"
            "\r\n"
            "    Tests of Variances:\r\n"
            "\r\n"
            "        Homogeneity of variances: Chi Square=   20.00, df=  3, Prob.=   .000\r\n"
            "                    Index of Dispersion (D) =    6.67\r\n"
            "\r\n"
            "        C(alpha) test for BBD: Z=   6.325, Prob.=   .000\r\n"
            " FIN=   1000000.00 THETA = ********\r\n");
  // A Newton step to a negative theta, and a converged step that leaves the space: theta stops at 0.
  const std::vector<std::int32_t> negative_theta_x{1, 0, 2, 2}, negative_theta_n{3, 3, 3, 3};
  const std::vector<std::int32_t> leaving_x{1, 4, 2, 2, 3, 1}, leaving_n{5, 6, 4, 7, 4, 5};
  // The two data sets reach theta 0 by different paths, yet must end in the same code and the same
  // last line.
  for (const WrittenFit& run : {written_fit(negative_theta_x, negative_theta_n), written_fit(leaving_x, leaving_n)}) {
    EXPECT_EQ(run.estimates.mle_error_code, mle_boundary);
    const std::string_view last_line = " FIN=   1000000.00 THETA =    .0000\r\n";
    // Needed before the substr below, whose start would wrap around if the report were shorter
    // than the line.
    ASSERT_GE(run.report.size(), last_line.size());
    EXPECT_EQ(std::string_view{run.report}.substr(run.report.size() - last_line.size()), last_line);
    // The first " FIN=" found from the front is also the one in the last line, so the boundary
    // line occurs just once.
    EXPECT_EQ(run.report.find(" FIN="), run.report.size() - last_line.size());
  }
  // No boundary line for a fit that ends elsewhere, here without an increase.
  EXPECT_EQ(written_fit({1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}).report.find("FIN="), std::string::npos);
}

// Each case breaks one requirement on the data and has to be refused before any line is written.
TEST(fit_beta_binomial, writes_only_the_code_and_count_for_rejected_data) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> x, n;
    std::int32_t code;
  };
  const Case cases[] = {
      {"one unit", {1}, {2}, mle_too_few_units},
      {"no affected observation", {0, 0, 0}, {2, 3, 4}, mle_no_affected},
      {"no unaffected observation", {2, 3}, {2, 3}, mle_no_unaffected},
      {"a unit of 201", {1, 0}, {2, 201}, mle_value_beyond_table},
      {"more affected than observed", {1, 3}, {2, 2}, mle_negative_value},
      {"a unit of size 0", {1, 0, 1}, {3, 0, 2}, mle_unusable_sizes},
      {"every unit of size 1", {1, 0, 1, 1}, {1, 1, 1, 1}, mle_unusable_sizes},
  };
  // Every field gets a recognisable value of its own, so a field that was reset, overwritten or
  // swapped during a rejected fit fails its comparison. The -1 in the code is the one value that
  // must be replaced.
  BbdEstimates before;
  before.p = 0.25;
  before.theta = 0.5;
  before.se_p = 0.125;
  before.se_theta = 0.0625;
  before.bbd_log_likelihood = -3.5;
  before.mle_error_code = -1;
  before.moment_p = 0.75;
  before.moment_theta = 1.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WrittenFit run = written_fit(c.x, c.n, before);
    const BbdEstimates& e = run.estimates;
    EXPECT_EQ(e.mle_error_code, c.code);
    // The helper starts the count at 9, so 0 proves that the rejected fit wrote it.
    EXPECT_EQ(run.iterations, 0);
    // Exact comparison is right here, since the values must be untouched rather than recomputed.
    EXPECT_EQ(e.p, before.p);
    EXPECT_EQ(e.theta, before.theta);
    EXPECT_EQ(e.se_p, before.se_p);
    EXPECT_EQ(e.se_theta, before.se_theta);
    EXPECT_EQ(e.bbd_log_likelihood, before.bbd_log_likelihood);
    EXPECT_EQ(e.moment_p, before.moment_p);
    EXPECT_EQ(e.moment_theta, before.moment_theta);
    EXPECT_EQ(run.report, "");
  }
}

}  // namespace
}  // namespace quillmere
