#include "fittool/write/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmere::fittool {
namespace {

// Three overall rows, and data sets named by titles and files that JSON must escape, check as UTF-8 or
// take as they are, with a test for every pair of them.
Comparison awkward_comparison() {
  Comparison comparison;
  for (const char* hypothesis : {"common_p", "common_theta", "common_model"}) {
    ComparisonRow row;
    row.kind = "overall";
    row.hypothesis = hypothesis;
    row.data_sets = 9;
    row.df = 8;
    row.p_common = 0.125;
    row.lr_statistic = 12.5;
    row.p_value = 2.9392955864356213e-06;
    comparison.overall.push_back(row);
  }
  const char* const titles[] = {"plain title",     "with \"quotes\"", "back\\slash",  "tab\tand\nline",
                                "\x01 control",    "caf\xc3\xa9",     "bad \xff byte", "del \x7f",
                                ""};
  std::int64_t set = 1;
  for (const char* title : titles) comparison.data_sets.push_back({"fields, 2026.csv", set++, title});
  const std::size_t k = comparison.data_sets.size();
  for (std::size_t at = 0; at < k * (k - 1) / 2; ++at) {
    const double x = static_cast<double>(at + 1);
    comparison.pairs.push_back({1.0 / (x + 2.0), x * 1e-3, at == 4 ? not_available : 1.0 / (x + 1.0),
                                at == 4 ? not_available : 3.0 / (x + 1.0)});
  }
  comparison.left_out = {"other.csv, set 2 (x): status failed"};
  return comparison;
}

// The whole document around the comparisons, with no data set.
std::string document(const Comparison& comparison, const std::function<void(std::string&)>& spill) {
  std::string out;
  append_json_start(out, "1.3");
  AcrossDataSets across;
  across.comparison = &comparison;
  if (!spill) {
    append_json_end(out, across, false);
    return out;
  }
  std::string spilled;
  append_json_end(out, across, false, [&](std::string& buffer) {
    spill(buffer);
    spilled += buffer;
    buffer.clear();
  });
  return spilled + out;
}

TEST(json_writer, writes_the_comparisons_a_row_at_a_time_as_the_library_writes_them_whole) {
  const Comparison comparison = awkward_comparison();
  const std::string whole = document(comparison, {});
  // the library reads the document back and writes it again byte for byte (the line ends between
  // the array's elements aside, which are the writer's own)
  std::string without_line_ends = whole;
  std::erase(without_line_ends, '\n');
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(whole);
  EXPECT_EQ(parsed.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), without_line_ends);
  ASSERT_EQ(parsed.at("comparisons").size(), comparison.rows());
  EXPECT_EQ(parsed.at("comparisons")[3].at("title_a"), "plain title");
  EXPECT_EQ(parsed.at("comparisons")[4].at("title_b"), "back\\slash");
  EXPECT_EQ(parsed.at("comparisons")[10].at("title_b"), nullptr);  // an empty title is absent
  EXPECT_EQ(parsed.at("comparisons")[7].at("p_value"), nullptr);

  // handed on after each row, the pieces make the same bytes, and none holds more than a row
  std::size_t largest = 0;
  const std::string pieces = document(comparison, [&](std::string& buffer) { largest = std::max(largest, buffer.size()); });
  EXPECT_EQ(pieces, whole);
  EXPECT_LT(largest, 400u);
}

}  // namespace
}  // namespace quillmere::fittool
