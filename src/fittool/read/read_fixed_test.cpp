/*
 * Checks the fixed-column reader in two ways. One test walks the examples directory and compares
 * what the reader hands over with what the classic report of the same case printed: titles,
 * numbers of units and the moment estimate of p. The other tests feed short texts through
 * read_text, which writes them to a temporary file and collects the data sets from the reader's
 * sink. Errors and warnings are compared as whole lists, so a changed word, an additional message
 * or another order fails a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "estimate/moments.h"
#include "fittool/model/unit_lists.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/read/read_test_files.h"

namespace quillmere::fittool {
namespace {

using Units = std::vector<std::int32_t>;
namespace fs = std::filesystem;

// QUILLMERE_SOURCE_DIR has to be defined as a string when this is compiled, since the examples are
// read from the source tree and not copied beside the test.
const fs::path examples_dir = fs::path(QUILLMERE_SOURCE_DIR) / "examples";

// Copies the options given, so a caller can set min_expected and still have the format forced to
// fixed. The bytes lie in a temporary file, but the name shown is data.dat, which is why the
// expected messages below begin with it.
ReadResult read_fixed(const std::string& text, const ReadOptions& base = {}) {
  ReadOptions options = base;
  options.format = InputFormat::fixed;
  return read_text(text, "data.dat", options);
}

// What the classic report says of one data set: its title, its number of units and, when the data set
// was estimated, the moment estimate of p as printed.
struct ReportedDataSet {
  // Without trailing blanks but with any leading ones, as the reader's titles are compared with it
  // exactly.
  std::string title;
  std::int64_t units = 0;
  // Kept as text, so that the printed digits are compared and no tolerance is needed. Empty means
  // that no estimate was printed, and the comparison is skipped.
  std::string moment_p;
};

// Each title line opens a new entry, and the lines that follow fill in the last entry opened. The
// order of the entries is thus that of the report, which the test relies on when it pairs entry k
// with data set k.
std::vector<ReportedDataSet> reported_data_sets(const fs::path& report) {
  std::ifstream in(report, std::ios::binary);
  std::vector<ReportedDataSet> sets;
  std::string line;
  while (std::getline(in, line)) {
    // The binary stream keeps the carriage return of a CRLF line. Left in place it would end the
    // title and shield the blanks before it from the trimming below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(" Title:  ")) {
      std::string title = line.substr(9);
      // For a title of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
      // whole title is erased.
      title.erase(title.find_last_not_of(' ') + 1);
      sets.push_back({title, 0, ""});
    } else if (const std::size_t at = line.find("Number of sampling units="); at != std::string::npos && !sets.empty()) {
      // The text searched for has 25 characters; stoll skips the blanks after it and stops at the
      // first character that is not a digit.
      sets.back().units = std::stoll(line.substr(at + 25));
    } else if (const std::size_t p = line.find("Moment estimates for BBD distribution:    p="); p != std::string::npos) {
      std::istringstream fields(line.substr(p + 45));
      // Extraction stops at the next blank, so what follows p on the line is left out.
      fields >> sets.back().moment_p;
    }
  }
  return sets;
}

// The data file of an example case: the one file that is not the case's own.
fs::path data_file_of(const fs::path& case_dir) {
  // Directory order is unspecified, so a case needs exactly one .dat file for the choice to be
  // definite.
  for (const auto& entry : fs::directory_iterator(case_dir))
    if (entry.path().extension() == ".dat") return entry.path();
  // The empty path tells the caller to skip the case.
  return {};
}

// The moment estimate of p by the shared estimator, as the classic report prints it: four decimals,
// no leading zero. It weighs every unit by its size and place, so it checks the units read one by one.
std::string printed_moment_p(const DataSet& data) {
  const std::vector<std::int32_t> x = unit_x(data), n = unit_n(data);
  // One slot per unit for the estimator to work in; their contents are not looked at here.
  std::vector<double> weights(x.size());
  std::vector<double> proportions(x.size());
  double p = 0.0;
  double theta = 0.0;
  estimate_moments(static_cast<std::int32_t>(x.size()), x, n, weights, proportions, 1.0e6, p, theta);
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", p);
  std::string shown = text;
  // 0.1234 becomes .1234, while 1.0000 stays as it is.
  if (shown.starts_with("0.")) shown.erase(0, 1);
  return shown;
}

// Files whose data the classic program reads but the data tool does not analyse, with the reason.
const std::vector<std::pair<std::string, std::vector<std::string>>> rejected_examples = {
    {"bad_numeric_field", {"data.dat:8:1: x \"1.\" is not an integer (an integer field of 3 columns)"}},
    {"file_ends_in_data_set",
     {"data.dat:6: the file ends where observation record 4 of 5 was expected (a record for each unit that the "
      "header on line 2 announces)"}},
    {"console_output_closed", {"data.dat:8:1: x \"1.\" is not an integer (an integer field of 3 columns)"}},
    {"generation_no_units",
     {"data.dat:2:1: number of units \"0\" is below 1 (1 or more units to generate frequencies for)",
      "data.dat:4:1: number of units \"-99\" is below 1 (1 or more units to generate frequencies for)",
      "data.dat:6:1: number of units \"0\" is below 1 (1 or more units to generate frequencies for)",
      "data.dat:6:19: p \"1.5\" is not below 1 (a p above 0 and below 1 for generated frequencies)"}},
    {"generation_out_of_range",
     {"data.dat:2:19: p \"1.5\" is not below 1 (a p above 0 and below 1 for generated frequencies)",
      "data.dat:4:19: p \"1\" is not below 1 (a p above 0 and below 1 for generated frequencies)",
      "data.dat:8:25: theta \"-0.5\" is negative (a theta of 0 or more for generated frequencies)"}},
    {"rejected_data",
     {"data.dat:23:1: x \"6\" is above n \"4\" (a whole number from 0 to n)",
      "data.dat:35:4: n \"0\" is 0 (a unit size of 1 or more)",
      "data.dat:38:1: number of units \"0\" gives an empty data set (1 or more units)",
      "data.dat:40:1: number of units \"0\" gives an empty data set (1 or more units)"}},
};

// Cases without a report or a .dat file are passed over, not failed. A case listed in
// rejected_examples is held to its exact errors and not compared with its report, because the
// classic program went on where this reader objects.
TEST(read_fixed, data_sets_are_those_of_the_classic_report) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(examples_dir)) {
    if (!entry.is_directory()) continue;
    const fs::path report = entry.path() / "report.expected";
    const fs::path data_file = data_file_of(entry.path());
    if (!fs::exists(report) || data_file.empty()) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ReadOptions options;
    options.format = InputFormat::fixed;
    const ReadResult result = read_path(data_file.string(), "data.dat", options);
    bool rejected = false;
    // The search runs from the directory to the list, so an entry whose case directory does not
    // exist is not noticed here.
    for (const auto& [case_name, errors] : rejected_examples) {
      if (case_name != name) continue;
      rejected = true;
      EXPECT_EQ(result.summary.errors, errors);
    }
    if (rejected) continue;
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(result.summary.errors.empty()) << result.summary.errors.front();
    const std::vector<ReportedDataSet> reported = reported_data_sets(report);
    // An assertion and not an expectation, as the loop below indexes data_sets by the report's
    // count. A mismatch leaves the whole test, and the remaining cases go unchecked.
    ASSERT_EQ(result.data_sets.size(), reported.size());
    for (std::size_t k = 0; k < reported.size(); ++k) {
      SCOPED_TRACE(reported[k].title);
      const DataSet& data = result.data_sets[k];
      EXPECT_EQ(data.title, reported[k].title);
      EXPECT_EQ(data.set_number, static_cast<std::int64_t>(k + 1));
      // A generation data set has no rows, so its number of units comes from the header value.
      EXPECT_EQ(data.generation ? data.generated_units : data.units(), reported[k].units);
      if (!reported[k].moment_p.empty()) {
        EXPECT_EQ(printed_moment_p(data), reported[k].moment_p);
      }
      ++compared;
    }
  }
  // Guards against passing on nothing: with the examples missing or skipped, the loop would
  // compare no data set and report no failure. Data sets are counted, not cases.
  EXPECT_GT(compared, 60);
}

// The header selects the layout. 5 and 10 give five units of size 10, one x per record; a third
// field of 1 makes the records pairs of x and number of units; a unit size of 0 makes each record
// carry its own n; p and theta after the integers ask for generation. The final empty line ends
// the data without a warning, since nothing follows it.
TEST(read_fixed, three_layouts_and_generation_mode) {
  const ReadResult result = read_fixed(
      "Equal sizes example\n  5 10\n  0\n  2\n  1\n  5\n  0\n"
      "Pair layout example\n  3  4  1\n  0 12\n  1  5\n  2  3\n"
      "Varying, with commas and tabs\n  3  0\n 3,12\n\t1\t 4\n  0  1\n"
      "Generation example\n100  5  0  0  0  0   0.2   0.1\n"
      "\n");
  EXPECT_TRUE(result.summary.errors.empty());
  EXPECT_TRUE(result.summary.warnings.empty());
  ASSERT_EQ(result.data_sets.size(), 4u);
  const DataSet& equal = result.data_sets[0];
  EXPECT_EQ(equal.layout, "equal");
  EXPECT_EQ(unit_x(equal), (Units{0, 2, 1, 5, 0}));
  EXPECT_EQ(unit_n(equal), (Units{10, 10, 10, 10, 10}));
  const DataSet& pairs = result.data_sets[1];
  EXPECT_EQ(pairs.layout, "pairs");
  // Each pair is expanded to units: 12 with x 0, 5 with x 1 and 3 with x 2 make 20.
  EXPECT_EQ(unit_x(pairs), (Units{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(unit_n(pairs), Units(20, 4));
  const DataSet& varying = result.data_sets[2];
  EXPECT_EQ(varying.layout, "varying");
  EXPECT_EQ(unit_x(varying), (Units{3, 1, 0}));
  // A comma or tab ends a field before its three columns are used up, so " 3,12" gives 3 and 12.
  EXPECT_EQ(unit_n(varying), (Units{12, 4, 1}));
  const DataSet& generation = result.data_sets[3];
  EXPECT_EQ(generation.layout, "generation");
  EXPECT_TRUE(generation.generation);
  EXPECT_TRUE(generation.rows.empty());
  // Exact equality holds only if the reader rounds .2 to the same double as the compiler does.
  EXPECT_EQ(generation.given_p, 0.2);
  EXPECT_EQ(generation.given_theta, 0.1);
  EXPECT_EQ(generation.generated_units, 100);
  EXPECT_EQ(generation.generated_size, 5);
  EXPECT_EQ(generation.title, "Generation example");
  EXPECT_EQ(generation.set_number, 4);
}

// A frequency of 0 is valid and adds no units: 4 + 0 + 6 gives ten, none with x 1. In "  2999" the
// fields touch, and the column widths alone split them into 2 units of size 999.
TEST(read_fixed, pair_frequencies_of_0_and_sizes_beyond_the_classic_capacities) {
  const ReadResult result = read_fixed("Pairs\n  3  4  1\n  0  4\n  1  0\n  2  6\nLarge\n  2999\n999\n  0\n");
  EXPECT_TRUE(result.summary.errors.empty());
  ASSERT_EQ(result.data_sets.size(), 2u);
  EXPECT_EQ(unit_x(result.data_sets[0]), (Units{0, 0, 0, 0, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(unit_n(result.data_sets[1]), (Units{999, 999}));
  EXPECT_EQ(unit_x(result.data_sets[1]), (Units{999, 0}));
}

// Three leading blanks belong to the title; four would end the data. Trailing blanks are dropped,
// text past column 72 is cut, and a tab does not count as a blank. The last data set also mixes in
// CRLF line ends and a final record without a newline.
TEST(read_fixed, title_rules) {
  const ReadResult result = read_fixed(
      "   Three blanks begin it   \n  1  2\n  1\n" + std::string(72, 'T') + "cut off\n  1  2\n  1\r\n"
      "\tTab\r\n  1  2\r\n  1");
  EXPECT_TRUE(result.summary.errors.empty());
  ASSERT_EQ(result.data_sets.size(), 3u);
  EXPECT_EQ(result.data_sets[0].title, "   Three blanks begin it");
  EXPECT_EQ(result.data_sets[1].title, std::string(72, 'T'));
  EXPECT_EQ(result.data_sets[2].title, "\tTab");
}

TEST(read_fixed, the_data_end_at_a_title_of_four_blanks_and_lines_after_it_are_noted) {
  const ReadResult result = read_fixed("First\n  1  2\n  1\n    Blank first columns\n  1  2\n  1\n\n");
  EXPECT_TRUE(result.summary.errors.empty());
  ASSERT_EQ(result.data_sets.size(), 1u);
  EXPECT_EQ(result.summary.warnings,
            std::vector<std::string>{"data.dat:4: the data end at this line, a title that begins with four blanks; 2 "
                                     "lines after it that are not blank are not read (an empty line or a blank "
                                     "title only after the last data set)"});
}

TEST(read_fixed, minimum_expected_frequency_from_the_header_or_the_options) {
  struct Case {
    const char* field;
    double expected;
  };
  // The field takes effect from 1.0 up, that value included; blank, 0.5 and 0.3 leave the 3.0 of
  // the options.
  const Case cases[] = {{"", 3.0}, {"   0.5", 3.0}, {"     1", 1.0}, {"   2.5", 2.5}, {"   0.3", 3.0}, {"  2.75", 2.75}};
  ReadOptions options;
  options.min_expected = 3.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The 12 blanks stand for empty p and theta fields, so the field tested falls on columns 31 to
    // 36 in both headers. The second data set shows that the rule also holds in generation mode.
    const ReadResult result =
        read_fixed(std::string("T\n  1  2  0  0  0  0            ") + c.field + "\n  1\nG\n  1  2  0  0  0  0    .5    .5" +
                       c.field + "\n",
                   options);
    ASSERT_EQ(result.data_sets.size(), 2u);
    EXPECT_EQ(result.data_sets[0].min_expected, c.expected);
    EXPECT_EQ(result.data_sets[1].min_expected, c.expected);
  }
}

TEST(read_fixed, bad_input_names_file_line_column_and_value) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> errors;
    std::int64_t handed_over = 0;  // data sets complete before the first error
  };
  // The column reported is where the field starts, not its first visible character: in "  3 1."
  // the unit size field begins at column 4, though the 1 stands at 5. After a comma the next field
  // starts at once, so in "3,1x" it is column 3. Numbers out of range are shown as values, so -1e1
  // appears as -10.
  const Case cases[] = {
      {"header field not an integer", "T\n  3 1.\n", {"data.dat:2:4: unit size \"1.\" is not an integer (an integer field of 3 columns)"}},
      {"column after a comma", "T\n3,1x\n", {"data.dat:2:3: unit size \"1x\" is not an integer (an integer field of 3 columns)"}},
      {"real field", "T\n  1  2  0  0  0  0   .2.\n",
       {"data.dat:2:19: p \".2.\" is not a number (a number field of 6 columns)"}},
      {"real too large", "T\n  1  2  0  0  0  0 1e999\n",
       {"data.dat:2:19: p \"1e999\" is too large (a number field of 6 columns)"}},
      {"x negative", "T\n  2  5\n -1\n  2\n", {"data.dat:3:1: x \"-1\" is negative (a whole number from 0 to n)"}},
      {"x above n", "T\n  1  5\n  6\n", {"data.dat:3:1: x \"6\" is above n \"5\" (a whole number from 0 to n)"}},
      {"varying n of 0", "T\n  1  0\n  0  0\n", {"data.dat:3:4: n \"0\" is 0 (a unit size of 1 or more)"}},
      {"varying n negative", "T\n  1 -1\n  0 -3\n", {"data.dat:3:4: n \"-3\" is negative (a unit size of 1 or more)"}},
      {"no units", "T\n  0  5\nU\n -2  0\n",
       {"data.dat:2:1: number of units \"0\" gives an empty data set (1 or more units)",
        "data.dat:4:1: number of units \"-2\" gives an empty data set (1 or more units)"}},
      {"pair x above the unit size", "T\n  1  4  1\n  5  2\n",
       {"data.dat:3:1: x \"5\" is above the unit size \"4\" (a whole number from 0 to the unit size)"}},
      {"pair frequency negative", "T\n  2  4  1\n  1  2\n  2 -2\n",
       {"data.dat:4:4: number of units \"-2\" is negative (0 or more units with this x)"}},
      {"pair frequencies of 0", "T\n  2  4  1\n  1  0\n  2  0\n",
       {"data.dat:2: the pair records' numbers of units sum to 0, an empty data set (1 or more units)"}},
      {"pair unit size of 0", "T\n  1  0  1\n  0  3\n",
       {"data.dat:2:4: unit size \"0\" does not suit the pair layout (a unit size of 1 or more for all units of the "
        "pairs)"}},
      {"no pair records", "T\n  0  4  1\n",
       {"data.dat:2:1: number of units \"0\" gives no pair records and no units (1 or more pair records)"}},
      {"file ends at the header", "T\n  1  2\n  1\nU\n",
       {"data.dat:5: the file ends where a header record was expected (a header record after the title on line 4)"},
       1},
      {"file ends in the pairs", "T\n  3  4  1\n  1  2\n",
       {"data.dat:4: the file ends where pair record 2 of 3 was expected (a record for each pair that the header on "
        "line 2 announces)"}},
      {"generation units", "G\n  0  4  0  0  0  0    .2    .1\n",
       {"data.dat:2:1: number of units \"0\" is below 1 (1 or more units to generate frequencies for)"}},
      {"generation p", "G\n  9  4  0  0  0  0     2    .1\n",
       {"data.dat:2:19: p \"2\" is not below 1 (a p above 0 and below 1 for generated frequencies)"}},
      {"generation theta", "G\n  9  4  0  0  0  0    .2  -1e1\n",
       {"data.dat:2:25: theta \"-10\" is negative (a theta of 0 or more for generated frequencies)"}},
      // the observations after a bad field are still read, as the next data set starts after them
      {"errors go on to the next data set", "T\n  2  5\n  x\n  9\nU\n  1  5\n  7\n",
       {"data.dat:3:1: x \"x\" is not an integer (an integer field of 3 columns)",
        "data.dat:4:1: x \"9\" is above n \"5\" (a whole number from 0 to n)",
        "data.dat:7:1: x \"7\" is above n \"5\" (a whole number from 0 to n)"}},
      {"empty file", "", {"data.dat: the file is empty (a header row naming columns x and n and a row per unit, or "
                          "classic data sets)"}},
      {"no data set", "\nT\n  1  2\n  1\n",
       {"data.dat: the file holds no data set (a title record, a header record and its observation records)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult result = read_fixed(c.text);
    EXPECT_EQ(result.summary.errors, c.errors);
    // The count covers complete data sets handed over, so a file that breaks off at its second
    // header still gives 1.
    EXPECT_EQ(result.summary.data_sets, c.handed_over);
    // Bad contents, even an empty file, are kept apart from a file that could not be opened or
    // read.
    EXPECT_FALSE(result.summary.unreadable);
  }
}

}  // namespace
}  // namespace quillmere::fittool
