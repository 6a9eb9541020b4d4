/*
 * Turns runs of equal units into one entry per unit, and per-unit counts into a tally by class,
 * writing only into storage the caller passes and keeping no state between calls.
 */
#include "observations.h"

#include <algorithm>

namespace quillmere {

void expand_pairs(std::span<const std::int32_t> pair_x, std::span<const std::int32_t> pair_frequency,
                  std::int32_t pair_count, std::int32_t unit_size, std::span<std::int32_t> affected_counts,
                  std::span<std::int32_t> unit_sizes) {
  // One index writes both arrays, so the shorter span sets the limit.
  const auto room = static_cast<std::int64_t>(std::min(affected_counts.size(), unit_sizes.size()));
  const auto records = std::min<std::int64_t>(pair_count, static_cast<std::int64_t>(std::min(pair_x.size(), pair_frequency.size())));
  // Frequencies are summed in 64 bits, so up to 2^31 of them cannot overflow the total.
  std::int64_t running_total = 0;
  std::int64_t next_unit = 1;
  for (std::int64_t k = 0; k < records; ++k) {
    running_total += pair_frequency[k];
    // units are filled from the next unit number on, so a negative frequency removes nothing
    while (next_unit <= running_total && next_unit <= room) {
      affected_counts[next_unit - 1] = pair_x[k];
      unit_sizes[next_unit - 1] = unit_size;
      ++next_unit;
    }
  }
}

void tabulate_counts(std::span<const std::int32_t> affected_counts, std::int32_t unit_count, std::int32_t top,
                     FrequencyTable& table) {
  // A top beyond the table is cut to its last class; a negative top clears and counts nothing.
  const std::int32_t last_class = std::min<std::int32_t>(top, class_capacity_of_tables - 1);
  if (last_class >= 0) std::fill_n(table.counts.begin(), last_class + 1, 0);
  const auto units = std::min<std::int64_t>(unit_count, static_cast<std::int64_t>(affected_counts.size()));
  for (std::int64_t i = 0; i < units; ++i) {
    const std::int32_t x = affected_counts[i];
    if (x >= 0 && x <= last_class) ++table.counts[x];
  }
}

}  // namespace quillmere
