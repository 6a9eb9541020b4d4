/*
 * Runs chi_square_fit on small tables and compares the text it writes, since the function returns
 * nothing and its results reach the caller through the report. FitRun makes the whole call in its
 * constructor, so a test builds one and then reads either the complete report or its separate
 * records. The last two tests call the function directly, because they compare the arrays before
 * and after the call, or need the console text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/chi_square_fit.h"

namespace quillmere {
namespace {

// One call of the test on classes 0..n given as lists; keeps the report and the arrays it saw.
struct FitRun {
  std::array<double, 200> expected{};
  FrequencyTable table;
  std::string report;

  // Both lists start at class 0. The highest class comes from the length of the expected list, so
  // six values give a unit_size of 5.
  FitRun(std::initializer_list<double> expected_classes, std::initializer_list<std::int32_t> observed_classes,
         std::int32_t df_reduction, float min_expected) {
    std::size_t x = 0;
    for (const double e : expected_classes) expected[x++] = e;
    x = 0;
    for (const std::int32_t o : observed_classes) table.counts[x++] = o;
    const auto unit_size = static_cast<std::int32_t>(expected_classes.size()) - 1;
    CapturedReport out;
    chi_square_fit(expected, table, unit_size, df_reduction, min_expected, out.writer);
    // Copied into a string because out ends with the constructor.
    report = std::string(out.report_text());
  }

  // The report's records, without the line ends.
  std::vector<std::string> records() const {
    // Splits at each CR LF. A report that opens with a line end gives an empty first record, while
    // the final line end adds no empty record after it.
    std::vector<std::string> lines;
    std::string_view rest = report;
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      lines.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return lines;
  }
};

// Comes before the test's own lines, because chi_square_fit obtains the probability before it
// writes its result.
constexpr std::string_view no_degrees_of_freedom_message = "\r\n   DF less than or equal to 0, PROB set to 0\r\n\r\n";

TEST(chi_square_fit, worked_example_report_bytes) {
  // Class 5 (2.5) joins class 4, which then has E = 10 and O = 10; statistic 0.41005.
  struct Case {
    std::int32_t df_reduction;
    const char* expected_report;
  };
  // Five of the six classes stay counted, so df is 5 - 3 = 2 or 5 - 2 = 3. The reduction changes
  // only df and the probability, not the statistic or the pooling.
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
    const FitRun run({28.0, 27.0, 21.0, 14.0, 7.5, 2.5}, {30, 25, 20, 15, 7, 3}, c.df_reduction, 5.0f);
    EXPECT_EQ(run.report, c.expected_report);
  }
}

// In the first row 0.5 joins 2.0, and their 2.5 is still below 5 and joins 10.0. The statistic is
// then 4/50 + 6.25/37.5 + 0.25/12.5 = 0.267, with df 3 - 2 = 1.
TEST(chi_square_fit, pools_small_classes_into_their_neighbours) {
  struct Case {
    const char* what;
    std::initializer_list<double> expected;
    std::initializer_list<std::int32_t> observed;
    float min_expected;
    const char* chi_square_record;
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
    const FitRun run(c.expected, c.observed, 2, c.min_expected);
    const std::vector<std::string> records = run.records();
    ASSERT_GE(records.size(), 2u);
    // Counted from the end, because the row with df 0 has the message for missing degrees of
    // freedom ahead of these two records.
    EXPECT_EQ(records[records.size() - 2], c.chi_square_record);
    // Compares just the start of the record, which leaves the probability out.
    EXPECT_EQ(records.back().substr(0, std::string_view(c.pooled_record_start).size()), c.pooled_record_start);
  }
}

TEST(chi_square_fit, too_few_classes_report_the_message_and_probability_zero) {
  struct Case {
    const char* what;
    std::initializer_list<double> expected;
    std::initializer_list<std::int32_t> observed;
    std::int32_t df_reduction;
    const char* own_lines;
  };
  // In the first case class 0 ends with E = 5.0, which is not below the minimum, so it counts:
  // 16/5 = 3.2 and df 1 - 3 = -2. In the second it gathers only 3.0 and finds no counted class
  // above to join, so it is dropped; the statistic stays 0 and df is 0 - 2.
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
    const FitRun run(c.expected, c.observed, c.df_reduction, 5.0f);
    EXPECT_EQ(run.report, std::string(no_degrees_of_freedom_message) + c.own_lines);
  }
}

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
  // Class 40 has O = 0, so it contributes its whole E of 100000. The result depends on
  // chi_square_fit adding from the top class down: in ascending order the small contributions
  // would build up to about 0.12 first and would not be lost.
  const FitRun run(expected, observed, 2, 5.0f);
  const std::vector<std::string> records = run.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2], "      ChiSquare =  100000.000      df=   39");
}

TEST(chi_square_fit, leaves_the_callers_arrays_unchanged) {
  // Pooling runs both ways here, and class 6 lies above the tested classes 0..5.
  std::array<double, 200> expected{0.5, 2.0, 10.0, 37.5, 50.0, 1.0, 3.0};
  FrequencyTable table;
  const std::array<std::int32_t, 7> observed_classes{4, 4, 10, 37, 50, 2, 9};
  for (std::size_t x = 0; x < observed_classes.size(); ++x) table.counts[x] = observed_classes[x];
  const std::array<double, 200> expected_before = expected;
  const FrequencyTable table_before = table;

  CapturedReport first;
  // With unit_size 5, class 5 joins class 4 (E = 51), class 1 joins class 0, and their 2.5 then
  // joins class 2. Values written back to the inputs would show in the comparisons below.
  chi_square_fit(expected, table, 5, 2, 5.0f, first.writer);
  EXPECT_EQ(expected, expected_before);
  EXPECT_EQ(table.counts, table_before.counts);

  // A second test of the same data set sees the same table and reports the same.
  CapturedReport second;
  chi_square_fit(expected, table, 5, 2, 5.0f, second.writer);
  EXPECT_EQ(second.report_text(), first.report_text());
}

TEST(chi_square_fit, console_receives_the_same_records) {
  std::array<double, 200> expected{28.0, 27.0, 21.0, 14.0, 7.5, 2.5};
  FrequencyTable table;
  const std::array<std::int32_t, 6> observed_classes{30, 25, 20, 15, 7, 3};
  for (std::size_t x = 0; x < observed_classes.size(); ++x) table.counts[x] = observed_classes[x];
  CapturedReport out;
  // One call fills both the report and the console text, so the output can be read from the same
  // capture.
  chi_square_fit(expected, table, 5, 3, 5.0f, out.writer);
  // The console drops each record's first character (carriage control) and ends lines lazily.
  EXPECT_EQ(out.console_text(),
            "\n"
            "     ChiSquare =        .410      df=    2\n"
            "     Classes pooled for Chi-square =   1, (min Exp=  5.0), Prob.=  .815");
}

}  // namespace
}  // namespace quillmere
