/*
 * Checks that rows handed over as typed columns become data sets, and that the tables built from
 * their fits match the tool's CSV. Rows go through data_sets_from_rows, which gives an error text
 * or the data sets; the sets then go through fit_data_sets, and one run feeds both the CSV writers
 * and the table builders. The helpers turn a table back into CSV names and fields, so that each
 * comparison is between plain strings. The other tests stop after reading the rows: one pins the
 * exact wording and row number of the faults, one how repeated rows and their counts are stored.
 */
#include "fittool/api/api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fittool/write/csv_writer.h"
#include "fittool/write/number_format.h"

namespace quillmere::fittool {
namespace {

// Two data sets as a data frame gives them: a column of set numbers beside x and n.
struct Frame {
  // The three vectors are matched by position and must stay equally long: eight rows of set 0,
  // then eight of set 1. Each x is at most the n beside it, or reading the rows would fail before
  // any fit.
  std::vector<std::int32_t> x{0, 1, 2, 5, 0, 3, 1, 4, 2, 2, 7, 0, 1, 9, 3, 3};
  std::vector<double> n{5, 5, 6, 9, 4, 10, 3, 8, 5, 5, 10, 2, 3, 10, 6, 4};
  std::vector<std::int32_t> set{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};

  UnitRows rows() const {
    UnitRows rows;
    // A column is its name and three slots, for 32-bit integers, 64-bit integers and reals; the
    // unused slots stay empty. Here x fills the first and n the last, so the two arrive in
    // different types.
    rows.x = {"x", x, {}, {}};
    rows.n = {"n", {}, {}, n};
    rows.set_of_row = set;
    rows.titles = {"north", "south"};
    rows.file = "field.csv";
    return rows;
  }
};

// A row of a table as the CSV writer would write its values.
std::string csv_row(const Table& table, std::size_t row) {
  std::string out;
  // A flag rather than a test for an empty string, because the first field may itself be empty and
  // still needs a comma after it.
  bool first = true;
  for (const TableColumn& column : table.columns) {
    if (!first) out += ',';
    first = false;
    switch (column.kind) {
      case TableColumn::Kind::text:
        if (column.missing[row]) out += "NA";
        else append_csv_text(out, column.texts[row]);
        break;
      case TableColumn::Kind::integer:
        if (column.missing[row]) out += "NA";
        else append_integer(out, column.integers[row]);
        break;
      // Reals have no look at the missing flags: whatever append_real writes for the value is what
      // gets compared.
      case TableColumn::Kind::real: append_real(out, column.reals[row]); break;
    }
  }
  return out;
}

std::string csv_names(const Table& table) {
  std::string out;
  for (const TableColumn& column : table.columns) {
    // An empty string stands for "no name yet", which holds as long as the first column has a
    // name.
    if (!out.empty()) out += ',';
    out += column.name;
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each line ends at its '\n', so "a\nb\n" gives a and b, while text after the last '\n' is
  // dropped. The counts of lines in the test below rely on every row being ended.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The tables the bindings get are the tool's CSV field for field: the same names in the same order
// and the same values, with and without the bootstrap's columns.
TEST(api, tables_are_the_tools_csv_field_for_field) {
  const Frame frame;
  const DataSetsOrError read = data_sets_from_rows(frame.rows(), 5.0, 1);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.sets.size(), 2u);
  // No replicates leaves the bootstrap's columns out, 49 puts them in; both layouts must agree
  // with the CSV.
  for (const std::int64_t replicates : {0, 49}) {
    SCOPED_TRACE(replicates);
    FitOptions options;
    options.bootstrap = replicates;
    options.threads = 2;
    const FitRun run = fit_data_sets(read.sets, options, true);
    const bool bootstrap = replicates > 0;

    std::string csv;
    append_results_header(csv, bootstrap);
    for (const DataSetResult& result : run.results) append_results_row(csv, result, bootstrap);
    const Table results = results_table(run.results, bootstrap);
    std::vector<std::string> lines = lines_of(csv);
    // The header and one line for each of the two sets. This has to be an ASSERT, since the loop
    // below indexes lines up to 2.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(csv_names(results), lines[0]);
    for (std::size_t row = 0; row < 2; ++row) EXPECT_EQ(csv_row(results, row), lines[row + 1]);

    csv.clear();
    append_tables_header(csv);
    for (const DataSetResult& result : run.results) append_tables_rows(csv, result);
    const Table frequencies = frequency_table(run.results);
    lines = lines_of(csv);
    // The number of frequency rows is not fixed here, only that the table and the CSV have equally
    // many; checked first so that lines[row + 1] stays in range.
    ASSERT_EQ(frequencies.rows + 1, lines.size());
    EXPECT_EQ(csv_names(frequencies), lines[0]);
    for (std::size_t row = 0; row < frequencies.rows; ++row) EXPECT_EQ(csv_row(frequencies, row), lines[row + 1]);

    csv.clear();
    append_comparison_csv(csv, run.comparison, bootstrap);
    const Table comparisons = comparison_table(run.comparison, bootstrap);
    lines = lines_of(csv);
    ASSERT_EQ(comparisons.rows, 4u);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(csv_names(comparisons), lines[0]);
    for (std::size_t row = 0; row < comparisons.rows; ++row) EXPECT_EQ(csv_row(comparisons, row), lines[row + 1]);
  }
}

// The rows' faults, the first one found, named by argument and row in the caller's numbering.
TEST(api, faults_of_the_rows_name_the_argument_and_the_row) {
  // The lowest 32-bit integer is how R stores a missing integer; a missing real comes as a NaN.
  constexpr std::int32_t na = std::numeric_limits<std::int32_t>::min();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::int32_t> x;
    std::vector<double> n;
    std::vector<std::int64_t> counts;
    // The number the caller gives to the first row: a fault in the second row is "row 2" when this
    // is 1 and "row 1" when it is 0.
    std::int64_t first_row;
    const char* expected;
  };
  const Case cases[] = {
      {{1, 2}, {5, 5}, {}, 1, ""},
      {{1, 12}, {5, 10}, {}, 1, "x, row 2: 12 is above n (10)"},
      {{1, 2}, {5, 2.5}, {}, 0, "n, row 1: 2.5 is not a whole number"},
      {{1, na}, {5, 5}, {}, 1, "x, row 2: missing (NA)"},
      {{1, 2}, {nan, 5}, {}, 1, "n, row 1: missing (NA)"},
      {{-1, 2}, {5, 5}, {}, 1, "x, row 1: -1 is negative"},
      {{0, 0}, {5, 0}, {}, 0, "n, row 1: 0 is below 1 (a unit size is at least 1)"},
      {{0, 0}, {5, 3e9}, {}, 1, "n, row 2: 3000000000 is above 2147483647, the largest unit size"},
      {{0, 0}, {5, 1.0 / 0.0}, {}, 1, "n, row 2: inf is not a whole number"},
      {{1, 2}, {5, 5}, {3, 0}, 1, "counts, row 2: 0 is below 1 (a row's number of units)"},
      {{1, 2}, {5, 5}, {2147483647, 1}, 1,
       "counts, row 2: the data set reaches more than 2147483647 units at this row (at most 2147483647 in one "
       "data set)"},
      {{1, 2}, {5}, {}, 1, "x has 2 rows and n 1"},
  };
  // No set numbers are given, so the rows form a single data set. Most cases leave the counts
  // empty, which the first case shows to be accepted. In the case of the largest total, 2147483647
  // + 1 passes the limit by one at the second row, and that row is named.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    UnitRows rows;
    rows.x = {"x", c.x, {}, {}};
    rows.n = {"n", {}, {}, c.n};
    rows.counts = {"counts", {}, c.counts, {}};
    const DataSetsOrError read = data_sets_from_rows(rows, 5.0, c.first_row);
    EXPECT_EQ(read.error, c.expected);
    // Either an error or data sets, never both and never neither.
    EXPECT_EQ(read.sets.empty(), !read.error.empty());
  }
}

// Counts are kept as the rows' counts, never expanded; a set's rows keep their order.
TEST(api, rows_are_kept_as_rows) {
  const std::vector<std::int32_t> x{3, 1, 3};
  const std::vector<std::int64_t> n{10, 4, 10};
  // Counts may come as reals if they are whole, as n may come as 64-bit integers.
  const std::vector<double> counts{1e6, 2, 5};
  UnitRows rows;
  rows.x = {"x", x, {}, {}};
  rows.n = {"n", {}, n, {}};
  rows.counts = {"counts", {}, {}, counts};
  const DataSetsOrError read = data_sets_from_rows(rows, 5.0, 1);
  ASSERT_EQ(read.error, "");
  const DataSet& set = read.sets.at(0);
  // The first and third rows are both 3 of 10 and still stay apart, with counts 1000000 and 5;
  // merging them would leave two rows. The units are the sum of the counts, 1000000 + 2 + 5.
  ASSERT_EQ(set.rows.size(), 3u);
  EXPECT_EQ(set.rows[0].count, 1000000);
  EXPECT_EQ(set.rows[1].x, 1);
  EXPECT_EQ(set.units(), 1000007);
  EXPECT_EQ(set.layout, "counts");
}

}  // namespace
}  // namespace quillmere::fittool
