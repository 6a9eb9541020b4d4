/*
 * Pins the number texts down in four ways: literal expectations, a round trip through strtod, a
 * locale with a decimal comma, and the integer overloads with and without a value. The tests share
 * the process's locale, so the one that changes it sets it back before it checks its texts.
 */
#include "fittool/write/number_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "fittool/model/result.h"

namespace quillmere::fittool {
namespace {

TEST(number_format, writes_reals_as_r_and_pandas_read_them) {
  struct Case {
    double value;
    const char* expected;
  };
  // Whole reals carry no point (10.0 gives "10"), and a NaN gives NA whatever its sign bit is.
  const Case cases[] = {
      {0.95, "0.95"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "1e-05"},
      {2.3277592258074485e-164, "2.3277592258074485e-164"},
      {10.0, "10"},
      {-36.18263155318917, "-36.18263155318917"},
      {0.0, "0"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {not_available, "NA"},
      {-std::numeric_limits<double>::quiet_NaN(), "NA"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(real_text(c.value), c.expected);
  }
}

TEST(number_format, every_real_reads_back_to_the_same_double) {
  // The fixed seed makes a failing bit pattern come up again on the next run.
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits can form a NaN or an infinity; strtod would stop at the first letter of NA, so
    // non-finite values are left to the table of cases.
    if (!std::isfinite(value)) continue;
    const std::string text = real_text(value);
    SCOPED_TRACE(text);
    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0');
    // Comparing bytes tells -0.0 from 0.0, which == would take as equal.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0);
  }
}

// A user's locale with a comma as decimal mark must not reach the tables.
TEST(number_format, a_point_whatever_the_locale) {
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text = real_text(0.5);
  const std::string big = real_text(1234567.25);
  // Reset before the expectations, because strtod in the round-trip test follows the locale too.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, "0.5");
  EXPECT_EQ(big, "1234567.25");
}

TEST(number_format, integers_and_missing_integers) {
  std::string out;
  // The smallest int64 has no literal of its own, since 9223372036854775808 does not fit before
  // the minus applies.
  append_integer(out, std::int64_t{-9223372036854775807} - 1);
  out += ',';
  append_integer(out, std::optional<std::int64_t>{});
  out += ',';
  append_integer(out, std::optional<std::int64_t>{168});
  EXPECT_EQ(out, "-9223372036854775808,NA,168");
}

}  // namespace
}  // namespace quillmere::fittool
