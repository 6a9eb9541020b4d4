#include "tests/chi_square_fit.h"

#include <array>
#include <cstddef>

#include "io/record_layout.h"
#include "tests/class_pooling.h"
#include "tests/tail_probability.h"

namespace quillmere {

namespace {

constexpr std::size_t class_capacity = 200;

constexpr Layout chi_square_lines{
    R"(/, 5X, " ChiSquare =  ", F10.3, 5X, " df= ", I4, /, 5X, " Classes pooled for Chi-square =", I4, )"
    R"(", (min Exp=", F5.1, "),", " Prob.=", F6.3)"};

// The classes of one test after pooling: a counted class stands in the statistic with its pooled
// observed count and expected frequency; the others have given theirs to a neighbour.
struct PooledClasses {
  std::array<double, class_capacity> expected{};
  std::array<std::int32_t, class_capacity> observed{};
  std::array<std::uint8_t, class_capacity> counted{};
};

}  // namespace

void chi_square_fit(std::span<const double> expected, const FrequencyTable& table, std::int32_t unit_size,
                    std::int32_t df_reduction, float min_expected, ReportWriter& report) {
  PooledClasses classes;
  pool_classes(expected, table.counts, unit_size, static_cast<double>(min_expected), classes.expected,
               classes.observed, classes.counted);

  float statistic = 0.0f;
  std::int32_t counted = 0;
  for (std::int32_t x = unit_size; x >= 0; --x) {
    const auto at = static_cast<std::size_t>(x);
    if (classes.counted[at] == 0) continue;
    const double difference = static_cast<double>(classes.observed[at]) - classes.expected[at];
    const double contribution = difference * difference / classes.expected[at];
    // The statistic is a single-precision total, rounded after every class.
    statistic = static_cast<float>(static_cast<double>(statistic) + contribution);
    ++counted;
  }

  const std::int32_t degrees_of_freedom = counted - df_reduction;
  const std::int32_t pooled_classes = (unit_size + 1) - counted;
  const double probability = chi_square_tail(static_cast<double>(statistic), degrees_of_freedom, report);
  report.write<chi_square_lines>(statistic, degrees_of_freedom, pooled_classes, min_expected, probability);
}

}  // namespace quillmere
