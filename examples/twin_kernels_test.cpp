// The twin kernels agree. The classic program computes in single precision, with kernels of its own
// that keep its report byte for byte (src/stat_tests, src/distrib, the fit's own likelihood); the data
// tool computes the same statistics in double precision with its own (src/fittool/analysis). On every
// example of the classic program whose units have equal sizes (where both test the variances at the
// same p), each closed-form value the report prints (the tests of variances and the moment estimates)
// must be the tool's double rounded to the printed digits: within half a unit of the last printed
// digit, and a few single-precision roundings more (2e-6 relative, 1e-6 absolute). The maximum
// likelihood fits are not compared here: the classic fit stops once its single-precision steps are
// below its own tolerance (.4750 where the converged theta is 0.475085), so its last printed digit,
// and the expected frequencies at its estimates, may differ from the converged fit's; the tool's fits
// are tested against reference analyses instead (src/fittool/testdata/reference).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/read/read_data_sets.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using fittool::DataSet;
using fittool::DataSetResult;
using fittool::FitStatus;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  std::string text = out.str();
  std::erase(text, '\r');
  return text;
}

// A number as the report prints it and the unit of its last digit (".1601" gives 0.1601 and 1e-4).
struct Printed {
  double value = 0.0;
  double unit = 1.0;
};

bool printed(const std::string& text, Printed& out) {
  static const std::regex number(R"(-?\d*\.?\d+)");
  if (!std::regex_match(text, number)) return false;
  out.value = std::stod(text);
  const std::size_t point = text.find('.');
  out.unit = point == std::string::npos ? 1.0 : std::pow(10.0, -static_cast<double>(text.size() - point - 1));
  return true;
}

// The report's blocks, one per data set, each from its title line to the next.
std::vector<std::string> blocks_of(const std::string& report) {
  std::vector<std::string> blocks;
  std::size_t at = report.find(" Title:");
  while (at != std::string::npos) {
    const std::size_t next = report.find(" Title:", at + 1);
    blocks.push_back(report.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return blocks;
}

// Checks every value of a block that the tool also gives; returns how many were compared.
int compare_block(const std::string& block, const DataSetResult& tool) {
  int compared = 0;
  const auto expect = [&](const char* what, const std::string& text, double value) {
    Printed p;
    if (!printed(text, p) || !std::isfinite(value)) return;
    ++compared;
    EXPECT_LE(std::fabs(value - p.value), 0.5 * p.unit + 2e-6 * std::fabs(value) + 1e-6)
        << what << ": the report prints " << text << ", the tool computes " << value;
  };
  std::smatch m;
  if (std::regex_search(block, m, std::regex(R"(Chi Square=\s*(\S+), df=)"))) expect("homogeneity chi-square", m[1], tool.homogeneity_chisq);
  if (std::regex_search(block, m, std::regex(R"(Index of Dispersion \(D\) =\s*(\S+))"))) expect("index of dispersion", m[1], tool.dispersion_index);
  if (std::regex_search(block, m, std::regex(R"(C\(alpha\) test for BBD: Z=\s*(\S+),)"))) expect("C(alpha) z", m[1], tool.calpha_z);
  if (std::regex_search(block, m, std::regex(R"(Moment estimates for BBD distribution:\s+p=\s*(\S+)\s+Theta=\s*(\S+))"))) {
    expect("moment p", m[1], tool.p_moment);
    // the report shows a negative moment theta as 0; the tool keeps it
    if (tool.theta_moment > 0.0) expect("moment theta", m[2], tool.theta_moment);
  }
  return compared;
}

TEST(twin_kernels, the_tools_double_precision_values_round_to_the_reports_digits) {
  int compared = 0;
  int data_sets = 0;
  for (const auto& entry : fs::directory_iterator(QUILLMERE_EXAMPLES_DIR)) {
    const fs::path report = entry.path() / "report.expected";
    if (!fs::exists(report)) continue;
    fs::path data;
    for (const auto& file : fs::directory_iterator(entry.path()))
      if (file.path().extension() == ".dat") data = file.path();
    if (data.empty()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<DataSetResult> results;
    fittool::ReadOptions options;
    options.format = fittool::InputFormat::fixed;
    fittool::read_data_sets(data.string(), data.filename().string(), options, [&](DataSet&& set) {
      results.push_back(fittool::analyse(set, fittool::AnalysisOptions{}));
    });
    const std::vector<std::string> blocks = blocks_of(read_file(report));
    for (std::size_t k = 0; k < blocks.size() && k < results.size(); ++k) {
      std::smatch m;
      // equal sizes only, and the same data set on both sides (the classic program may stop early)
      if (!std::regex_search(blocks[k], m, std::regex(R"(Observations/sampling unit=\s*(-?\d+))")) || std::stoi(m[1]) <= 0)
        continue;
      if (blocks[k].find(results[k].title) == std::string::npos) continue;
      SCOPED_TRACE("data set " + std::to_string(k + 1) + " \"" + results[k].title + "\"");
      const int in_block = compare_block(blocks[k], results[k]);
      compared += in_block;
      if (in_block > 0) ++data_sets;
    }
  }
  // every equal-size example data set of the classic cases, not a few
  EXPECT_GE(data_sets, 35);
  EXPECT_GE(compared, 150);
}

// Dogwood 1990 as the report prints it, 642.68, 3.85 and 27.297, against the tool's 642.678...,
// 3.848... and 27.2966....
TEST(twin_kernels, dogwood_1990) {
  const fs::path data = fs::path(QUILLMERE_EXAMPLES_DIR) / "dogwood_anthracnose_1990" / "dogwood_anthracnose_1990.dat";
  std::vector<DataSetResult> results;
  fittool::read_data_sets(data.string(), "dogwood", fittool::ReadOptions{},
                          [&](DataSet&& set) { results.push_back(fittool::analyse(set, fittool::AnalysisOptions{})); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NEAR(results[0].homogeneity_chisq, 642.678, 0.0005);
  EXPECT_NEAR(results[0].dispersion_index, 3.848, 0.0005);
  EXPECT_NEAR(results[0].calpha_z, 27.2966, 0.00005);
}

}  // namespace
}  // namespace quillmere
