#include "fittool/analysis/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fittool/analysis/distributions.h"
#include "fittool/model/unit_lists.h"

namespace quillmere::fittool {
namespace {

// Budworm mortality (12 units of 20), with its ML values from an outside fit (scipy and R's VGAM,
// agreeing to 1e-9).
const std::vector<std::int32_t> budworm_x{1, 4, 9, 13, 18, 20, 0, 2, 6, 10, 12, 16};
const std::vector<std::int32_t> budworm_n(12, 20);
constexpr double budworm_p = 0.465509070935834;
constexpr double budworm_theta = 0.672939427733107;
constexpr double budworm_loglik = -36.182631553189;

// ln L as the sum of the units' ln P(x_i; n_i), each pmf computed on its own: a route that shares
// nothing with the tail counts.
double summed_log_pmf(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n, double p,
                      double theta) {
  double total = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::vector<double> pmf(static_cast<std::size_t>(n[i]) + 1);
    beta_binomial_pmf(n[i], p, theta, pmf);
    total += std::log(pmf[static_cast<std::size_t>(x[i])]);
  }
  return total;
}

TEST(likelihood, is_the_sum_of_the_units_log_probabilities) {
  const std::vector<std::int32_t> x{0, 3, 7, 1, 12, 0};
  const std::vector<std::int32_t> n{5, 9, 7, 1, 30, 243};
  const Likelihood likelihood(rows_of_units(x, n));
  struct Case { double p, theta; };
  const Case cases[] = {{0.2, 0.0}, {0.2, 0.35}, {0.03, 4.0}, {0.9, 1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta);
    // Both routes sum a few hundred logarithms of magnitude up to 1e3.
    EXPECT_NEAR(likelihood.log_likelihood(c.p, c.theta), summed_log_pmf(x, n, c.p, c.theta), 1e-11);
  }
  // sum ln C(n_i, x_i), by hand: C(5,0) C(9,3) C(7,7) C(1,1) C(30,12) C(243,0) = 84 * 86493225.
  EXPECT_NEAR(likelihood.constant(), std::log(84.0 * 86493225.0), 1e-12);
}

TEST(likelihood, derivatives_agree_with_differences_of_the_likelihood) {
  const Likelihood likelihood(rows_of_units(budworm_x, budworm_n));
  struct Case { double p, theta; };
  const Case cases[] = {{0.3, 0.2}, {0.5, 1.5}, {0.07, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    std::array<double, 2> g{};
    std::array<double, 3> h{};
    likelihood.derivatives(c.p, c.theta, g, h);
    // Central differences of ln L (about 40 in size) with step e: truncation e^2 times the third
    // derivative, rounding 1e-14 / e for a first difference and 1e-14 / e^2 for a second.
    const double e = 1e-4;
    const auto l = [&](double p, double theta) { return likelihood.log_likelihood(p, theta); };
    const auto dp = [&](double p, double theta) { return (l(p + e, theta) - l(p - e, theta)) / (2 * e); };
    const auto dt = [&](double p, double theta) { return (l(p, theta + e) - l(p, theta - e)) / (2 * e); };
    const auto near = [](double a, double b) { EXPECT_NEAR(a, b, 1e-4 * (1.0 + std::fabs(b))); };
    near(g[0], dp(c.p, c.theta));
    near(g[1], dt(c.p, c.theta));
    near(h[0], (dp(c.p + e, c.theta) - dp(c.p - e, c.theta)) / (2 * e));
    near(h[1], (dt(c.p + e, c.theta) - dt(c.p - e, c.theta)) / (2 * e));
    near(h[2], (dt(c.p, c.theta + e) - dt(c.p, c.theta - e)) / (2 * e));
  }
}

TEST(likelihood, maximum_is_the_same_from_any_start) {
  const Likelihood likelihood(rows_of_units(budworm_x, budworm_n));
  struct Case { double p, theta; };
  // The default start, a far-off p, a theta 100 times too large (where the surface is not concave) and
  // one 1000 times too small.
  const Case starts[] = {{not_available, not_available}, {0.02, 0.6}, {0.5, 70.0}, {0.9, 6e-4}};
  for (const Case& s : starts) {
    SCOPED_TRACE(s.theta);
    const MaximumLikelihood ml = likelihood.maximise(s.p, s.theta);
    EXPECT_EQ(ml.status, FitStatus::converged);
    // The outside values agree with each other to about 1e-9.
    EXPECT_NEAR(ml.p, budworm_p, 1e-8 * budworm_p);
    EXPECT_NEAR(ml.theta, budworm_theta, 1e-8 * budworm_theta);
    EXPECT_NEAR(ml.log_likelihood, budworm_loglik, 1e-8);
  }
}

// Units given as (x, n, number of units).
UnitRowList unit_rows(std::initializer_list<std::array<std::int32_t, 3>> rows) {
  UnitRowList units;
  for (const auto& [x, n, count] : rows) units.push_back({x, n, count});
  return units;
}

TEST(likelihood, a_start_that_stalls_gives_way_to_another) {
  struct Case {
    const char* name;
    UnitRowList units;
    double p_start, theta_start;
    // The maximum from an outside maximisation in 50-digit arithmetic (Newton on the gradient, mpmath).
    double p, theta, loglik;
    double theta_tolerance;
  };
  const Case cases[] = {
      // 50 units of small p, started from its moment estimates, where Newton's method stalled at
      // p 0.03835, theta 0.05118 with gradient (43.9, -29.8); from the default start it takes 4 steps.
      {"small p from its moments",
       unit_rows({{0, 1, 1}, {0, 2, 2}, {0, 3, 2}, {0, 4, 3}, {0, 5, 2}, {0, 6, 1}, {0, 7, 1}, {0, 8, 1},
                  {0, 9, 3}, {0, 10, 1}, {0, 11, 1}, {0, 14, 1}, {0, 15, 1}, {0, 16, 1}, {0, 19, 2}, {0, 20, 1},
                  {0, 21, 2}, {0, 22, 2}, {0, 24, 1}, {0, 26, 1}, {0, 28, 1}, {0, 30, 1}, {1, 2, 1}, {1, 5, 4},
                  {1, 6, 1}, {1, 9, 1}, {1, 12, 1}, {1, 16, 1}, {1, 27, 1}, {1, 28, 1}, {1, 29, 2}, {2, 6, 1},
                  {2, 17, 1}, {2, 28, 1}, {2, 30, 1}, {3, 26, 1}}),
       0.03842559904723524, 0.05128482047320705, 0.036137682040455085843, 0.011330242400872185954,
       -46.562475519421868124, 1e-14},
      // A bootstrap replicate of 200 units, simulated at theta 1e-7, that used its 200 iterations from the
      // default start and converged from its moment estimates.
      {"theta near 0 from the default start",
       unit_rows({{0, 1, 4},   {0, 2, 9},   {0, 3, 7},   {0, 4, 4},   {0, 5, 8},   {0, 6, 1},   {0, 7, 5},
                  {0, 8, 3},   {0, 9, 6},   {0, 10, 5},  {0, 11, 7},  {0, 12, 3},  {0, 13, 7},  {0, 14, 3},
                  {0, 15, 4},  {0, 16, 5},  {0, 17, 6},  {0, 18, 2},  {0, 19, 1},  {0, 20, 1},  {0, 21, 2},
                  {0, 22, 3},  {0, 23, 3},  {0, 24, 1},  {0, 26, 5},  {0, 27, 1},  {0, 28, 2},  {0, 29, 2},
                  {1, 1, 2},   {1, 2, 1},   {1, 3, 2},   {1, 4, 2},   {1, 5, 1},   {1, 7, 2},   {1, 8, 1},
                  {1, 9, 1},   {1, 10, 3},  {1, 12, 2},  {1, 13, 2},  {1, 14, 1},  {1, 15, 2},  {1, 16, 1},
                  {1, 17, 3},  {1, 18, 3},  {1, 19, 3},  {1, 20, 2},  {1, 21, 2},  {1, 22, 2},  {1, 23, 2},
                  {1, 24, 2},  {1, 25, 5},  {1, 26, 1},  {1, 27, 3},  {1, 28, 1},  {1, 29, 2},  {2, 3, 1},
                  {2, 8, 1},   {2, 9, 1},   {2, 10, 1},  {2, 11, 1},  {2, 12, 1},  {2, 13, 1},  {2, 14, 1},
                  {2, 15, 1},  {2, 16, 2},  {2, 17, 2},  {2, 19, 1},  {2, 20, 1},  {2, 21, 2},  {2, 22, 2},
                  {2, 23, 2},  {2, 24, 1},  {2, 25, 2},  {2, 27, 1},  {2, 28, 2},  {2, 29, 3},  {2, 30, 1},
                  {3, 14, 1},  {3, 21, 2},  {4, 27, 1},  {4, 28, 1}}),
       not_available, not_available, 0.045641730213761493272, 2.2369554829069921873e-8, -206.1929285027720511,
       1e-15},
      // Another, at theta 5.6e-8, that no start brought to a relative step of 1e-10 in theta: its steps
      // wander at the rounding level of ln L, which is then the maximum's precision.
      {"theta near 0 known to rounding",
       unit_rows({{0, 1, 7},   {0, 2, 5},   {0, 3, 7},   {0, 4, 6},   {0, 5, 4},   {0, 6, 5},   {0, 7, 3},
                  {0, 8, 1},   {0, 9, 2},   {0, 10, 5},  {0, 12, 6},  {0, 13, 3},  {0, 14, 6},  {0, 15, 2},
                  {0, 16, 1},  {0, 17, 4},  {0, 18, 3},  {0, 19, 4},  {0, 20, 1},  {0, 21, 2},  {0, 22, 1},
                  {0, 23, 1},  {0, 24, 2},  {0, 25, 1},  {0, 26, 1},  {0, 27, 3},  {0, 28, 3},  {0, 29, 2},
                  {0, 30, 2},  {1, 5, 1},   {1, 6, 2},   {1, 8, 2},   {1, 9, 2},   {1, 11, 3},  {1, 12, 3},
                  {1, 13, 3},  {1, 14, 1},  {1, 15, 3},  {1, 16, 3},  {1, 17, 3},  {1, 18, 1},  {1, 19, 2},
                  {1, 20, 5},  {1, 21, 2},  {1, 23, 4},  {1, 24, 3},  {1, 25, 2},  {1, 26, 2},  {1, 27, 4},
                  {1, 28, 4},  {1, 30, 2},  {2, 7, 1},   {2, 8, 2},   {2, 10, 2},  {2, 11, 3},  {2, 12, 1},
                  {2, 14, 3},  {2, 15, 2},  {2, 16, 2},  {2, 19, 2},  {2, 21, 1},  {2, 24, 2},  {2, 25, 1},
                  {2, 26, 4},  {2, 27, 2},  {2, 28, 4},  {2, 29, 2},  {2, 30, 2},  {3, 20, 1},  {3, 23, 1},
                  {3, 24, 2},  {3, 27, 1},  {3, 28, 1},  {3, 29, 1},  {3, 30, 2},  {4, 20, 1},  {4, 27, 1},
                  {4, 29, 2},  {5, 30, 1}}),
       not_available, not_available, 0.053963414430555322777, 5.5532566274563833009e-8, -224.8153484212068473,
       1e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Likelihood likelihood(c.units);
    const MaximumLikelihood ml = likelihood.maximise(c.p_start, c.theta_start);
    EXPECT_EQ(ml.status, FitStatus::converged);
    EXPECT_NEAR(ml.p, c.p, 1e-12 * c.p);
    // A theta near 0 is known to an absolute precision, set by the rounding of its gradient (about
    // 1e-9 over a curvature of 3e4), not to a relative one.
    EXPECT_NEAR(ml.theta, c.theta, c.theta_tolerance);
    // ln L of a few hundred in size, summed from about 3,000 logarithms.
    EXPECT_NEAR(ml.log_likelihood, c.loglik, 1e-11);
  }
}

TEST(likelihood, exactly_binomial_variance_is_theta_at_zero) {
  // 30 plots of 10 whose theta-gradient at theta = 0 is exactly 0 (checked in rational arithmetic:
  // sum x (x - 1) / 2p + sum (n - x)(n - x - 1) / 2(1 - p) - sum n (n - 1) / 2 = 0 at p = 4/15); the
  // kernel computes it as a rounding residue of either sign, which must not start a climb.
  const std::vector<std::int32_t> x{2, 0, 2, 3, 5, 2, 4, 0, 4, 3, 4, 4, 2, 3, 2,
                                    2, 2, 4, 4, 2, 2, 5, 4, 2, 0, 3, 1, 2, 5, 2};
  const std::vector<std::int32_t> n(x.size(), 10);
  const Likelihood likelihood(rows_of_units(x, n));
  const MaximumLikelihood ml = likelihood.maximise();
  EXPECT_EQ(ml.status, FitStatus::theta_at_zero);
  EXPECT_EQ(ml.theta, 0.0);
  EXPECT_NEAR(ml.p, 4.0 / 15.0, 1e-15);
  double theta = not_available;
  likelihood.profile_at_p(4.0 / 15.0, theta);
  EXPECT_EQ(theta, 0.0);
}

TEST(likelihood, profiles_pass_through_the_maximum) {
  const Likelihood likelihood(rows_of_units(budworm_x, budworm_n));
  const MaximumLikelihood ml = likelihood.maximise();
  double theta = not_available;
  EXPECT_NEAR(likelihood.profile_at_p(ml.p, theta), ml.log_likelihood, 1e-12);
  EXPECT_NEAR(theta, ml.theta, 1e-8 * ml.theta);
  double p = not_available;
  EXPECT_NEAR(likelihood.profile_at_theta(ml.theta, p), ml.log_likelihood, 1e-12);
  EXPECT_NEAR(p, ml.p, 1e-9 * ml.p);
  // Away from the maximum the profile is at least the likelihood at any other value of the free one.
  theta = not_available;
  const double at_p = likelihood.profile_at_p(0.3, theta);
  for (const double other : {0.0, 0.5 * theta, 2.0 * theta}) EXPECT_GE(at_p, likelihood.log_likelihood(0.3, other));
  std::array<double, 2> g{};
  likelihood.gradient(0.3, theta, g);
  EXPECT_NEAR(g[1], 0.0, 1e-9);
}

// Values at 60 digits from likelihood_reference.py (mpmath; the inner sums through log-gamma, a route
// that shares nothing with the tool's sums). Each data set is evaluated in both forms of the columns
// where the tail counts fit in memory: the per-value form must agree with them and with the reference.
struct ReferencePoint {
  double p, theta;
  std::array<double, 6> expected;  // ln L without the constant, gradient, hessian
};
struct ReferenceCase {
  const char* name;
  UnitRowList rows;
  double p, theta, loglik;  // the maximum
  std::vector<ReferencePoint> points;
  bool tail_counts_fit;  // the tail-count form can be built (largest n up to 10^5 here)
};

std::vector<ReferenceCase> reference_cases() {
  // x of n = 950000000 + 2500000 k at the shares 0.12, 0.45, 0.31, 0.52, 0.08, 0.37, 0.29, 0.61, 0.22,
  // 0.41, 0.17, 0.35, 0.48, 0.26, 0.05, 0.39, 0.33, 0.57, 0.14, 0.44 of n, as Python's int() truncates
  // them: the same units exactly
  const std::int32_t huge_x[] = {114000000, 428625000, 296050000, 497900000, 76800000,  356125000, 279850000,
                                 590175000, 213400000, 398725000, 165750000, 342125000, 470400000, 255450000,
                                 49250000,  385125000, 326700000, 565725000, 139300000, 438900000};
  UnitRowList huge;
  for (int k = 0; k < 20; ++k) huge.push_back({huge_x[k], 950000000 + 2500000 * k, 1});
  UnitRowList large;
  for (int k = 0; k < 10; ++k) large.push_back({30000 + 1000 * k, 100000, 100});
  return {
      {"dogwood 1990: 168 plots of 10 trees",
       {{0, 10, 92}, {1, 10, 15}, {2, 10, 16}, {3, 10, 13}, {4, 10, 6}, {5, 10, 9}, {6, 10, 9}, {7, 10, 5},
        {8, 10, 2}, {9, 10, 1}},
       0.1526806684910412926, 0.52221174783346463146, -273.29305688786755132,
       {{0.15420747517595170553, 0.46999057305011816831,
         {-595.02919728870627634, -21.368517967097936897, 8.56621723555579792, -3888.0586892967548102,
          311.26508684607995793, -181.2266188922802882}},
        {0.1526806684910412926, 1e-9,
         {-739.33154340125626132, 96.595381200251008498, 2470.4023142712843892, -13504.742625917300805,
          -14133.99810663571702, -78894.748557069925725}}},
       true},
      {"1,000 units of 10^5 in ten distinct values", large, 0.34499850299101162813, 0.0036502026241009290487,
       -9380.7239386471916684,
       {{0.34844848802092174441, 0.0032851823616908361438,
         {-64250275.010136504512, -4716.7942302221575768, 20095.092522789255368, -1341968.091192754116,
          1634229.4780994519864, -58413899.726039283626}},
        {0.34499850299101162813, 1e-9,
         {-64429619.374572281074, 637.43324850311134296, 18200623828.480036161, -442484168.13830846565,
          -25029744744.138202978, -3644721401667721.1269}}},
       true},
      {"20 units of sizes near 10^9", huge, 0.32391494778714591492, 0.13833189134576483702, -405.11408710794885625,
       {{0.32715409726501737407, 0.12449870221118835332,
         {-11125497151.940365269, -4.9203069560907541436, 10.860893058530501211, -858.20115398348771635,
          188.66896947842058768, -912.14824606733306746}},
        {0.32391494778714591492, 1e-9,
         {-11769479293.897924536, -295515277.08628975382, 290972434893203222.3, -42935822903.87399735,
          -141117304563228794.28, -2.7193989570728488991e+26}}},
       false},
  };
}

TEST(likelihood, both_forms_agree_with_60_digit_values) {
  for (const ReferenceCase& c : reference_cases()) {
    SCOPED_TRACE(c.name);
    for (const SumForm form : {SumForm::tail_counts, SumForm::per_value, SumForm::automatic}) {
      if (form == SumForm::tail_counts && !c.tail_counts_fit) continue;
      SCOPED_TRACE(form == SumForm::tail_counts ? "tail counts" : form == SumForm::per_value ? "per value" : "automatic");
      const Likelihood likelihood(c.rows, form);
      for (const ReferencePoint& point : c.points) {
        SCOPED_TRACE(testing::Message() << "theta " << point.theta);
        std::array<double, 2> g{};
        std::array<double, 3> h{};
        likelihood.derivatives(point.p, point.theta, g, h);
        const double value = likelihood.log_likelihood(point.p, point.theta) - likelihood.constant();
        const std::array<double, 6> got{value, g[0], g[1], h[0], h[1], h[2]};
        for (std::size_t k = 0; k < got.size(); ++k) {
          SCOPED_TRACE(k);
          // A relative 1e-11 of the terms' size, which the p-gradient (a difference of two sums of
          // that size, p (1 - p) h_pp in scale) meets against the sums, not itself.
          const double scale = k == 1 ? std::fabs(point.expected[3]) * c.p * (1.0 - c.p) : std::fabs(point.expected[k]);
          // the tail counts of 10^5 rows: naive sums of that many terms, 1e-11 each, in differences
          const double tolerance = form == SumForm::tail_counts && c.rows[0].n > 10000 ? 1e-9 : 1e-11;
          EXPECT_NEAR(got[k], point.expected[k], tolerance * scale);
        }
      }
      const MaximumLikelihood ml = likelihood.maximise();
      ASSERT_EQ(ml.status, FitStatus::converged);
      EXPECT_NEAR(ml.p, c.p, 1e-10 * c.p);
      EXPECT_NEAR(ml.theta, c.theta, 1e-10 * c.theta);
      EXPECT_NEAR(ml.log_likelihood, c.loglik, 1e-10 * std::fabs(c.loglik));
    }
  }
}

// The choice between the forms, on both sides of its rule, and the two forms' agreement on each side,
// theta = 0 included (where the per-value sums are polynomials) and theta -> 0 (where their closed
// forms would cancel but for the series).
TEST(likelihood_column, takes_the_per_value_form_where_it_pays) {
  using Values = std::vector<std::pair<std::int32_t, std::int64_t>>;
  Values dense;
  for (std::int32_t m = 1; m <= 2000; ++m) dense.emplace_back(m, 1);
  const std::int32_t edge = head_rows + static_cast<std::int32_t>(per_value_cost) * 4;
  struct Case { const char* name; Values values; bool per_value; };
  const Case cases[] = {
      {"one value far above the head", {{100000, 10}}, true},
      {"values that fill their rows", dense, false},
      {"three values above the head, the largest at the rule's edge", {{5, 2}, {40, 1}, {41, 3}, {edge, 1}}, false},
      {"the same a row further", {{5, 2}, {40, 1}, {41, 3}, {edge + 1, 1}}, true},
      {"every value within the head", {{1, 4}, {head_rows, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LikelihoodColumn automatic(c.values, SumForm::automatic);
    const LikelihoodColumn tail_counts(c.values, SumForm::tail_counts);
    const LikelihoodColumn per_value(c.values, SumForm::per_value);
    EXPECT_EQ(automatic.per_value(), c.per_value);
    const LikelihoodColumn& chosen = c.per_value ? per_value : tail_counts;
    for (const double base : {0.3, 1.0}) {
      for (const double theta : {0.0, 1e-12, 1e-7, 0.02, 3.0}) {
        SCOPED_TRACE(testing::Message() << "c " << base << " theta " << theta);
        for (const SumOrder order : {SumOrder::value, SumOrder::ratio_value, SumOrder::derivatives}) {
          if (order == SumOrder::ratio_value && theta == 0.0) continue;
          ColumnSums a{}, b{}, t{}, v{};
          automatic.sums(base, theta, order, a);
          chosen.sums(base, theta, order, b);
          tail_counts.sums(base, theta, order, t);
          per_value.sums(base, theta, order, v);
          EXPECT_EQ(a.value, b.value);
          EXPECT_EQ(a.d1, b.d1);
          EXPECT_EQ(a.f2, b.f2);
          // The tail counts' sums run over up to 10^5 rows, each adding a rounding: a relative
          // 2^-53 a row. Their value is a logarithm of running products, exact to 2^-53 a factor in
          // absolute terms (the units' terms number up to 2 x 10^6 here).
          const double rows = static_cast<double>(tail_counts.rows());
          double terms = 0.0;
          for (const auto& [m, units] : c.values) terms += static_cast<double>(m) * static_cast<double>(units);
          const std::array<std::pair<double, double>, 6> pairs{
              {{t.value, v.value}, {t.d1, v.d1}, {t.e1, v.e1}, {t.d2, v.d2}, {t.e2, v.e2}, {t.f2, v.f2}}};
          for (std::size_t k = 0; k < pairs.size(); ++k) {
            SCOPED_TRACE(k);
            const double relative = 1e-13 + 2.0 * rows * 0x1p-53;
            const double absolute = k == 0 ? 4.0 * terms * 0x1p-53 : 1e-300;
            EXPECT_NEAR(pairs[k].second, pairs[k].first, relative * std::fabs(pairs[k].first) + absolute);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::fittool
