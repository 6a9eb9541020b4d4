/*
 * Builds a Comparison by hand, with no fitting, and checks what comparison_section and
 * pairs_on_page make of it on either side of the page's limit on pairs. comparison_of takes a
 * function from pair index to Holm p-value, and the second test calls that same function again to
 * work out for itself which pairs belong on the page. Rows are counted by searching the markup for
 * the opening tags of a row header.
 */
#include "fittool/figures/results_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace quillmere::fittool {
namespace {

// The overall rows, and k data sets whose pairs have the Holm p-values holm(at).
template <typename Holm>
Comparison comparison_of(std::size_t k, const Holm& holm) {
  Comparison comparison;
  for (const char* hypothesis : {"common_p", "common_theta", "common_model"}) {
    ComparisonRow row;
    row.kind = "overall";
    row.hypothesis = hypothesis;
    row.data_sets = static_cast<std::int64_t>(k);
    comparison.overall.push_back(row);
  }
  for (std::size_t i = 0; i < k; ++i)
    comparison.data_sets.push_back({"fields.csv", static_cast<std::int64_t>(i + 1), "field " + std::to_string(i + 1)});
  // k data sets have k (k - 1) / 2 unordered pairs: 990 for 45 sets, 1,770 for 60.
  for (std::size_t at = 0; at < k * (k - 1) / 2; ++at) {
    const double value = holm(at);
    comparison.pairs.push_back({0.2, 1.0, value, value});
  }
  return comparison;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(comparison_section, lists_every_pair_up_to_its_limit) {
  // 45 data sets: 990 pairs, every one a row
  const Comparison comparison = comparison_of(45, [](std::size_t at) { return 1.0 / static_cast<double>(at + 2); });
  const std::string body = comparison_section(comparison, false).body;
  EXPECT_EQ(count_of(body, "<tr><th scope=\"row\">"), 3u + 990u);
  EXPECT_EQ(body.find("Of the"), std::string::npos);
  EXPECT_NE(body.find("a common p: fields.csv, set 44 (field 44) and fields.csv, set 45 (field 45)"), std::string::npos);
}

TEST(comparison_section, beyond_its_limit_lists_the_pairs_of_smallest_holm_p_value) {
  // 60 data sets: 1,770 pairs with Holm p-values in a scrambled order, every seventh pair tied at
  // 0.04, every eleventh NA
  const auto holm = [](std::size_t at) {
    // Tested before the tie, so index 77, a multiple of both 7 and 11, is NA. In all 161 pairs are
    // NA and 1,609 have a value.
    if (at % 11 == 0) return not_available;
    if (at % 7 == 0) return 0.04;
    return static_cast<double>((at * 7919) % 1770) / 1770.0;
  };
  const Comparison comparison = comparison_of(60, holm);
  const std::vector<bool> shown = pairs_on_page(comparison);
  ASSERT_EQ(shown.size(), 1770u);
  std::size_t count = 0;
  double largest_shown = 0.0;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (!shown[at]) continue;
    ++count;
    // The pairs with a value outnumber the places on the page, so an NA pair shown would have
    // displaced one of them.
    ASSERT_FALSE(std::isnan(holm(at)));
    largest_shown = std::max(largest_shown, holm(at));
  }
  EXPECT_EQ(count, page_pairs_shown);
  // no pair left out is smaller, and among those equal to the largest shown the earlier are shown
  bool equal_left_out = false;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at]) {
      if (holm(at) == largest_shown) {
        EXPECT_FALSE(equal_left_out) << at;
      }
      continue;
    }
    // Comparisons with NaN are false, so the EXPECT_GE below would fail for an NA pair that is
    // rightly left out.
    if (std::isnan(holm(at))) continue;
    EXPECT_GE(holm(at), largest_shown) << at;
    if (holm(at) == largest_shown) equal_left_out = true;
  }

  std::size_t below = 0;
  // Counted over all pairs, shown or not; NaN < 0.05 is false, so NA pairs add nothing.
  for (std::size_t at = 0; at < shown.size(); ++at) below += holm(at) < 0.05 ? 1 : 0;
  const std::string body = comparison_section(comparison, true).body;
  EXPECT_EQ(count_of(body, "<tr><th scope=\"row\">"), 3u + page_pairs_shown);
  EXPECT_NE(body.find("Of the 1770 pairs, " + std::to_string(below) + " have a Holm p-value below 0.05; the 1000 with "
                      "the smallest are shown here"),
            std::string::npos)
      << body.substr(0, 600);
}

}  // namespace
}  // namespace quillmere::fittool
