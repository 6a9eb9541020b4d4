// The seven reference data sets against their full-inference values computed outside this project
// (scipy and R's VGAM, extraDistr; testdata/reference/README.md says how), to the agreement that
// README gives for a correct double-precision implementation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"

namespace quillmere::fittool {
namespace {

const std::filesystem::path reference_folder = std::filesystem::path(QUILLMERE_SOURCE_DIR) / "src" / "fittool" / "testdata" / "reference";

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

double real(const std::string& field) { return field == "NA" ? not_available : std::stod(field); }

std::vector<double> reals(const std::string& field) {
  std::vector<double> values;
  for (const std::string& v : split(field, ';')) values.push_back(real(v));
  return values;
}

// A reference CSV: a header naming n and x among its columns, then one row per unit.
DataSet read_units(const std::string& name) {
  std::ifstream in(reference_folder / (name + ".csv"));
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line, ',');
  std::size_t n_column = header.size();
  std::size_t x_column = header.size();
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == "n") n_column = i;
    if (header[i] == "x") x_column = i;
  }
  EXPECT_LT(n_column, header.size());
  EXPECT_LT(x_column, header.size());
  DataSet data;
  data.file = name + ".csv";
  data.set_number = 1;
  data.title = name;
  data.layout = "units";
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = split(line, ',');
    data.rows.push_back({std::stoi(fields.at(x_column)), std::stoi(fields.at(n_column)), 1});
  }
  return data;
}

std::vector<std::map<std::string, std::string>> reference_rows() {
  std::ifstream in(reference_folder / "reference.tsv");
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = split(line, '\t');
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = split(line, '\t');
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size(); ++i) row[names[i]] = fields.at(i);
    rows.push_back(row);
  }
  return rows;
}

// |actual - expected| <= tolerance * |expected|; exact for 0 and for NA (NaN both sides).
void expect_relative(const char* what, double actual, double expected, double tolerance) {
  SCOPED_TRACE(what);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0);
  } else {
    EXPECT_NEAR(actual, expected, tolerance * std::fabs(expected));
  }
}

void expect_absolute(const char* what, double actual, double expected, double tolerance) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(actual, expected, tolerance);
}

TEST(reference_data_sets, agree_with_the_outside_analysis) {
  const auto rows = reference_rows();
  ASSERT_EQ(rows.size(), 7U);
  for (const auto& row : rows) {
    const std::string name = row.at("name");
    SCOPED_TRACE(name);
    const DataSet data = read_units(name);
    const DataSetResult r = analyse(data, AnalysisOptions{});
    const auto at = [&](const char* column) { return real(row.at(column)); };

    EXPECT_EQ(r.units, std::stoll(row.at("N")));
    EXPECT_EQ(r.status, row.at("status") == "ok" ? FitStatus::converged : FitStatus::theta_at_zero);
    // The outside routes agree with each other to about 1e-9 in p and theta.
    expect_relative("p", r.p_ml, at("p"), 1e-8);
    expect_relative("theta", r.theta_ml, at("theta"), 1e-8);
    expect_absolute("loglik_bb", r.loglik_bb, at("loglik_bb"), 1e-8);
    // sum x / sum n, printed to 15 digits.
    expect_relative("p_binom", r.p_binomial, at("p_binom"), 1e-13);
    expect_absolute("loglik_binom", r.loglik_binomial, at("loglik_binom"), 1e-8);
    // Twice the difference of two log-likelihoods each good to 1e-8.
    expect_absolute("lr", r.lr_statistic, at("lr"), 2e-8);
    // d ln P / d LR is about -1/2 here, so 2e-8 in LR moves the p-value by about 1e-8 relative.
    expect_relative("lr_p_boundary", r.lr_p_value, at("lr_p_boundary"), 1e-6);
    expect_relative("se_p", r.se_p, at("se_p"), 1e-6);
    expect_relative("se_theta", r.se_theta, at("se_theta"), 1e-6);
    expect_relative("cov_p_theta", r.cov_p_theta, at("cov_p_theta"), 1e-6);
    expect_relative("ci_p_low", r.p_ci_low, at("ci_p_low"), 1e-6);
    expect_relative("ci_p_high", r.p_ci_high, at("ci_p_high"), 1e-6);
    expect_relative("ci_theta_low", r.theta_ci_low, at("ci_theta_low"), 1e-6);
    expect_relative("ci_theta_high", r.theta_ci_high, at("ci_theta_high"), 1e-6);

    const std::vector<double> observed = reals(row.at("observed"));
    const std::vector<double> expected_bb = reals(row.at("expected_bb"));
    const std::vector<double> expected_binomial = reals(row.at("expected_binom"));
    ASSERT_EQ(r.table.observed.size(), observed.size());
    ASSERT_EQ(r.table.expected_bb.size(), expected_bb.size());
    ASSERT_EQ(r.table.expected_binomial.size(), expected_binomial.size());
    for (std::size_t x = 0; x < observed.size(); ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(static_cast<double>(r.table.observed[x]), observed[x]);
      // Printed to 12 significant digits; summed pmfs agree to about 1e-12.
      expect_relative("expected_bb", r.table.expected_bb[x], expected_bb[x], 1e-8);
      expect_relative("expected_binom", r.table.expected_binomial[x], expected_binomial[x], 1e-8);
    }

    // Every value that exists for a fitted data set is there.
    for (const double v : {r.p_moment, r.theta_moment, r.rho_ml, r.aic_bb, r.aic_binomial, r.homogeneity_chisq,
                           r.homogeneity_p_value, r.dispersion_index, r.calpha_z, r.calpha_p_value,
                           r.gof_bb.statistic, r.gof_binomial.statistic}) {
      EXPECT_FALSE(std::isnan(v));
    }
    EXPECT_TRUE(r.gof_bb.df.has_value());
    EXPECT_EQ(std::isnan(r.gof_bb.p_value), *r.gof_bb.df <= 0);
    EXPECT_EQ(std::isnan(r.gof_binomial.p_value), *r.gof_binomial.df <= 0);
    EXPECT_EQ(r.aic_bb, 4.0 - 2.0 * r.loglik_bb);
    EXPECT_EQ(r.aic_binomial, 2.0 - 2.0 * r.loglik_binomial);
  }
}

}  // namespace
}  // namespace quillmere::fittool
