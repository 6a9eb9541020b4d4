/*
 * Checks the coordinates, the exclusions, the fit and its band, mostly from small sets of units
 * written out by hand. points_of runs those units through power_law_coordinates, so the tests of
 * fit_power_law also depend on the coordinates being right. Estimates are compared with values
 * from R, while the band is compared with closed forms of the same fit. The last two tests call
 * power_law_coordinates alone, with weighted and with invalid rows.
 */
#include "fittool/analysis/power_law.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::fittool {
namespace {

// Unit i has x[i] affected of n[i]. Both vectors need the same length, since points_of counts by x
// and indexes n with it.
struct Units {
  std::vector<std::int32_t> x;
  std::vector<std::int32_t> n;
};

// Builds one point per set as a caller would: p from the sums, the variances from
// power_law_coordinates with each unit as a row of count 1. Sets are numbered from 1 in the order
// given, which is what the expected left_out texts refer to.
std::vector<PowerLawPoint> points_of(const std::vector<Units>& sets) {
  std::vector<PowerLawPoint> points;
  for (const Units& units : sets) {
    PowerLawPoint point;
    point.file = "f.csv";
    point.set_number = static_cast<std::int64_t>(points.size()) + 1;
    point.title = "set " + std::to_string(point.set_number);
    double x = 0.0, n = 0.0;
    for (std::size_t i = 0; i < units.x.size(); ++i) x += units.x[i], n += units.n[i];
    point.p = x / n;
    UnitRowList rows;
    for (std::size_t i = 0; i < units.x.size(); ++i) rows.push_back({units.x[i], units.n[i], 1});
    const PowerLawCoordinates c = power_law_coordinates(rows);
    point.var_observed = c.var_observed;
    point.var_binomial = c.var_binomial;
    points.push_back(point);
  }
  return points;
}

// Expected values from R 4 (lm, confint at level 0.9, vcov, summary's r.squared and t-tests), on the
// coordinates computed there from the same units with var() and p (1 - p) mean(1 / n); the script is
// in the comment of each case's source. The two least-squares roads (QR there, centred sums here)
// differ by rounding only: 1e-11 relative on the estimates, 1e-9 on the p-values' tails.
struct Expected {
  std::int64_t used, excluded;
  double ln_a, se_ln_a, ln_a_low, ln_a_high, b, se_b, b_low, b_high, cov, r_squared;
  std::int64_t df;
  double p_b_equals_1, p_ln_a_equals_0;
};

// The tolerance scales with the expected value, so an expected 0 demands exactly 0, as for the
// variances of the excluded data sets. A NaN result fails, because it is not near anything.
void expect_close(double actual, double expected, double relative, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(actual, expected, relative * std::fabs(expected));
}

// Each case first compares the coordinates and then the fit, so a failure shows whether the
// variances or the regression went wrong. The level is 0.9, matching the confint call in R.
TEST(power_law, fits_as_least_squares_in_r) {
  struct Case {
    const char* name;
    std::vector<Units> sets;
    // These have an entry for each data set, the excluded ones included, so the third case lists
    // seven although only four are fitted.
    std::vector<double> var_observed, var_binomial;  // R's coordinates of each data set
    Expected fit;
  };
  // The first set has 11 affected of 60, so p = 0.18333 and V_bin = 0.18333 * 0.81667 / 10 =
  // 0.014972, the first var_binomial below. The third case reuses four of these sets.
  const std::vector<Units> equal = {{{0, 1, 3, 2, 0, 5}, std::vector<std::int32_t>(6, 10)},
                                    {{4, 6, 2, 9, 7, 1}, std::vector<std::int32_t>(6, 10)},
                                    {{1, 0, 0, 2, 0, 0}, std::vector<std::int32_t>(6, 10)},
                                    {{3, 3, 4, 2, 5, 3}, std::vector<std::int32_t>(6, 10)},
                                    {{10, 8, 0, 1, 9, 2}, std::vector<std::int32_t>(6, 10)}};
  // The cases cover the equal-size branch, the harmonic-mean branch, and excluded sets placed
  // between usable ones. The last gives 7 - 3 = 4 points and so 2 degrees of freedom, which shows
  // that excluded sets do not count towards them.
  const Case cases[] = {
      {"equal sizes",
       equal,
       {0.037666666666666668, 0.093666666666666662, 0.007000000000000001, 0.010666666666666666, 0.20000000000000001},
       {0.01497222222222222, 0.024972222222222222, 0.0047500000000000007, 0.022222222222222227, 0.025000000000000001},
       {5, 0, 2.4506450078399062, 3.4951093280159906, -5.7746174853477061, 10.675907501027515, 1.399071645338134,
        0.83318039338426453, -0.56170462704619495, 3.3598479177224623, 2.8790405005924735, 0.4845088912015722, 3,
        0.66470247110889202, 0.53369500930730762}},
      {"varying sizes: n is the harmonic mean",
       {{{0, 2, 5, 1, 3}, {8, 10, 12, 9, 15}},
        {{6, 1, 0, 4}, {20, 6, 7, 11}},
        {{1, 1, 2, 0, 0, 7}, {5, 5, 6, 6, 9, 30}},
        {{12, 3, 9}, {25, 14, 18}}},
       {0.02345061728395062, 0.02588613406795225, 0.017962962962962962, 0.025439455782312926},
       {0.015770271300106692, 0.021114042207792207, 0.021624015845999184, 0.013568423983936449},
       {4, 0, -5.2746649155550251, 1.83670462675637, -10.637815941052597, 0.088486109942543578, -0.37176786699956788,
        0.4546123330258659, -1.6992293240860623, 0.95569359008692545, 0.83399568807910884, 0.25058438939244626, 2,
        0.094516392908528007, 0.10287883168381581}},
      {"p = 0, V_obs = 0 and p = 1 left out",
       {equal[0], {{0, 0, 0, 0}, {10, 10, 5, 3}}, equal[1], {{2, 2, 2, 2}, {10, 10, 10, 10}}, equal[2],
        {{5, 5, 5}, {5, 5, 5}}, equal[3]},
       {0.037666666666666668, 0, 0.093666666666666662, 0, 0.007000000000000001, 0, 0.010666666666666666},
       {0.01497222222222222, 0, 0.024972222222222222, 0.016000000000000004, 0.0047500000000000007, 0,
        0.022222222222222227},
       {4, 3, 0.61306364760125609, 3.5894730291118444, -9.8681458384739393, 11.094273133676445, 1.0324910138308134,
        0.83241140709724559, -1.3981382918150989, 3.4631203194767242, 2.9531464306950497, 0.43478819459943185, 2,
        0.97241043264271598, 0.88010100074259034}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PowerLawPoint> points = points_of(c.sets);
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      // Much tighter than the tolerances on the fit, because the logarithms and centred sums have
      // not yet added their rounding.
      expect_close(points[i].var_observed, c.var_observed[i], 1e-14, "var_observed");
      expect_close(points[i].var_binomial, c.var_binomial[i], 1e-14, "var_binomial");
    }
    const PowerLawFit fit = fit_power_law(points, 0.9);
    // An empty message is how a completed fit differs from one that stopped early.
    EXPECT_EQ(fit.message, "");
    EXPECT_EQ(fit.data_sets, c.fit.used);
    EXPECT_EQ(fit.excluded, c.fit.excluded);
    EXPECT_EQ(fit.left_out.size(), static_cast<std::size_t>(c.fit.excluded));
    expect_close(fit.ln_a, c.fit.ln_a, 1e-11, "ln_a");
    expect_close(fit.se_ln_a, c.fit.se_ln_a, 1e-11, "se_ln_a");
    expect_close(fit.ln_a_ci_low, c.fit.ln_a_low, 1e-11, "ln_a_ci_low");
    expect_close(fit.ln_a_ci_high, c.fit.ln_a_high, 1e-11, "ln_a_ci_high");
    expect_close(fit.b, c.fit.b, 1e-11, "b");
    expect_close(fit.se_b, c.fit.se_b, 1e-11, "se_b");
    expect_close(fit.b_ci_low, c.fit.b_low, 1e-11, "b_ci_low");
    expect_close(fit.b_ci_high, c.fit.b_high, 1e-11, "b_ci_high");
    expect_close(fit.cov_ln_a_b, c.fit.cov, 1e-11, "cov_ln_a_b");
    expect_close(fit.r_squared, c.fit.r_squared, 1e-11, "r_squared");
    // residual_df is optional, and an empty one compares unequal to any number, so this also
    // checks that it was set.
    EXPECT_EQ(fit.residual_df, c.fit.df);
    expect_close(fit.p_value_b_equals_1, c.fit.p_b_equals_1, 1e-9, "p_value_b_equals_1");
    expect_close(fit.p_value_ln_a_equals_0, c.fit.p_ln_a_equals_0, 1e-9, "p_value_ln_a_equals_0");
  }
}

// Only set 2, with proportions 1/4, 2/4 and 3/4, is usable, so the fit itself stops for want of
// points. The reasons must still be there, since left_out is filled before that check, in input
// order.
TEST(power_law, names_each_data_set_left_out_and_why) {
  const std::vector<PowerLawPoint> points =
      points_of({{{0, 0, 0}, {4, 4, 4}}, {{1, 2, 3}, {4, 4, 4}}, {{2, 2}, {4, 4}}, {{3, 3}, {3, 3}}});
  const PowerLawFit fit = fit_power_law(points, 0.95);
  // Asserted rather than expected, because the lines below index three entries.
  ASSERT_EQ(fit.left_out.size(), 3u);
  EXPECT_EQ(fit.left_out[0], "f.csv, set 1 (set 1): p = 0");
  EXPECT_EQ(fit.left_out[1], "f.csv, set 3 (set 3): V_obs = 0 (every unit has the same proportion)");
  EXPECT_EQ(fit.left_out[2], "f.csv, set 4 (set 4): p = 1");
}

// Covers both early returns of fit_power_law: too few usable points, including none at all, and a
// V_bin that does not vary.
TEST(power_law, without_a_fit_gives_counts_and_a_message) {
  struct Case {
    const char* name;
    std::vector<Units> sets;
    std::int64_t used, excluded;
    const char* message;
  };
  // In the first case the middle set has p = 0, which leaves two. In the last, 2 of 10, 2 of 10
  // and 4 of 20 all give p = 0.2 and V_bin = 0.2 * 0.8 / 5 = 0.032; each V_obs is positive, so all
  // three count as used and the fit stops only at sxx = 0.
  const Case cases[] = {
      {"two usable data sets", {{{0, 1, 3}, {5, 5, 5}}, {{0, 0}, {5, 5}}, {{2, 4, 1}, {6, 6, 6}}}, 2, 1,
       "the power law needs at least 3 data sets with 0 < p < 1 and V_obs > 0 (2 were usable)"},
      {"no data set", {}, 0, 0, "the power law needs at least 3 data sets with 0 < p < 1 and V_obs > 0 (0 were usable)"},
      // the same p and n: one V_bin for all three
      {"every V_bin equal", {{{0, 2}, {5, 5}}, {{2, 0}, {5, 5}}, {{1, 3, 0, 0}, {5, 5, 5, 5}}}, 3, 0,
       "every data set used has the same V_bin, so the slope cannot be estimated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PowerLawFit fit = fit_power_law(points_of(c.sets), 0.95);
    EXPECT_EQ(fit.data_sets, c.used);
    EXPECT_EQ(fit.excluded, c.excluded);
    EXPECT_EQ(fit.message, c.message);
    EXPECT_TRUE(std::isnan(fit.b) && std::isnan(fit.ln_a) && std::isnan(fit.se_b) && std::isnan(fit.r_squared));
    EXPECT_FALSE(fit.residual_df.has_value());
    // A line asked of an empty fit must be NaN as well, through the guard at the top of
    // power_law_line.
    EXPECT_TRUE(std::isnan(power_law_line(fit, -3.0).ln_var_observed));
  }
}

// Probes the band at two places where its width has a simple form. The second ties the variance
// formula in power_law_line to the separately written se_ln_a in fit_power_law, so changing one
// without the other fails here.
TEST(power_law, band_of_the_line_is_the_t_interval_of_the_fitted_mean) {
  // points on no line; at the mean of ln V_bin the fitted mean's variance is s^2 / K
  const std::vector<PowerLawPoint> points = points_of({{{0, 1, 3, 2, 0, 5}, std::vector<std::int32_t>(6, 10)},
                                                       {{4, 6, 2, 9, 7, 1}, std::vector<std::int32_t>(6, 10)},
                                                       {{1, 0, 0, 2, 0, 0}, std::vector<std::int32_t>(6, 10)},
                                                       {{3, 3, 4, 2, 5, 3}, std::vector<std::int32_t>(6, 10)}});
  const PowerLawFit fit = fit_power_law(points, 0.95);
  double mean = 0.0;
  // The same mean of logarithms that the fit centres on, so dx is 0 up to rounding and only the 1
  // / K term is left.
  for (const PowerLawPoint& point : points) mean += std::log(point.var_binomial) / 4.0;
  const PowerLawLine line = power_law_line(fit, mean);
  // qt(0.975, 2) = 4.3026527297494619 (R 4)
  EXPECT_NEAR(line.half_width, 4.3026527297494619 * std::sqrt(fit.residual_variance / 4.0), 1e-12);
  EXPECT_NEAR(line.ln_var_observed, fit.ln_a + fit.b * mean, 1e-14);
  // at ln V_bin = 0 the band is ln A's own interval
  EXPECT_NEAR(power_law_line(fit, 0.0).half_width, fit.ln_a_ci_high - fit.ln_a, 1e-12);
  // At 0 the slope's term vanishes and the line returns the intercept.
  EXPECT_NEAR(power_law_line(fit, 0.0).ln_var_observed, fit.ln_a, 1e-15);
}

// Both lists hold 2 + 1 + 3 + 0 + 1 = 7 units, in a different order. The row with count 0 has no
// counterpart in the second list and must add nothing.
TEST(power_law, coordinates_of_rows_weigh_each_by_its_count) {
  // the varying case's first data set with its units repeated, as rows with counts and as single units
  const UnitRowList counted{{0, 8, 2}, {2, 10, 1}, {5, 12, 3}, {1, 9, 0}, {3, 15, 1}};
  const UnitRowList single{{0, 8, 1}, {2, 10, 1}, {5, 12, 1}, {0, 8, 1}, {5, 12, 1}, {5, 12, 1}, {3, 15, 1}};
  const PowerLawCoordinates a = power_law_coordinates(counted), b = power_law_coordinates(single);
  EXPECT_NEAR(a.var_observed, b.var_observed, 1e-15);
  EXPECT_NEAR(a.var_binomial, b.var_binomial, 1e-15);
  // equal sizes apart from a row of no units: V_bin is p (1 - p) / n exactly, p = 5 / 12
  const UnitRowList equal{{1, 4, 2}, {3, 4, 1}, {0, 9, 0}};
  const double p = 5.0 / 12.0;
  // Exact equality is meant: the equal-size branch evaluates this very expression, whereas
  // averaging reciprocals could differ in the last digit. The 9 in the empty row would force that
  // other branch if it counted.
  EXPECT_EQ(power_law_coordinates(equal).var_binomial, p * (1.0 - p) / 4.0);
}

// A single unit has no sample variance. In the second list there are two units, so it is the row
// with 5 of 4 that must reject the whole set, despite the valid row before it.
TEST(power_law, coordinates_need_two_valid_units) {
  const UnitRowList one{{1, 4, 1}};
  EXPECT_TRUE(std::isnan(power_law_coordinates(one).var_observed));
  const UnitRowList above{{1, 4, 1}, {5, 4, 1}};
  EXPECT_TRUE(std::isnan(power_law_coordinates(above).var_binomial));
}

}  // namespace
}  // namespace quillmere::fittool
