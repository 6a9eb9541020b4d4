/*
 * Checks the CSV text from three sides: exact strings for quoting, headers and frequency rows, a
 * round trip through the separate reader in csv_records.h, and a comparison of spilled output with
 * output written whole. Results are filled in by hand, with no fit run, so a field a test leaves
 * unset shows how a missing value is written.
 */
#include "fittool/write/csv_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fittool/write/csv_records.h"

namespace quillmere::fittool {
namespace {

TEST(csv_writer, quotes_text_by_rfc_4180) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The plain and empty texts must come out unquoted; each of the others holds at least one
  // character that forces quotes. The last case is the shortest that needs doubling: one quote
  // becomes four, an opening one, the doubled pair and a closing one.
  const Case cases[] = {
      {"Dogwood 1990", "Dogwood 1990"},
      {"", ""},
      {"North field, 2019", "\"North field, 2019\""},
      {"Huggins \"89\"", "\"Huggins \"\"89\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"a;b", "\"a;b\""},
      {"a\tb", "\"a\tb\""},
      {"\"", "\"\"\"\""},
  };
  for (const Case& c : cases) {
    // Names the failing text in the report, since all cases share one assertion.
    SCOPED_TRACE(c.text);
    std::string out;
    append_csv_text(out, c.text);
    EXPECT_EQ(out, c.expected);
  }
}

// The header is the data dictionary's contract with users' scripts: a released name stays.
TEST(csv_writer, the_header_is_the_data_dictionary) {
  std::string header;
  append_results_header(header, false);
  // Compares the whole line, so a column renamed, moved, added or dropped fails here. The adjacent
  // literals join into one string, and their breaks mean nothing.
  EXPECT_EQ(header,
            "file,set,title,layout,units,observations,affected,n_min,n_max,n_mean,p_moment,theta_moment,p_ml,theta_ml,"
            "rho_ml,se_p,se_theta,cov_p_theta,ci_level,p_ci_low,p_ci_high,theta_ci_low,theta_ci_high,loglik_bb,"
            "p_binomial,loglik_binomial,aic_bb,aic_binomial,lr_statistic,lr_p_value,homogeneity_chisq,homogeneity_df,"
            "homogeneity_p_value,dispersion_index,calpha_z,calpha_p_value,var_observed,var_binomial,gof_bb_chisq,"
            "gof_bb_df,gof_bb_pooled_classes,"
            "gof_bb_p_value,gof_binomial_chisq,gof_binomial_df,gof_binomial_pooled_classes,gof_binomial_p_value,"
            "iterations,status,message\n");
  std::string with_bootstrap;
  append_results_header(with_bootstrap, true);
  // The bootstrap columns must come after all the others, so turning them on leaves existing
  // column positions alone. The substr drops the header's line end before the extra names are
  // joined on.
  EXPECT_EQ(with_bootstrap, header.substr(0, header.size() - 1) +
                                ",bootstrap_replicates,bootstrap_failures,lr_p_value_bootstrap,"
                                "gof_bb_p_value_bootstrap,gof_binomial_p_value_bootstrap\n");
}

// A row of awkward values reads back as one record, field for field, with NA where nothing exists.
TEST(csv_writer, a_row_reads_back_field_for_field) {
  DataSetResult result;
  // The file name has both a comma and quotes, and the title below a line end, so a quoting
  // mistake would split the row or shift its fields.
  result.file = "surveys, 2019/north \"A\".csv";
  result.set_number = 3;
  result.title = "line one\nline two";
  result.layout = "counts";
  result.units = 20;
  result.n_min = 10;
  // Zero is a real value and must read back as 0, not NA; the infinite upper end must read back as
  // Inf.
  result.theta_ci_low = 0.0;
  result.theta_ci_high = std::numeric_limits<double>::infinity();
  // In doubles this sum is not 0.3 but 0.30000000000000004, so writing fewer digits than a round
  // trip needs would show.
  result.p_ml = 0.1 + 0.2;
  result.status = FitStatus::theta_at_zero;
  result.message = "the binomial is the ML fit, theta = 0";
  std::string header;
  std::string row;
  append_results_header(header, false);
  append_results_row(row, result, false);
  bool ok = false;
  const auto rows = testing::csv_rows(header + row, ok);
  // Fatal checks, because rows[0] below must exist. The reader clears ok on a misplaced or open
  // quote, or when the row and the header differ in their number of fields.
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_EQ(r.at("file"), result.file);
  EXPECT_EQ(r.at("set"), "3");
  EXPECT_EQ(r.at("title"), result.title);
  EXPECT_EQ(r.at("units"), "20");
  EXPECT_EQ(r.at("n_min"), "10");
  // n_max, like theta_ml and iterations below, was never set above, so it has to come out as NA.
  EXPECT_EQ(r.at("n_max"), "NA");
  EXPECT_EQ(r.at("p_ml"), "0.30000000000000004");
  EXPECT_EQ(r.at("theta_ml"), "NA");
  EXPECT_EQ(r.at("theta_ci_low"), "0");
  EXPECT_EQ(r.at("theta_ci_high"), "Inf");
  EXPECT_EQ(r.at("iterations"), "NA");
  EXPECT_EQ(r.at("status"), "theta_at_zero");
  EXPECT_EQ(r.at("message"), result.message);
}

// Handed on after each row, the comparisons table is the same bytes as written whole.
TEST(csv_writer, writes_the_comparisons_the_same_handed_on_after_each_row) {
  Comparison comparison;
  ComparisonRow overall;
  overall.kind = "overall";
  overall.hypothesis = "common_p";
  overall.data_sets = 4;
  overall.lr_statistic = 3.5;
  comparison.overall.push_back(overall);
  // The size is read before the push, so the sets are numbered 1 to 4.
  for (const char* title : {"north", "south, by the road", "", "east \"A\""})
    comparison.data_sets.push_back({"fields.csv", static_cast<std::int64_t>(comparison.data_sets.size() + 1), title});
  // Four data sets make 4 * 3 / 2 = 6 pairs, stored without naming their sets: the position alone
  // tells which two a pair compares. The values differ from pair to pair, so a row matched to the
  // wrong pair would show.
  for (int at = 0; at < 6; ++at) comparison.pairs.push_back({0.1 * at, 0.5 * at, 1.0 / (at + 1), 1.0});
  std::string whole;
  append_comparison_csv(whole, comparison, true);
  std::string out, spilled;
  std::size_t calls = 0;
  // buffer is out itself, so clearing it leaves the writer an empty string to go on with.
  append_comparison_csv(out, comparison, true, [&](std::string& buffer) {
    ++calls;
    spilled += buffer;
    buffer.clear();
  });
  // Whatever was appended after the last call would still be in out, so it is joined on before
  // comparing.
  EXPECT_EQ(spilled + out, whole);
  // One call per row and none for the header alone.
  EXPECT_EQ(calls, comparison.rows());
  // The pair at position 1 compares sets 1 and 3, as the first set is held while the second
  // advances. Its third value is 1.0 / (1 + 1) = 0.5, and the empty title of set 3 is written as
  // NA. The leading line end ties the match to the start of a row.
  const std::size_t second_pair = whole.find("\npairwise,common_p,2,fields.csv,1,north,fields.csv,3,NA,0.1,NA,0.5,1,0.5,1,");
  EXPECT_NE(second_pair, std::string::npos) << whole;
}

TEST(tables_writer, a_row_per_x_with_na_where_x_is_in_no_class) {
  DataSetResult result;
  result.file = "a,b.csv";
  result.set_number = 2;
  result.table.observed = {3, 0, 1};
  result.table.expected_bb = {2.5, 1.0, 0.5};
  result.table.expected_binomial = {2.0, 1.5, 0.5};
  // Class 0 means that x was in no class: the last 0 here becomes the NA in the row for x = 2,
  // while the binomial's class 2 there is kept.
  result.table.class_bb = {1, 1, 0};
  result.table.class_binomial = {1, 2, 2};
  std::string out;
  append_tables_header(out);
  append_tables_rows(out, result);
  EXPECT_EQ(out,
            "file,set,x,observed,expected_bb,expected_binomial,class_bb,class_binomial\n"
            "\"a,b.csv\",2,0,3,2.5,2,1,1\n"
            "\"a,b.csv\",2,1,0,1,1.5,1,2\n"
            "\"a,b.csv\",2,2,1,0.5,0.5,NA,2\n");

  // a generated data set has expected frequencies only
  DataSetResult generated;
  generated.file = "g.dat";
  generated.set_number = 1;
  generated.table.expected_bb = {0.25, 0.75};
  generated.table.expected_binomial = {0.5, 0.5};
  generated.table.class_bb = {0, 0};
  generated.table.class_binomial = {0, 0};
  std::string rows;
  append_tables_rows(rows, generated);
  // Two expected values give two rows although observed is empty. No header is appended here, so
  // the text starts at the first row.
  EXPECT_EQ(rows, "g.dat,1,0,NA,0.25,0.5,NA,NA\ng.dat,1,1,NA,0.75,0.5,NA,NA\n");
}

}  // namespace
}  // namespace quillmere::fittool
