#include "fittool/resample/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>

#include "fittool/analysis/distributions.h"

namespace quillmere::fittool {
namespace {

TEST(splitmix64, gives_the_reference_code_outputs_for_seed_0) {
  // The first outputs of Vigna's reference splitmix64.c with its state set to 0.
  SplitMix64 generator(0);
  EXPECT_EQ(generator.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(generator.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(generator.next(), 0x06c45d188009454fULL);
}

TEST(xoshiro256starstar, gives_the_published_outputs_from_state_1_2_3_4) {
  // The test vector that ports of the reference xoshiro256starstar.c check (for example Rust's
  // rand_xoshiro): ten outputs from the state {1, 2, 3, 4}.
  const std::uint64_t state[4] = {1, 2, 3, 4};
  Xoshiro256StarStar generator(state);
  const std::uint64_t expected[] = {11520ULL,
                                    0ULL,
                                    1509978240ULL,
                                    1215971899390074240ULL,
                                    1216172134540287360ULL,
                                    607988272756665600ULL,
                                    16172922978634559625ULL,
                                    8476171486693032832ULL,
                                    10595114339597558777ULL,
                                    2904607092377533576ULL};
  for (const std::uint64_t value : expected) EXPECT_EQ(generator.next(), value);
}

TEST(replicate_stream, depends_on_every_field_of_its_key) {
  const auto first = [](Xoshiro256StarStar stream) { return stream.next(); };
  const std::uint64_t base = first(replicate_stream(7, "a.csv", 1, StreamPurpose::binomial_null, 0));
  EXPECT_EQ(base, first(replicate_stream(7, "a.csv", 1, StreamPurpose::binomial_null, 0)));
  EXPECT_NE(base, first(replicate_stream(8, "a.csv", 1, StreamPurpose::binomial_null, 0)));
  EXPECT_NE(base, first(replicate_stream(7, "b.csv", 1, StreamPurpose::binomial_null, 0)));
  EXPECT_NE(base, first(replicate_stream(7, "a.csv", 2, StreamPurpose::binomial_null, 0)));
  EXPECT_NE(base, first(replicate_stream(7, "a.csv", 1, StreamPurpose::beta_binomial_fit, 0)));
  EXPECT_NE(base, first(replicate_stream(7, "a.csv", 1, StreamPurpose::binomial_null, 1)));
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);   // the offset basis
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);  // the published FNV-1a test vector
}

// Sample mean and variance of draws, with the standard errors of both (the variance's from the fourth
// central moment), so each check is a z-bound that a correct generator passes.
struct Moments {
  double mean = 0.0, variance = 0.0, se_mean = 0.0, se_variance = 0.0;
};

Moments moments_of(const std::vector<double>& draws) {
  const auto m = static_cast<double>(draws.size());
  double sum = 0.0;
  for (const double d : draws) sum += d;
  Moments result;
  result.mean = sum / m;
  double m2 = 0.0, m4 = 0.0;
  for (const double d : draws) {
    const double e = (d - result.mean) * (d - result.mean);
    m2 += e;
    m4 += e * e;
  }
  m2 /= m;
  m4 /= m;
  result.variance = m2;
  result.se_mean = std::sqrt(m2 / m);
  result.se_variance = std::sqrt((m4 - m2 * m2) / m);
  return result;
}

// Five standard errors: a fault of the size that matters is far beyond it, and with the seeds fixed
// the outcome cannot change from run to run.
constexpr double z_bound = 5.0;
constexpr int draws_per_case = 200000;

TEST(continuous_draws, have_the_means_and_variances_of_their_distributions) {
  struct Case {
    const char* name;
    double a, b;  // gamma: shape a; beta: a, b; normal: none
    int kind;     // 0 normal, 1 gamma, 2 beta
    double mean, variance;
  };
  const auto beta_variance = [](double a, double b) { return a * b / ((a + b) * (a + b) * (a + b + 1.0)); };
  const Case cases[] = {
      {"normal", 0, 0, 0, 0.0, 1.0},
      {"gamma 0.3", 0.3, 0, 1, 0.3, 0.3},
      {"gamma 1", 1.0, 0, 1, 1.0, 1.0},
      {"gamma 42.5", 42.5, 0, 1, 42.5, 42.5},
      {"beta 0.6 3.2", 0.6, 3.2, 2, 0.6 / 3.8, beta_variance(0.6, 3.2)},
      {"beta 0.01 0.05", 0.01, 0.05, 2, 0.01 / 0.06, beta_variance(0.01, 0.05)},
      {"beta 122 122", 122.0, 122.0, 2, 0.5, beta_variance(122.0, 122.0)},
  };
  std::uint64_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xoshiro256StarStar engine(seed++);
    std::vector<double> draws(draws_per_case);
    for (double& d : draws) {
      if (c.kind == 0) d = normal(engine);
      if (c.kind == 1) d = std::exp(log_gamma_variate(engine, c.a));
      if (c.kind == 2) d = beta_variate(engine, c.a, c.b);
    }
    const Moments m = moments_of(draws);
    EXPECT_NEAR(m.mean, c.mean, z_bound * m.se_mean);
    EXPECT_NEAR(m.variance, c.variance, z_bound * m.se_variance);
  }
}

TEST(discrete_draws, follow_their_pmf_by_a_chi_square_test) {
  // Every class with its own cell (merged in the tail below an expected count of 5), tested at the
  // 1e-6 level: an off-by-one in the inversion or a wrong branch of the beta split moves whole classes
  // and fails by far; a correct generator fails with chance 1e-6 for a given seed.
  struct Case { std::int32_t n; double p, theta; };
  const Case cases[] = {
      {10, 0.16, 0.0},   {10, 0.84, 0.0},   {1, 0.3, 0.0},    {243, 0.3, 0.0}, {10000, 0.5, 0.0},
      {5000, 0.002, 0.0}, {10, 0.16, 0.26}, {40, 0.05, 3.0},  {243, 0.7, 0.05},
  };
  std::uint64_t seed = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " p " << c.p << " theta " << c.theta);
    Xoshiro256StarStar engine(seed++);
    std::vector<std::int64_t> observed(static_cast<std::size_t>(c.n) + 1, 0);
    for (int i = 0; i < draws_per_case; ++i) {
      const std::int32_t x = c.theta > 0.0 ? beta_binomial_variate(engine, c.n, c.p, c.theta)
                                           : binomial_variate(engine, c.n, c.p);
      ASSERT_GE(x, 0);
      ASSERT_LE(x, c.n);
      ++observed[static_cast<std::size_t>(x)];
    }
    std::vector<double> pmf(static_cast<std::size_t>(c.n) + 1);
    beta_binomial_pmf(c.n, c.p, c.theta, pmf);
    // Cells from x = 0 up, each closed once its expected count reaches 5; a short tail joins the last.
    std::vector<double> cell_expected;
    std::vector<std::int64_t> cell_observed;
    double open_expected = 0.0;
    std::int64_t open_observed = 0;
    for (std::size_t x = 0; x < pmf.size(); ++x) {
      open_expected += pmf[x] * draws_per_case;
      open_observed += observed[x];
      if (open_expected >= 5.0) {
        cell_expected.push_back(open_expected);
        cell_observed.push_back(open_observed);
        open_expected = 0.0;
        open_observed = 0;
      }
    }
    ASSERT_FALSE(cell_expected.empty());
    cell_expected.back() += open_expected;
    cell_observed.back() += open_observed;
    double statistic = 0.0;
    for (std::size_t k = 0; k < cell_expected.size(); ++k) {
      const double d = static_cast<double>(cell_observed[k]) - cell_expected[k];
      statistic += d * d / cell_expected[k];
    }
    const auto cells = static_cast<int>(cell_expected.size());
    ASSERT_GE(cells, 2);
    const boost::math::chi_squared reference(cells - 1);
    EXPECT_LT(statistic, boost::math::quantile(boost::math::complement(reference, 1e-6)));
  }
}

}  // namespace
}  // namespace quillmere::fittool
