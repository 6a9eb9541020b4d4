#pragma once
// Observations of one data set in their two shapes: per sampling unit, and counted by class.

#include <array>
#include <cstdint>
#include <span>

namespace quillmere {

// Most sampling units a data set may hold.
constexpr int unit_capacity = 999;
// Most pair records a data set in the pair layout may hold.
constexpr int pair_capacity = 200;
// Classes x = 0..199 of a frequency table or a table of expected frequencies; also the rows of each
// column of the fit's tail counts (its class_capacity), so the largest x_i, n_i - x_i and n_i the fit
// accepts is 200.
constexpr int class_capacity_of_tables = 200;

// Per-unit observations: unit i (0-based here) has affected_counts[i] affected out of unit_sizes[i].
// Only the first unit_count entries of the current data set carry meaning.
struct UnitObservations {
  std::array<std::int32_t, unit_capacity> affected_counts{};
  std::array<std::int32_t, unit_capacity> unit_sizes{};
};

// counts[x] is the number of units with x affected, for x = 0..top of the last tabulation.
struct FrequencyTable {
  std::array<std::int32_t, class_capacity_of_tables> counts{};
};

// Lays the pair records out as units, in record order: record k gives pair_frequency[k] units with
// pair_x[k] affected, each of size unit_size. A frequency of 0 gives no unit; a negative frequency
// lowers the running total without removing units already filled. Never writes past the spans.
void expand_pairs(std::span<const std::int32_t> pair_x, std::span<const std::int32_t> pair_frequency,
                  std::int32_t pair_count, std::int32_t unit_size, std::span<std::int32_t> affected_counts,
                  std::span<std::int32_t> unit_sizes);

// Clears classes 0..top and counts each of the first unit_count units into its class; a unit whose
// count lies outside 0..top is counted nowhere. top must be below the table's capacity.
void tabulate_counts(std::span<const std::int32_t> affected_counts, std::int32_t unit_count, std::int32_t top,
                     FrequencyTable& table);

}  // namespace quillmere
