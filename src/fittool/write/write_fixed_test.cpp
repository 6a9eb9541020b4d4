/*
 * Checks the classic-file writer by reading back what it wrote and by holding its text and its
 * refusals against exact strings. One path takes the example files through reader, writer and
 * reader again, then runs the classic program in process on both the source and the copy and
 * compares the two reports. A second path builds data sets by hand, to pin the column layout and
 * the message for each value that does not fit. The tests hand detected_as_fixed to the writer, so
 * titles are judged by the readers' own rule.
 */
#include "fittool/model/unit_lists.h"
#include "fittool/write/write_fixed.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_program.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/read/read_test_files.h"

namespace quillmere::fittool {
namespace {

using Units = std::vector<std::int32_t>;
namespace fs = std::filesystem;

const fs::path examples_dir = fs::path(QUILLMERE_SOURCE_DIR) / "examples";

// Gives the first .dat entry the directory iteration meets. That order is unspecified, so a case
// directory should hold one such file; with none the path is empty, which the caller takes as a
// reason to skip the directory.
fs::path data_file_of(const fs::path& case_dir) {
  for (const auto& entry : fs::directory_iterator(case_dir))
    if (entry.path().extension() == ".dat") return entry.path();
  return {};
}

// Binary mode keeps the carriage returns, which classic_report searches for. A file that cannot be
// opened gives an empty string, not a failure.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The classic program's report of a data file, run in process, without the line that names the file.
std::string classic_report(const std::string& data_path) {
  const fs::path report = fs::path(data_path).string() + ".report";
  // A report left by an earlier run must not be taken for the output of this one.
  fs::remove(report);
  std::array<int, 2> replies{};
  EXPECT_EQ(::pipe(replies.data()), 0);
  // Two empty lines are the replies to the console. They fit in the pipe's buffer, so writing them
  // before anything reads does not block, and closing the write end lets a further read see the
  // end of input instead of waiting.
  EXPECT_EQ(::write(replies[1], "\n\n", 2), 2);
  ::close(replies[1]);
  const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The arguments are views, so the report's path needs a named string that lives through the run;
  // a view of the temporary from string() would dangle.
  const std::string report_path = report.string();
  const std::array<std::string_view, 2> arguments{data_path, report_path};
  EXPECT_EQ(run_program(arguments, ConsoleStreams{replies[0], console, console}), 0);
  ::close(replies[0]);
  ::close(console);
  std::string text = read_whole(report);
  fs::remove(report);
  const std::string file_line_before = " Data are read from file: \r\n";
  if (const std::size_t at = text.find(file_line_before); at != std::string::npos) {
    const std::size_t start = at + file_line_before.size();
    // Removes the path and its line end: with start at 40 and the next line end at 60, 60 + 2 - 40
    // = 22 characters go. The copy and its source lie under different paths, so their reports
    // would otherwise never match.
    text.erase(start, text.find("\r\n", start) + 2 - start);
  }
  return text;
}

// The format is forced, so detection plays no part here, and the data is named data.dat whatever
// path is read.
ReadResult read_fixed_path(const std::string& path) {
  ReadOptions options;
  options.format = InputFormat::fixed;
  return read_path(path, "data.dat", options);
}

// Compares units through their x and n lists, not the rows or the layout name, so two data sets
// that group the same units differently still match. The reals are compared exactly, without a
// tolerance.
void expect_same_data(const DataSet& read_back, const DataSet& original) {
  EXPECT_EQ(read_back.title, original.title);
  EXPECT_EQ(unit_x(read_back), unit_x(original));
  EXPECT_EQ(unit_n(read_back), unit_n(original));
  EXPECT_EQ(read_back.min_expected, original.min_expected);
  EXPECT_EQ(read_back.generation, original.generation);
  EXPECT_EQ(read_back.given_p, original.given_p);
  EXPECT_EQ(read_back.given_theta, original.given_theta);
  EXPECT_EQ(read_back.generated_units, original.generated_units);
  EXPECT_EQ(read_back.generated_size, original.generated_size);
}

// Cases whose reports differ for a reason other than the data: settings of the header that the data
// tool does not use (iteration limits, thresholds, the table switch), and so does not write back.
bool has_classic_settings(const std::string& name) {
  return name == "fit_settings" || name == "varying_sizes" || name == "fit_endings" || name == "equal_proportions" ||
         name == "tobacco_viruses";
}

TEST(write_fixed, examples_round_trip_and_give_the_classic_report_of_their_source) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(examples_dir)) {
    if (!entry.is_directory()) continue;
    const fs::path data_file = data_file_of(entry.path());
    // Without a data file there is nothing to convert.
    if (data_file.empty() || !fs::exists(entry.path() / "report.expected")) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const ReadResult original = read_fixed_path(data_file.string());
    // Examples that do not read without errors give no sound original to compare with.
    // beyond_capacities reads, but holds data sets the writer refuses, which the last test covers.
    if (!original.summary.errors.empty() || name == "beyond_capacities") continue;

    std::ostringstream written;
    // All data sets of a file go into one stream, so the copy also shows that each written set
    // ends where the next one's title begins.
    for (const DataSet& data_set : original.data_sets) {
      std::string error;
      EXPECT_TRUE(write_fixed_file(written, data_set, detected_as_fixed, error)) << error;
      EXPECT_TRUE(error.empty());
    }
    const TemporaryFile copy(written.str());
    const ReadResult read_back = read_fixed_path(copy.path());
    EXPECT_TRUE(read_back.summary.errors.empty());
    // Stops the test on a mismatch, because the loop below indexes both lists with the same k.
    ASSERT_EQ(read_back.data_sets.size(), original.data_sets.size());
    for (std::size_t k = 0; k < original.data_sets.size(); ++k) {
      SCOPED_TRACE(original.data_sets[k].title);
      expect_same_data(read_back.data_sets[k], original.data_sets[k]);
    }
    // written again, the file is the same: nothing drifts from one conversion to the next
    std::ostringstream again;
    std::string error;
    // The result is not looked at: a refused data set writes nothing, so the comparison of the
    // texts would fail.
    for (const DataSet& data_set : read_back.data_sets) write_fixed_file(again, data_set, detected_as_fixed, error);
    EXPECT_EQ(again.str(), written.str());

    if (!has_classic_settings(name)) {
      EXPECT_EQ(classic_report(copy.path()), classic_report(data_file.string()));
    }
    ++files;
  }
  // Guards against passing with nothing tested, should the skips above leave out too many
  // examples.
  EXPECT_GE(files, 15);
}

