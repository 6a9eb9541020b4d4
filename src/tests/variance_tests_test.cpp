#include "tests/variance_tests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

std::string run_tests(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n, double p) {
  CapturedReport out;
  variance_tests(x, n, static_cast<std::int32_t>(x.size()), p, out.writer);
  return std::string{out.report_text()};
}

// The four record groups: heading; empty line and homogeneity; index; empty line and C(alpha).
std::string expected_report(const char* chi_square, const char* df, const char* homogeneity_probability,
                            const char* index, const char* z, const char* c_alpha_probability) {
  return std::string{"    Tests of Variances:\r\n"} + "\r\n" + "        Homogeneity of variances: Chi Square=" +
         chi_square + ", df=" + df + ", Prob.=" + homogeneity_probability + "\r\n" +
         "                    Index of Dispersion (D) = " + index + "\r\n" + "\r\n" +
         "        C(alpha) test for BBD: Z=" + z + ", Prob.=" + c_alpha_probability + "\r\n";
}

TEST(variance_tests, writes_the_over_dispersed_worked_example) {
  // SS = 46, X2 = 46 / 2.4 = 19.1667, D = 6.39, Z = (46 / 0.24 - 40) / sqrt(720) = 5.652.
  EXPECT_EQ(run_tests({0, 2, 5, 9}, {10, 10, 10, 10}, 0.4),
            expected_report("   19.17", "  3", "   .000", "   6.39", "   5.652", "   .000"));
}

TEST(variance_tests, writes_the_under_dispersed_worked_example) {
  // X2 = 2 / 2.4 = 0.8333 with probability 0.841; Z = (2 / 0.24 - 40) / sqrt(720) = -1.180 < 0,
  // so the one-sided probability is 1.
  EXPECT_EQ(run_tests({3, 4, 4, 5}, {10, 10, 10, 10}, 0.4),
            expected_report("     .83", "  3", "   .841", "    .28", "  -1.180", "  1.000"));
}

TEST(variance_tests, uses_each_units_own_size) {
  // Two units of sizes 2 and 6 at p = 0.4: X2 = 0.04 / 0.48 + 0.36 / 1.44 = 0.3333 with one degree of
  // freedom (probability 1 - erf(0.4082) = 0.564) and D = X2; size total 8, pair total 2 + 30,
  // Z = (0.4 / 0.24 - 8) / 8 = -0.792.
  EXPECT_EQ(run_tests({1, 3}, {2, 6}, 0.4), expected_report("     .33", "  1", "   .564", "    .33", "   -.792", "  1.000"));
}

TEST(variance_tests, gives_one_half_at_a_z_of_exactly_zero) {
  // At p = 0.5 the deviations 0 and 1 give SS / (p q) = 4, the size total: Z = 0 and 1 - Phi(0).
  EXPECT_EQ(run_tests({1, 2}, {2, 2}, 0.5), expected_report("    2.00", "  1", "   .157", "   2.00", "    .000", "   .500"));
}

}  // namespace
}  // namespace quillmere
