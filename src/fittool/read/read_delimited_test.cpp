/*
 * Hands delimited texts, held as strings, to the reader and compares the data sets, error texts
 * and summary that come back. Texts go through read_text, either with default or adapted options,
 * or through the small helper below, which fixes the format so that detecting it plays no part.
 * Error texts are compared word for word, with file name, line and field, so a change of wording
 * in the reader has to be made here too. Larger inputs are generated by formula, and the same
 * formulas give the expected rows. Where several readings follow one another in a test, later ones
 * reuse the options object, and one takes the row counts reported by an earlier one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fittool/model/unit_lists.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/read/read_test_files.h"

namespace quillmere::fittool {
namespace {

using Units = std::vector<std::int32_t>;

// The format is set here rather than detected, so a missing column is reported without the hint
// about --format fixed that the detected case further down expects. The default name gives the
// title "survey" to a file without a set column.
ReadResult read_delimited(const std::string& text, const std::string& name = "survey.csv") {
  ReadOptions options;
  options.format = InputFormat::delimited;
  return read_text(text, name, options);
}

// The whole list of errors is compared, so an extra message, a lacking one or another order fails
// a case. With both columns missing, for instance, x has to be reported before n.
TEST(read_delimited, bad_input_names_file_line_field_and_value) {
  struct Case {
    const char* name;
    std::string text;
    // Expected messages in the order reported; an empty list means the text has to be read without
    // error, as with x and n both at 2147483647.
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"missing column", "plot,size,x\n1,10,2\n",
       {"survey.csv:1: no column named n in the header row (columns named x and n in any case; the header row "
        "names \"plot\", \"size\", \"x\")"}},
      {"both missing", "a;b\n",
       {"survey.csv:1: no column named x in the header row (columns named x and n in any case; the header row names "
        "\"a\", \"b\")",
        "survey.csv:1: no column named n in the header row (columns named x and n in any case; the header row names "
        "\"a\", \"b\")"}},
      {"repeated column", "x,n,X\n1,2,3\n",
       {"survey.csv:1: field 3: column \"X\" repeats column x (each of x, n, count and set at most once)"}},
      {"not an integer", "unit,n,x\n1,10,2.5\n",
       {"survey.csv:2: field 3 (x): x \"2.5\" is not an integer (a whole number from 0 to n)"}},
      {"a word", "unit,n,x\n1,ten,2\n",
       {"survey.csv:2: field 2 (n): n \"ten\" is not an integer (a unit size, a whole number from 1 to 2147483647)"}},
      {"negative", "unit,n,x\n1,10,-1\n", {"survey.csv:2: field 3 (x): x \"-1\" is negative (a whole number from 0 to n)"}},
      {"empty", "unit,n,x\n1,10,\n", {"survey.csv:2: field 3 (x): x is empty (a whole number from 0 to n)"}},
      {"x above n", "unit,n,x\n1,10,11\n",
       {"survey.csv:2: field 3 (x): x \"11\" is above n \"10\" (a whole number from 0 to n)"}},
      {"n of 0", "unit,n,x\n1,0,0\n",
       {"survey.csv:2: field 2 (n): n \"0\" is 0 (a unit size, a whole number from 1 to 2147483647)"}},
      {"beyond the integer range", "x,n\n1,2147483648\n",
       {"survey.csv:2: field 2 (n): n \"2147483648\" is beyond the integer range (a unit size, a whole number from 1 to "
        "2147483647)"}},
      {"largest integer", "x,n\n2147483647,2147483647\n", {}},
      {"count of 0", "x,n,count\n1,10,0\n",
       {"survey.csv:2: field 3 (count): count \"0\" is below 1 (a number of units, a whole number from 1 to 2147483647)"}},
      {"negative count", "x,n,count\n1,10,-4\n",
       {"survey.csv:2: field 3 (count): count \"-4\" is negative (a number of units, a whole number from 1 to 2147483647)"}},
      {"missing value", "unit,n,x\n1,10\n",
       {"survey.csv:2: no value for column x: the row has 2 fields (a value in field 3 as the header row places "
        "column x)"}},
      {"value beyond the header", "x,n\n1,10,5\n",
       {"survey.csv:2: field 3: value \"5\" beyond the header row's 2 columns (a value for each column of the header row and "
        "no more)"}},
      {"header only", "x,n\r\n\r\n", {"survey.csv:1: no data rows after the header row (a row for each unit, or for "
                                      "each x and n with a count)"}},
      {"no header", "\n , \n", {"survey.csv: the file holds no header row (a header row naming columns x and n, then "
                                "the data rows)"}},
      {"units beyond int32", "x,n,count\n1,2,2147483647\n1,2,1\n",
       {"survey.csv:3: data set \"survey\" reaches more than 2147483647 units at this row (at most 2147483647 units "
        "in one data set)"}},
      {"quote not closed", "x,n\n1,\"10\n",
       {"survey.csv:2: field 2: a quoted value is not closed by the end of the file (a closing double quote)"}},
      {"text after a closing quote", "x,n\n\"1\"2,10\n",
       {"survey.csv:2: field 1: character \"2\" after a closing quote (the delimiter or the end of the line after a quoted "
        "value)"}},
      // fields are counted, not bytes or characters, and the byte-order mark is no part of the first
      {"columns of UTF-8 text", "\xEF\xBB\xBFset,x,n\n\xC3\x91u,1,x1\n",
       {"survey.csv:2: field 3 (n): n \"x1\" is not an integer (a unit size, a whole number from 1 to 2147483647)"}},
      {"control characters shown escaped", "x,n\n\"1\x01\n\",2\n",
       {"survey.csv:2: field 1 (x): x \"1\\x01\\x0A\" is not an integer (a whole number from 0 to n)"}},
      // a quoted line end moves the lines that follow
      {"line after a quoted line end", "x,note,n\n1,\"two\nlines\",2\n3,a,2\n",
       {"survey.csv:4: field 1 (x): x \"3\" is above n \"2\" (a whole number from 0 to n)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult result = read_delimited(c.text);
    EXPECT_EQ(result.summary.errors, c.errors);
    // Faulty content is an error in a file that could be read, which the summary keeps apart from
    // a file that is unreadable.
    EXPECT_FALSE(result.summary.unreadable);
    // No data set may come back because in these cases the error stands in the header or in the
    // first set, before that set is complete. A case with a complete set ahead of its error would
    // not fit here, as that set is still delivered; a later test covers it.
    if (!c.errors.empty()) {
      EXPECT_TRUE(result.data_sets.empty());
      EXPECT_EQ(result.summary.data_sets, 0);
    }
  }
}

// The format is left to detection here, and the message then ends with a hint at the other format.
// The first header lacks both x and n and gives two errors; the second has n and gives one.
TEST(read_delimited, a_missing_column_suggests_fixed_columns_when_the_format_was_detected) {
  const ReadResult result = read_text("plot,size,diseased\n1,10,2\n");
  ASSERT_EQ(result.summary.errors.size(), 2u);
  EXPECT_EQ(result.summary.errors[0],
            "survey.csv:1: no column named x in the header row (columns named x and n in any case; the header row "
            "names \"plot\", \"size\", \"diseased\"; for a fixed-column file, --format fixed)");
  // a header over a row that is not all integers is a header too, not a classic title
  const ReadResult labelled = read_text("plot,diseased,n\nP1,0,8\n", "missing.csv");
  ASSERT_EQ(labelled.summary.errors.size(), 1u);
  EXPECT_EQ(labelled.summary.errors[0],
            "missing.csv:1: no column named x in the header row (columns named x and n in any case; the header row "
            "names \"plot\", \"diseased\", \"n\"; for a fixed-column file, --format fixed)");
}

TEST(read_delimited, errors_beyond_the_limit_are_counted_on_a_last_line) {
  std::string text = "x,n\n";
  for (int i = 0; i < 35; ++i) text += "5,4\n";
  const ReadResult result = read_delimited(text);
  ASSERT_EQ(result.summary.errors.size(), error_limit + 1);
  EXPECT_EQ(result.summary.errors[error_limit - 1], "survey.csv:21: field 1 (x): x \"5\" is above n \"4\" (a whole number from 0 to n)");
  EXPECT_EQ(result.summary.errors.back(), "survey.csv: ... and 15 more errors");
}

// Texts that differ only in form have to give identical units, so one set of expectations serves
// them all. A new case must hold the same three units in the same order.
TEST(read_delimited, spreadsheet_exports_read_as_they_are) {
  struct Case {
    const char* name;
    std::string text;
  };
  // every export holds the same three units: (1 of 10), (0 of 10), (4 of 12)
  const Case cases[] = {
      {"plain", "unit,n,x\n1,10,1\n2,10,0\n3,12,4\n"},
      {"no final line end", "unit,n,x\n1,10,1\n2,10,0\n3,12,4"},
      {"byte-order mark, CR LF, blank trailing lines", "\xEF\xBB\xBFunit,n,x\r\n1,10,1\r\n2,10,0\r\n3,12,4\r\n\r\n\r\n"},
      {"separators only after the data", "unit,n,x,note\n1,10,1,\n2,10,0,\n3,12,4,\n,,,\n,,,\n"},
      {"quoted names and numbers", "\"unit\",\"n\",\"x\"\n\"1\",\"10\",\"1\"\n\"2\",\"10\",\"0\"\n\"3\",\"12\",\"4\"\n"},
      {"blanks around fields", "unit , N , X\n1, 10 , 1\n2,\t10,0 \n3, \"12\" ,4\n"},
      {"semicolons with decimal commas elsewhere", "Plot;n;x;weight\n1;10;1;\"2,5\"\n2;10;0;3,1\n3;12;4;1,0\n"},
      {"tabs", "unit\tn\tx\n1\t10\t1\n2\t10\t0\n3\t12\t4\n"},
      {"classic Mac line ends", "unit,n,x\r1,10,1\r2,10,0\r3,12,4\r"},
      {"whole numbers written as reals", "unit,n,x\n1,10.0,1\n2,10,0.\n3,+12,4.00\n"},
      {"quoted header with quotes inside", "\"unit \"\"id\"\"\",n,x\n1,10,1\n2,10,0\n3,12,4\n"},
      {"blank line in the middle", "unit,n,x\n1,10,1\n\n2,10,0\n   \n3,12,4\n"},
      {"other columns around", "date,x,site,n,comment\n2020-05-01,1,\"North, upper\",10,\"said \"\"ok\"\"\"\n"
                               "2020-05-01,0,South,10,\n2020-05-02,4,East,12,\"two\nlines\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult result = read_text(c.text, "field/trial 3.csv");
    // The streamed text is evaluated only when the check fails, that is, when there is at least
    // one error, so front() is not called on an empty list.
    EXPECT_TRUE(result.summary.errors.empty()) << result.summary.errors.front();
    // ASSERT leaves the test at once, which keeps the indexing below within range but also means
    // that the cases after a failing one are not run.
    ASSERT_EQ(result.data_sets.size(), 1u);
    const DataSet& data = result.data_sets[0];
    EXPECT_EQ(unit_x(data), (Units{1, 0, 4}));
    EXPECT_EQ(unit_n(data), (Units{10, 10, 12}));
    // The title loses the folder and the extension, while the file member checked next keeps the
    // name as it was given.
    EXPECT_EQ(data.title, "trial 3");
    EXPECT_EQ(data.file, "field/trial 3.csv");
    // Without a count column a row stands for one unit, hence "units"; the file with a Count
    // column in the next test gives "counts". The 5.0 below is what results when the options leave
    // min_expected alone.
    EXPECT_EQ(data.layout, "units");
    EXPECT_EQ(data.set_number, 1);
    EXPECT_EQ(data.min_expected, 5.0);
    EXPECT_FALSE(data.generation);
  }
}

TEST(read_delimited, the_rows_of_a_set_wherever_they_stand_form_a_data_set_and_counts_stand_for_units) {
  const std::string text =
      "Set;X;N;Count\n"
      "2019 north;0;5;3\n"
      "2019 north;2;5;1\n"
      "\"2019 south\";1;4;2\n"
      "2019 north;5;5;1\n"
      "2020;1;3;1\n";
  ReadOptions options;
  options.min_expected = 3.0;
  const ReadResult result = read_text(text, "-", options);
  EXPECT_TRUE(result.summary.errors.empty());
  EXPECT_TRUE(result.summary.warnings.empty());
  ASSERT_EQ(result.data_sets.size(), 3u);
  EXPECT_EQ(result.summary.data_sets, 3);
  const DataSet& first = result.data_sets[0];
  EXPECT_EQ(first.title, "2019 north");
  EXPECT_EQ(first.layout, "counts");
  // rows with their counts, never expanded into units
  ASSERT_EQ(first.rows.size(), 3u);
  EXPECT_EQ(first.rows[0].count, 3);
  // Units are the sum of the counts, 3 + 1 + 1 = 5, against three rows kept; unit_x and unit_n
  // below repeat a row's values as often as its count says.
  EXPECT_EQ(first.units(), 5);
  EXPECT_EQ(unit_x(first), (Units{0, 0, 0, 2, 5}));
  EXPECT_EQ(unit_n(first), (Units{5, 5, 5, 5, 5}));
  EXPECT_EQ(first.min_expected, 3.0);
  EXPECT_EQ(first.set_number, 1);
  EXPECT_EQ(result.data_sets[1].title, "2019 south");
  EXPECT_EQ(unit_x(result.data_sets[1]), (Units{1, 1}));
  EXPECT_EQ(result.data_sets[1].set_number, 2);
  EXPECT_EQ(result.data_sets[2].title, "2020");
  EXPECT_EQ(result.data_sets[2].set_number, 3);
  EXPECT_EQ(result.data_sets[2].file, "-");
}

// Column names are matched in any case, "PLANTS" finding "Plants", but a covariate carries the
// name as the options spell it: "variety", not "Variety".
TEST(read_delimited, columns_in_their_roles_and_the_columns_a_model_uses) {
  // a file sorted by plot rather than by field, with its own names for the roles
  const std::string text =
      "Field,Plot,Diseased,Plants,Variety,Hb\n"
      "north,1,3,10,B,4.5\n"
      "south,1,0,12,A,3\n"
      "north,2,1,10,A,4.5\n"
      "south,2,5,12,A,2.25\n";
  ReadOptions options;
  options.x_column = "diseased";
  options.n_column = "PLANTS";
  options.set_column = "field";
  options.covariates = {"variety", "hb"};
  const ReadResult result = read_text(text, "plots.csv", options);
  ASSERT_TRUE(result.summary.errors.empty()) << result.summary.errors.front();
  ASSERT_EQ(result.data_sets.size(), 2u);
  const DataSet& north = result.data_sets[0];
  EXPECT_EQ(north.title, "north");
  EXPECT_EQ(unit_x(north), (Units{3, 1}));
  EXPECT_EQ(north.lines, (std::vector<std::int64_t>{2, 4}));
  ASSERT_EQ(north.covariates.size(), 2u);
  EXPECT_EQ(north.covariates[0].name, "variety");
  EXPECT_EQ(north.covariates[0].values, (std::vector<std::string>{"B", "A"}));
  // A covariate keeps its distinct values once, in order of first appearance within its data set,
  // and an index into them for each row. North reads B then A, giving 0 and 1; its two rows with
  // 4.5 share a single entry.
  EXPECT_EQ(north.covariates[0].row_values, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(north.covariates[1].values, (std::vector<std::string>{"4.5"}));
  const DataSet& south = result.data_sets[1];
  EXPECT_EQ(unit_n(south), (Units{12, 12}));
  EXPECT_EQ(south.lines, (std::vector<std::int64_t>{3, 5}));
  // Values stay text as written, and south has a list of its own without north's 4.5.
  EXPECT_EQ(south.covariates[1].values, (std::vector<std::string>{"3", "2.25"}));

  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"a column a model uses is missing", "diseased,plants\n1,2\n",
       "plots.csv:1: no column named variety in the header row (a column for each name a model uses; the header row "
       "names \"diseased\", \"plants\")"},
      {"an empty cell", "diseased,plants,variety,hb\n1,2,A,1\n1,2,,1\n",
       "plots.csv:3: field 3 (variety): variety is empty (a value in every row, as variety is a column a model uses)"},
      {"an NA cell", "diseased,plants,variety,hb\n1,2,A,NA\n",
       "plots.csv:2: field 4 (hb): hb is NA (a value in every row, as hb is a column a model uses)"},
      {"the x column by its new name", "x,n,variety,hb\n1,2,A,1\n",
       "plots.csv:1: no column named diseased in the header row (columns named diseased and PLANTS in any case; the "
       "header row names \"x\", \"n\", \"variety\", \"hb\")"},
  };
  // Only the first error is compared, as a text may lack more than one thing: the first case has
  // neither variety nor hb. These texts also have no "field" column although set_column names one,
  // and the expected first error is still the one the case is about.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOptions bad = options;
    bad.format = InputFormat::delimited;
    const ReadResult r = read_text(c.text, "plots.csv", bad);
    ASSERT_FALSE(r.summary.errors.empty());
    EXPECT_EQ(r.summary.errors.front(), c.error);
  }
}

TEST(read_delimited, a_file_with_an_error_hands_over_nothing_after_it) {
  const ReadResult result = read_delimited("set,x,n\nA,1,2\nB,3,2\nC,1,2\n");
  EXPECT_EQ(result.summary.errors.size(), 1u);
  // A was complete before the error was found; the caller analyses no data set of such a file
  ASSERT_EQ(result.data_sets.size(), 1u);
  EXPECT_EQ(result.data_sets[0].title, "A");
  EXPECT_EQ(result.summary.data_sets, 1);
}

// Length matters by role: 100000 bytes in a column nobody asked for are passed over, the same
// bytes as a set name are an error, and a number of 5000 digits is reported as out of range with
// its text cut short, not as too long.
TEST(read_delimited, long_values_cost_no_more_than_the_field_limit) {
  const std::string long_name(100000, 'a');
  const ReadResult ignored = read_delimited("x,n,note\n1,2," + long_name + "\n");
  EXPECT_TRUE(ignored.summary.errors.empty());
  ASSERT_EQ(ignored.data_sets.size(), 1u);

  const ReadResult long_set = read_delimited("set,x,n\n" + long_name + ",1,2\n");
  ASSERT_EQ(long_set.summary.errors.size(), 1u);
  EXPECT_EQ(long_set.summary.errors[0],
            "survey.csv:2: field 1 (set): set value of more than 4096 bytes (a set name of at most 4096 bytes)");

  const ReadResult long_number = read_delimited("x,n\n1," + std::string(5000, '9') + "\n");
  ASSERT_EQ(long_number.summary.errors.size(), 1u);
  EXPECT_EQ(long_number.summary.errors[0],
            "survey.csv:2: field 2 (n): n \"9999999999999999999999999999999999999999...\" is beyond the integer range (a unit "
            "size, a whole number from 1 to 2147483647)");
}

// Rows in plain digits are read without copying their fields, any other row by the full reading: both
// give the same rows, lines and covariates, on rows across the edges of the blocks read and with sets
// interleaved.
TEST(read_delimited, plain_rows_and_rows_in_other_forms_read_the_same) {
  // Has to stay a multiple of 3: the expected set sizes are written as rows / 3 and the remainder,
  // here 10000 and 20000, which match the i % 3 split only then.
  constexpr int rows = 30000;  // about 500 KiB: rows stand across the 64 KiB blocks
  // x runs from 0 to 6 and n from 6 to 10, so x never exceeds n, and the count below is at least
  // 1. Changing one of these formulas alone can turn valid rows into errors.
  const auto x_of = [](int i) { return i % 7; };
  const auto n_of = [](int i) { return 6 + i % 5; };
  const auto count_of = [](int i) { return 1 + i % 3; };
  const auto set_of = [](int i) { return i % 3 == 0 ? std::string("North") : std::string("South field"); };
  const auto site_of = [](int i) { return "s" + std::to_string(i % 4); };
  // every eleventh row in another form: blanks, a quote, a fraction of zeros, a sign, CR LF
  const auto other_form = [&](int i) {
    // Called for multiples of 11 only. As 11 shares no factor with 5 or 3, the rows 0, 11, 22, 33
    // and 44 take the five forms in turn, and over the file both sets meet each form.
    switch (i % 5) {
      case 0: return set_of(i) + ", " + std::to_string(x_of(i)) + " ," + std::to_string(n_of(i)) + "," +
                     std::to_string(count_of(i)) + "," + site_of(i) + "\n";
      case 1: return "\"" + set_of(i) + "\"," + std::to_string(x_of(i)) + "," + std::to_string(n_of(i)) + ".0," +
                     std::to_string(count_of(i)) + "," + site_of(i) + "\n";
      case 2: return set_of(i) + ",+" + std::to_string(x_of(i)) + "," + std::to_string(n_of(i)) + "," +
                     std::to_string(count_of(i)) + "," + site_of(i) + "\r\n";
      case 3: return set_of(i) + "," + std::to_string(x_of(i)) + "," + std::to_string(n_of(i)) + "," +
                     std::to_string(count_of(i)) + ",\"" + site_of(i) + "\"\n";
      default: return set_of(i) + "," + std::to_string(x_of(i)) + "," + std::to_string(n_of(i)) + "," +
                      std::to_string(count_of(i)) + ", " + site_of(i) + " ,\n";
    }
  };
  // The note column is there for the last of the other forms, which ends in a further comma; the
  // remaining rows stop after site and leave note without a value.
  std::string plain = "set,x,n,count,site,note\n";
  std::string mixed = plain;
  for (int i = 0; i < rows; ++i) {
    const std::string row = set_of(i) + "," + std::to_string(x_of(i)) + "," + std::to_string(n_of(i)) + "," +
                            std::to_string(count_of(i)) + "," + site_of(i) + "\n";
    plain += row;
    mixed += i % 11 == 0 ? other_form(i) : row;
  }
  ReadOptions options;
  options.covariates = {"site"};
  options.unit_lines = true;
  // Both texts are compared with the same formulas rather than with each other, so a mistake
  // common to the two ways of reading is found as well.
  for (const std::string* text : {&plain, &mixed}) {
    SCOPED_TRACE(text == &plain ? "plain" : "mixed");
    const ReadResult result = read_text(*text, "survey.csv", options);
    ASSERT_TRUE(result.summary.errors.empty()) << result.summary.errors.front();
    ASSERT_EQ(result.data_sets.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
      const DataSet& data = result.data_sets[s];
      EXPECT_EQ(data.title, s == 0 ? "North" : "South field");
      EXPECT_EQ(data.layout, "counts");
      ASSERT_EQ(data.lines.size(), data.rows.size());
      ASSERT_EQ(data.covariates.size(), 1u);
      std::size_t k = 0;
      for (int i = 0; i < rows; ++i) {
        // Keeps only the rows of set s: North, the first set because row 0 belongs to it, has the
        // multiples of 3. k counts the rows kept and so follows the position within the data set.
        if ((i % 3 == 0) != (s == 0)) continue;
        ASSERT_LT(k, data.rows.size());
        EXPECT_EQ(data.rows[k].x, x_of(i));
        EXPECT_EQ(data.rows[k].n, n_of(i));
        EXPECT_EQ(data.rows[k].count, count_of(i));
        EXPECT_EQ(data.lines[k], i + 2);
        EXPECT_EQ(data.covariates[0].values[static_cast<std::size_t>(data.covariates[0].row_values[k])], site_of(i));
        ++k;
      }
      // Catches rows too many at the end, which the comparisons in the loop would not reach.
      EXPECT_EQ(k, data.rows.size());
    }
  }
  // a reading that only checks the file delivers the same data sets without their rows
  options.keep_rows = false;
  const ReadResult checked = read_text(mixed, "survey.csv", options);
  ASSERT_EQ(checked.data_sets.size(), 2u);
  EXPECT_EQ(checked.data_sets[1].title, "South field");
  EXPECT_EQ(checked.data_sets[1].set_number, 2);
  EXPECT_TRUE(checked.data_sets[1].rows.empty());
  // Rows are counted per set even when they are not kept, which is what lets this list serve as
  // set_rows for the next reading.
  EXPECT_EQ(checked.summary.set_rows, (std::vector<std::int64_t>{rows / 3, rows - rows / 3}));
  // and the reading after it makes room for them at once
  options.keep_rows = true;
  options.set_rows = checked.summary.set_rows;
  const ReadResult again = read_text(mixed, "survey.csv", options);
  ASSERT_EQ(again.data_sets.size(), 2u);
  EXPECT_EQ(again.data_sets[1].rows.size(), static_cast<std::size_t>(rows - rows / 3));
  // Equality, not just enough room: the counts are known beforehand, so the list is sized once to
  // 20000 and does not grow.
  EXPECT_EQ(again.data_sets[1].rows.capacity(), again.data_sets[1].rows.size());
  // a reading that keeps rows only up to a limit drops them all at the row beyond it, says so once,
  // and still counts every set's rows
  int dropped = 0;
  // The options are reused from the reading before, so its row counts are removed; the limit is to
  // be met without sizes known in advance.
  options.set_rows.clear();
  // 15000 lies below the 30000 rows of both sets together. As the sets alternate, neither is
  // complete when the limit is passed, so both come back empty.
  options.kept_rows_limit = rows / 2;
  options.on_rows_dropped = [&] { ++dropped; };
  const ReadResult limited = read_text(mixed, "survey.csv", options);
  EXPECT_EQ(dropped, 1);
  ASSERT_EQ(limited.data_sets.size(), 2u);
  EXPECT_TRUE(limited.data_sets[0].rows.empty());
  EXPECT_TRUE(limited.data_sets[1].rows.empty());
  EXPECT_TRUE(limited.data_sets[1].covariates[0].row_values.empty());
  EXPECT_EQ(limited.summary.set_rows, checked.summary.set_rows);
  EXPECT_TRUE(limited.summary.errors.empty());
  // within the limit nothing is dropped
  options.kept_rows_limit = rows;
  const ReadResult within = read_text(mixed, "survey.csv", options);
  // The callback is still set, so an unchanged 1 shows that it was not called again: a limit equal
  // to the total of 30000 rows is still within bounds.
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(within.data_sets[1].rows.size(), static_cast<std::size_t>(rows - rows / 3));
}

// Each data set read in one pass, with room made for as many rows as the one before had, holds its own
// rows and keeps no more room than they need: a small set after a large one gives the rest back (the
// check holds thousands of data sets, counted by their rows).
TEST(read_delimited, a_data_set_keeps_no_more_room_than_its_rows_need) {
  // The order matters: 3 after 2000 and 1 after 40 would show room left over from the set before,
  // 2000 after 3 and 700 after 1 need growth beyond it, and 2000 after 2000 fits as it is.
  const int sizes[] = {2000, 3, 2000, 2000, 40, 1, 700};
  std::string text = "set,x,n\n";
  for (int set = 0; set < static_cast<int>(std::size(sizes)); ++set)
    for (int row = 0; row < sizes[set]; ++row)
      text += "s" + std::to_string(set) + "," + std::to_string((row + set) % 9) + ",9\n";
  ReadOptions options;
  options.format = InputFormat::delimited;
  // Called when the rows of a set do not stand together. Here each set's rows are contiguous, so
  // any call is a failure.
  options.on_sets_apart = [] { ADD_FAILURE() << "the sets stand together"; };
  const ReadResult read = read_text(text, "survey.csv", options);
  ASSERT_TRUE(read.summary.errors.empty()) << read.summary.errors.front();
  ASSERT_EQ(read.data_sets.size(), std::size(sizes));
  for (std::size_t set = 0; set < std::size(sizes); ++set) {
    SCOPED_TRACE(set);
    const UnitRowList& rows = read.data_sets[set].rows;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(sizes[set]));
    // Allows a quarter more plus 16: 19 for the set of 3 rows, far below the 2000 of the set
    // before it, and 2500 + 16 for a large one. The constant leaves very small sets some slack.
    EXPECT_LE(rows.capacity(), rows.size() + rows.size() / 4 + 16);
    // The set number shifts the pattern, so set 0 starts with x 0 and set 1 with x 1; rows left
    // over from the neighbouring set would not match.
    for (std::size_t row = 0; row < rows.size(); ++row) EXPECT_EQ(rows[row].x, static_cast<int>((row + set) % 9));
  }
}

}  // namespace
}  // namespace quillmere::fittool
