/*
 * Draws the benchmark units from a seeded generator and opens the null device, each on first use;
 * function-local statics then hand every later caller the same object or descriptor.
 */
#include "bench_data.h"

#include <fcntl.h>

#include <random>

namespace quillmere::bench {

namespace {

UnitObservations make_units() {
  constexpr double mean_proportion = 0.3;
  constexpr double dispersion = 0.2;
  std::mt19937 engine(19950101u);
  // Gamma draws of shapes 0.3 / 0.2 = 1.5 and 0.7 / 0.2 = 3.5 make a / (a + b) a beta variate of
  // mean 1.5 / 5 = 0.3, drawn afresh for each unit.
  std::gamma_distribution<double> affected_share(mean_proportion / dispersion, 1.0);
  std::gamma_distribution<double> unaffected_share((1.0 - mean_proportion) / dispersion, 1.0);
  UnitObservations units;
  for (std::int32_t i = 0; i < table_units; ++i) {
    const double a = affected_share(engine);
    const double b = unaffected_share(engine);
    std::binomial_distribution<std::int32_t> affected(table_unit_size, a / (a + b));
    units.affected_counts[static_cast<std::size_t>(i)] = affected(engine);
    units.unit_sizes[static_cast<std::size_t>(i)] = table_unit_size;
  }
  return units;
}

}  // namespace

const UnitObservations& benchmark_units() {
  static const UnitObservations units = make_units();
  return units;
}

int null_descriptor() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

}  // namespace quillmere::bench
