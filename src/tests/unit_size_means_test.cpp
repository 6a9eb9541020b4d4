/*
 * Compares the whole text unit_size_means writes, padding and line endings included, with literal
 * expected lines. Every call gets plain sizes, an explicit unit count and a fresh CapturedReport.
 * Inputs that must be rejected have to leave both report and console empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit_size_means.h"

namespace quillmere {
namespace {

constexpr const char* heading = "           Means of observations per sampling unit: \r\n";

std::string means_report(const std::vector<std::int32_t>& sizes, std::int32_t unit_count) {
  CapturedReport out;
  unit_size_means(sizes, unit_count, out.writer);
  // Copies the text into a string of its own, since out is destroyed on return.
  return std::string(out.report_text());
}

TEST(unit_size_means, reports_arithmetic_geometric_and_harmonic_means) {
  struct Case {
    std::vector<std::int32_t> sizes;
    const char* means_line;
  };
  // For 10, 20, 40: 70 / 3 = 23.33, the cube root of 8000 is 20, and 3 / (0.1 + 0.05 + 0.025) =
  // 17.14.
  const Case cases[] = {
      {{10, 20, 40}, "               Arithmetic=  23.33, Geometric=  20.00, Harmonic=  17.14\r\n"},
      {{1, 100}, "               Arithmetic=  50.50, Geometric=  10.00, Harmonic=   1.98\r\n"},
      {{5, 5, 5, 5}, "               Arithmetic=   5.00, Geometric=   5.00, Harmonic=   5.00\r\n"},
      {{3}, "               Arithmetic=   3.00, Geometric=   3.00, Harmonic=   3.00\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.means_line);
    EXPECT_EQ(means_report(c.sizes, static_cast<std::int32_t>(c.sizes.size())), std::string(heading) + c.means_line);
  }
}

TEST(unit_size_means, reads_only_the_first_unit_count_sizes) {
  // The 0 and -5 lie past the count; if they were checked, the report would be empty.
  EXPECT_EQ(means_report({10, 20, 40, 0, -5}, 3),
            std::string(heading) + "               Arithmetic=  23.33, Geometric=  20.00, Harmonic=  17.14\r\n");
}

TEST(unit_size_means, writes_nothing_without_a_size_for_every_unit) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> sizes;
    std::int32_t unit_count;
  };
  // The sizes 10, 20, -3 catch a heading written before the last size is checked.
  const Case cases[] = {
      {"a zero size among the units", {10, 0, 20}, 3},
      {"a negative size as the last unit, after the others were summed", {10, 20, -3}, 3},
      {"no units", {10, 20}, 0},
      {"a negative unit count", {10, 20}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedReport out;
    unit_size_means(c.sizes, c.unit_count, out.writer);
    EXPECT_EQ(out.report_text(), "");
    EXPECT_EQ(out.console_text(), "");
  }
}

}  // namespace
}  // namespace quillmere
