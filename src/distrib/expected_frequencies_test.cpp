// What the beta-binomial and the binomial tables of expected frequencies share: the limits of a
// certain p, and nothing written for a negative unit size. One table of cases for both routines.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>

#include "distrib/bbd_frequencies.h"
#include "distrib/binomial.h"

namespace quillmere {
namespace {

// Entries above n must survive a call; this value marks them.
constexpr double untouched = -7.0;

std::array<double, 200> table_of_untouched() {
  std::array<double, 200> table{};
  table.fill(untouched);
  return table;
}

using FillTable = void (*)(double p, std::int32_t unit_size, std::int32_t unit_count, std::span<double> table);

void beta_binomial(double p, std::int32_t unit_size, std::int32_t unit_count, std::span<double> table) {
  bbd_expected_frequencies(p, 0.2, unit_size, unit_count, table);
}

void binomial(double p, std::int32_t unit_size, std::int32_t unit_count, std::span<double> table) {
  binomial_expected_frequencies(p, unit_size, unit_count, table);
}

TEST(expected_frequencies, certain_p_puts_every_unit_in_one_class) {
  struct Case {
    const char* what;
    FillTable fill;
    double p;
    std::int32_t unit_size, unit_count;
    std::size_t certain_x;
  };
  const Case cases[] = {
      {"beta-binomial, p = 0", beta_binomial, 0.0, 6, 50, 0}, {"beta-binomial, p = 1", beta_binomial, 1.0, 6, 50, 6},
      {"binomial, p = 0", binomial, 0.0, 4, 30, 0},           {"binomial, p = 1", binomial, 1.0, 4, 30, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<double, 200> table = table_of_untouched();
    c.fill(c.p, c.unit_size, c.unit_count, table);
    for (std::size_t x = 0; x <= static_cast<std::size_t>(c.unit_size); ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(table[x], x == c.certain_x ? static_cast<double>(c.unit_count) : 0.0);
    }
    EXPECT_EQ(table[static_cast<std::size_t>(c.unit_size) + 1], untouched);
  }
}

TEST(expected_frequencies, negative_unit_size_writes_nothing) {
  struct Case {
    const char* what;
    FillTable fill;
    double p;
    std::int32_t unit_size;
  };
  const Case cases[] = {
      {"beta-binomial", beta_binomial, 0.3, -1}, {"beta-binomial, p = 0", beta_binomial, 0.0, -1},
      {"binomial", binomial, 0.3, -2},           {"binomial, p = 0", binomial, 0.0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<double, 200> table = table_of_untouched();
    c.fill(c.p, c.unit_size, 37, table);
    EXPECT_EQ(table, table_of_untouched());
  }
}

}  // namespace
}  // namespace quillmere