TEST(write_fixed, layouts_and_header_fields) {
  struct Case {
    const char* name;
    DataSet data;
    const char* expected;
  };
  DataSet equal;
  equal.title = "Equal";
  equal.layout = "units";
  equal.rows = {{1, 10, 1}, {0, 10, 1}, {10, 10, 1}};
  DataSet varying = equal;
  varying.title = "Varying";
  // Sizes differ, so the header's size is 0 and each record carries x and n. The last record, "
  // 10199", is 10 and 199 in three columns each, with no blank between.
  varying.rows = {{1, 10, 1}, {0, 12, 1}, {10, 199, 1}};
  DataSet kept_varying = equal;
  kept_varying.title = "Kept varying";
  // All sizes are still 10 here; the layout name alone makes the writer give two fields per
  // record.
  kept_varying.layout = "varying";
  DataSet minimum = equal;
  minimum.title = "Minimum 3.3";
  // The six integer fields take 18 columns, and p and theta are left as 12 blanks, so 3.3 ends in
  // column 36, the last of the third real field.
  minimum.min_expected = 3.3;
  DataSet generation;
  generation.title = "Generation";
  generation.layout = "generation";
  generation.generation = true;
  generation.given_p = 0.25;
  // Takes all six columns, so it follows .25 directly in the expected header; the reader parts
  // them by width alone.
  generation.given_theta = 2.5e-5;
  generation.generated_units = 999;
  generation.generated_size = 199;
  DataSet generation_minimum = generation;
  generation_minimum.given_theta = 0.0;
  // Fits only without its leading zero: .12345 is six characters, 0.12345 would be seven.
  generation_minimum.given_p = 0.12345;
  // As a double this is about 2.70000005, yet 2.7 is enough, since the header's minimum is rounded
  // to single precision when read and so gives the same value back.
  generation_minimum.min_expected = static_cast<double>(2.7f);
  const Case cases[] = {
      {"equal sizes", equal, "Equal\n  3 10\n  1\n  0\n 10\n"},
      {"varying sizes", varying, "Varying\n  3  0\n  1 10\n  0 12\n 10199\n"},
      {"varying kept", kept_varying, "Kept varying\n  3  0\n  1 10\n  0 10\n 10 10\n"},
      {"minimum expected", minimum, "Minimum 3.3\n  3 10  0  0  0  0               3.3\n  1\n  0\n 10\n"},
      {"generation", generation, "Generation\n999199  0  0  0  0   .252.5e-5\n"},
      {"generation with minimum", generation_minimum, "Generation\n999199  0  0  0  0.12345     0   2.7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(write_fixed_file(out, c.data, detected_as_fixed, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(out.str(), c.expected);
    // No format is asked for, unlike in read_fixed_path.
    const ReadResult read_back = read_text(out.str(), "data.dat");
    ASSERT_EQ(read_back.data_sets.size(), 1u);
    DataSet expected = c.data;
    // The reader keeps the minimum in single precision, so 3.3 comes back as about 3.29999995 and
    // the expectation must be rounded the same way.
    expected.min_expected = static_cast<double>(static_cast<float>(c.data.min_expected));
    expect_same_data(read_back.data_sets[0], expected);
  }
}

TEST(write_fixed, what_does_not_fit_is_named_and_nothing_is_written) {
  // Fits a classic file as it stands, so in each case below the refusal comes from the one change
  // made to a copy of it.
  DataSet base;
  base.file = "survey.csv";
  base.set_number = 2;
  base.title = "Plot B";
  base.layout = "units";
  base.rows = {{1, 5, 1}, {2, 5, 1}};
  struct Case {
    const char* name;
    DataSet data;
    const char* error;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, auto change, const char* error) {
    DataSet data = base;
    change(data);
    cases.push_back({name, data, error});
  };
  add("units", [](DataSet& d) {
        d.rows.clear();
        for (int unit = 0; unit < 1000; ++unit) d.rows.push_back({1, 5, 1});
      },
      "survey.csv: data set 2 \"Plot B\": 1000 units do not fit a classic data file (at most 999 units in a data set)");
  add("unit size", [](DataSet& d) { d.rows = {{1, 5, 1}, {2, 243, 1}}; },
      "survey.csv: data set 2 \"Plot B\": unit 2 has size 243, which does not fit a classic data file (unit sizes "
      "from 1 to 199)");
  // One character more than the 72 of a title record.
  add("long title", [](DataSet& d) { d.title = std::string(73, 'a'); },
      "survey.csv: data set 2 \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\": the title of 73 characters does not "
      "fit a classic title record (at most 72 characters)");
  add("blank title", [](DataSet& d) { d.title = "    B"; },
      "survey.csv: data set 2 \"    B\": the title begins with four blanks, which ends a classic file's data (a title "
      "with text in its first four columns)");
  // Has no text in its first four columns either, so it gets the message of the blank title.
  add("empty title", [](DataSet& d) { d.title = ""; },
      "survey.csv: data set 2 \"\": the title begins with four blanks, which ends a classic file's data (a title with "
      "text in its first four columns)");
  // Written as it is, the title would become two records and B would be read as the header.
  add("title on two lines", [](DataSet& d) { d.title = "Plot\nB"; },
      "survey.csv: data set 2 \"Plot\\x0AB\": the title holds a line end (a title on one line)");
  add("title of a delimited header", [](DataSet& d) { d.title = "X;N"; },
      "survey.csv: data set 2 \"X;N\": the title reads as a header row of delimited text (a title that does not "
      "name columns x and n)");
  add("title of UTF-16 text", [](DataSet& d) { d.title = "\xFE\xFFPlot"; },
      // bytes that are no UTF-8 are shown by their values
      "survey.csv: data set 2 \"\\xFE\\xFFPlot\": the title begins as UTF-16 text does (a title that does not begin "
      "with the bytes FF FE or FE FF)");
  add("minimum below 1", [](DataSet& d) { d.min_expected = 0.5; },
      "survey.csv: data set 2 \"Plot B\": the minimum expected frequency \"0.500000\" is below 1, which a classic file "
      "takes as 5 (1 or more)");
  // Needs eight characters; rounding it to 1.2346 would fit but change the value, so it is
  // refused.
  add("minimum of too many digits", [](DataSet& d) { d.min_expected = 1.234567; },
      "survey.csv: data set 2 \"Plot B\": the minimum expected frequency does not fit a 6-column field of a classic "
      "header (a value that 6 characters give exactly)");
  // p and the unit size are valid here, so that only the count of 1000 can be at fault.
  add("generated units", [](DataSet& d) { d.generation = true; d.given_p = 0.5; d.generated_units = 1000; d.generated_size = 5; },
      "survey.csv: data set 2 \"Plot B\": 1000 units to generate do not fit a classic data file (1 to 999 units)");
  add("generation p", [](DataSet& d) { d.generation = true; d.given_p = 0.1234567; d.generated_units = 10; d.generated_size = 5; },
      "survey.csv: data set 2 \"Plot B\": p does not fit a 6-column field of a classic header (a p above 0 that 6 "
      "characters give exactly)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    std::string error;
    EXPECT_FALSE(write_fixed_file(out, c.data, detected_as_fixed, error));
    EXPECT_EQ(error, c.error);
    // A refusal must leave the stream untouched, with no title or header written before the fault
    // is found.
    EXPECT_EQ(out.str(), "");
  }
}

TEST(write_fixed, data_sets_beyond_the_classic_capacities_are_refused) {
  const ReadResult original = read_fixed_path((examples_dir / "beyond_capacities" / "data.dat").string());
  ASSERT_TRUE(original.summary.errors.empty());
  std::vector<std::string> errors;
  for (const DataSet& data_set : original.data_sets) {
    std::ostringstream out;
    std::string error;
    // Data set 2 is missing from the expected messages, so it has to be written; comparing the
    // whole list catches both a lost refusal and an extra one.
    if (!write_fixed_file(out, data_set, detected_as_fixed, error)) errors.push_back(error);
  }
  const std::vector<std::string> expected = {
      "data.dat: data set 1 \"Pair frequencies summing to 1100 units\": 1100 units do not fit a classic data file (at "
      "most 999 units in a data set)",
      "data.dat: data set 3 \"A common unit size of 200\": unit 1 has size 200, which does not fit a classic data file "
      "(unit sizes from 1 to 199)",
      "data.dat: data set 4 \"Varying sizes with 250 affected in one unit\": unit 2 has size 300, which does not fit a "
      "classic data file (unit sizes from 1 to 199)",
      "data.dat: data set 5 \"Generation mode with units of 250\": unit size 250 does not fit a classic data file "
      "(unit sizes from 1 to 199)",
  };
  EXPECT_EQ(errors, expected);
}

}  // namespace
}  // namespace quillmere::fittool
