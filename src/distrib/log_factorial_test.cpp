/*
 * Checks the single-precision log-gamma, log-factorial and log binomial coefficient against known
 * values and the standard library's lgamma. Cases that inspect or plant cache entries use a
 * fixture that empties the run-wide cache first and restores it afterwards. The coefficient cases
 * compare results only, which do not depend on whether an entry was already computed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "distrib/log_factorial.h"

namespace quillmere {
namespace {

TEST(log_gamma, series_is_slightly_negative_at_its_lower_end) {
  // Gamma(1) and Gamma(2) are both 1, so the exact logarithm is 0. The sign matters: a negative
  // result is what keeps the entries for 0 and 1 from counting as computed.
  EXPECT_NEAR(log_gamma(1.0f), -3.41e-11, 0.005e-11);
  EXPECT_NEAR(log_gamma(2.0f), -7.82e-11, 0.005e-11);
}

// Each test of the run-long cache starts from a cache in which nothing is computed and leaves the
// cache as it found it, so no test depends on which ran before it.
class log_factorial_cache_test : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = log_factorial_cache;
    log_factorial_cache.fill(-1.0f);
  }
  void TearDown() override { log_factorial_cache = saved_; }

 private:
  std::array<float, 100> saved_{};
};

TEST_F(log_factorial_cache_test, zero_and_one_are_never_cached) {
  const float first_zero = log_factorial(0);
  const float first_one = log_factorial(1);
  // The call does write its result, about -3.4e-11, over the -1, so the test asks for a negative
  // entry and not for -1 itself.
  EXPECT_LT(log_factorial_cache[0], 0.0f);
  EXPECT_LT(log_factorial_cache[1], 0.0f);
  EXPECT_EQ(log_factorial(0), first_zero);
  EXPECT_EQ(log_factorial(1), first_one);
  EXPECT_EQ(first_zero, log_gamma(1.0f));
  EXPECT_EQ(first_one, log_gamma(2.0f));
}

TEST_F(log_factorial_cache_test, is_ln_k_factorial_in_single_precision) {
  struct Case {
    std::int32_t k;
    double printed;
    double tolerance;
  };
  // Printed to the digits the single-precision value carries; the exact ln 99! is 359.1342054.
  const Case cases[] = {
      {5, 4.7874918, 0.5e-7}, {99, 359.13422, 0.5e-5}, {100, 363.73938, 0.5e-5}, {199, 857.93365, 0.5e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    const float value = log_factorial(c.k);
    // Floats near 359 are about 3e-5 apart, so a tolerance of 0.5e-5 admits a single value.
    EXPECT_NEAR(value, c.printed, c.tolerance);
    EXPECT_EQ(value, static_cast<float>(std::lgamma(c.k + 1.0)));
  }
}

TEST_F(log_factorial_cache_test, caches_up_to_99_only) {
  const float ln_99 = log_factorial(99);
  EXPECT_EQ(log_factorial_cache[99], ln_99);

  // Taken after entry 99 is stored, so a write by the two larger arguments would show as a
  // difference.
  const std::array<float, 100> before = log_factorial_cache;
  const float ln_100 = log_factorial(100);
  const float ln_199 = log_factorial(199);
  EXPECT_EQ(log_factorial(100), ln_100);
  EXPECT_EQ(log_factorial(199), ln_199);
  EXPECT_EQ(log_factorial_cache, before);
}

TEST_F(log_factorial_cache_test, reads_a_stored_entry_without_recomputing) {
  // ln 7! is about 8.525, so getting 1.5 back shows that the entry was read and not computed.
  log_factorial_cache[7] = 1.5f;
  EXPECT_EQ(log_factorial(7), 1.5f);
  log_factorial_cache[7] = -1.0f;
  EXPECT_EQ(log_factorial(7), static_cast<float>(std::lgamma(8.0)));
  EXPECT_EQ(log_factorial_cache[7], static_cast<float>(std::lgamma(8.0)));
}

TEST(log_binomial_coefficient, ends_are_near_but_not_exactly_zero) {
  for (const std::int32_t n : {0, 1, 5, 99, 150}) {
    SCOPED_TRACE(n);
    for (const float value : {log_binomial_coefficient(n, 0), log_binomial_coefficient(n, n)}) {
      // What remains is minus ln 0!, about 3.4e-11. At k = 0 it survives beside ln 150!, near 605,
      // only because the subtraction is done in double.
      EXPECT_NE(value, 0.0f);
      EXPECT_NEAR(value, 0.0, 1e-10);
    }
  }
}

TEST(log_binomial_coefficient, matches_ln_of_the_coefficient) {
  // Three single-precision log-factorials: ln C(10, 3) = ln 120, and ln C(199, 100) near 135.
  EXPECT_NEAR(log_binomial_coefficient(10, 3), std::log(120.0), 1e-6);
  // Rounding ln 199!, near 858, can cost 3e-5, and the two terms near 360 about 1.5e-5 each, hence
  // the wider tolerance.
  EXPECT_NEAR(log_binomial_coefficient(199, 100),
              std::lgamma(200.0) - std::lgamma(101.0) - std::lgamma(100.0), 1e-4);
}

TEST(log_binomial_coefficient, impossible_classes_have_minus_infinity) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  EXPECT_EQ(log_factorial(-1), infinity);
  // Here k itself is negative; in the next case n - k = -1 is. Either way an infinite term is
  // subtracted from a finite one.
  EXPECT_EQ(log_binomial_coefficient(5, -1), -infinity);
  EXPECT_EQ(log_binomial_coefficient(5, 6), -infinity);
}

}  // namespace
}  // namespace quillmere
