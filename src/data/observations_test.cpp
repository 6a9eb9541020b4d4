/*
 * Checks both conversions against results written out by hand. The tests that run through a list
 * of cases first fill the output with a marker, -1 or 99, so an entry written beyond the expected
 * range shows as a lost marker.
 */
#include "data/observations.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace quillmere {
namespace {

TEST(expand_pairs, lays_units_out_in_record_order) {
  struct Case {
    std::vector<std::int32_t> x, frequency;
    std::vector<std::int32_t> expected_x;  // units filled, in order
  };
  const Case cases[] = {
      {{0, 1, 2}, {12, 5, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}},
      {{7, 8, 9}, {4, 0, 6}, {7, 7, 7, 7, 9, 9, 9, 9, 9, 9}},
      // a negative frequency lowers the running total and removes nothing: the third record fills
      // units from the next unit number on, up to the total 3 - 2 + 4 = 5
      {{1, 2, 3}, {3, -2, 4}, {1, 1, 1, 3, 3}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_x.size());
    UnitObservations units;
    units.affected_counts.fill(-1);
    units.unit_sizes.fill(-1);
    expand_pairs(c.x, c.frequency, static_cast<std::int32_t>(c.x.size()), 4, units.affected_counts, units.unit_sizes);
    for (std::size_t i = 0; i < c.expected_x.size(); ++i) {
      EXPECT_EQ(units.affected_counts[i], c.expected_x[i]) << "unit " << i + 1;
      EXPECT_EQ(units.unit_sizes[i], 4) << "unit " << i + 1;
    }
    // The entry after the last expected unit must still hold the marker, which catches one unit
    // too many; with no records this is entry 0.
    EXPECT_EQ(units.affected_counts[c.expected_x.size()], -1);
  }
}

// The running total reaches 1000, but filling stops at the third unit because the spans hold no
// more.
TEST(expand_pairs, never_writes_past_the_units) {
  std::array<std::int32_t, 3> x{}, n{};
  const std::int32_t pair_x[] = {5};
  const std::int32_t frequency[] = {1000};
  expand_pairs(pair_x, frequency, 1, 9, x, n);
  EXPECT_EQ(x, (std::array<std::int32_t, 3>{5, 5, 5}));
}

TEST(tabulate_counts, counts_units_by_class) {
  struct Case {
    std::vector<std::int32_t> x;
    std::int32_t top;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}, 4, {12, 5, 3, 0, 0}},
      {{0, 3, 3, 1}, 3, {1, 1, 0, 2}},
      {{2, 0, 5}, 5, {1, 0, 1, 0, 0, 1}},
      {{2, 7, 0, -1}, 5, {1, 0, 1, 0, 0, 0}},  // outside 0..top: counted nowhere
      {{}, 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    FrequencyTable table;
    // Old contents must not leak into the tally: without clearing, class 0 of the first case would
    // be 99 + 12 = 111.
    table.counts.fill(99);
    tabulate_counts(c.x, static_cast<std::int32_t>(c.x.size()), c.top, table);
    // Classes 0..top are top + 1 entries, hence the + 1 in the end position.
    const std::vector<std::int32_t> counted(table.counts.begin(), table.counts.begin() + c.top + 1);
    EXPECT_EQ(counted, c.expected);
    EXPECT_EQ(table.counts[c.top + 1], 99);  // entries above top are not touched
  }
}

}  // namespace
}  // namespace quillmere
