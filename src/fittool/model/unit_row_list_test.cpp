/*
 * Checks that a list of rows gives back each x, n and count as it was put in, whichever way it is
 * read, and that counts are stored only once one of them is not 1. The tests fill a UnitRowList by
 * push_back, an initializer list or set, then pass it with the wanted rows to expect_rows. What
 * the list stores for counts is checked beside that, through all_counts_one and counts().
 */
#include "fittool/model/unit_row_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quillmere::fittool {
namespace {

constexpr std::int32_t largest_n = std::numeric_limits<std::int32_t>::max();

// Every way of reading the rows (index, range, a view and its one-row parts) gives rows, in order.
void expect_rows(const UnitRowList& list, const std::vector<UnitRow>& rows) {
  // A failed ASSERT leaves only this helper, not the test that called it; it also keeps the loops
  // below from indexing past rows.
  ASSERT_EQ(list.size(), rows.size());
  std::size_t i = 0;
  for (const UnitRow& row : list) {
    ASSERT_LT(i, rows.size());
    EXPECT_EQ(row.x, rows[i].x) << "row " << i;
    EXPECT_EQ(row.n, rows[i].n) << "row " << i;
    EXPECT_EQ(row.count, rows[i].count) << "row " << i;
    ++i;
  }
  const UnitRowSpan view = list;
  for (i = 0; i < rows.size(); ++i) {
    const UnitRow at = list[i];
    // A one-row part must move the counts along with x and n: a subspan that shifted only the
    // units would give row 0's count here for each i.
    const UnitRow one = view.subspan(i, 1).front();
    EXPECT_EQ(at.x, rows[i].x) << "row " << i;
    EXPECT_EQ(at.count, rows[i].count) << "row " << i;
    EXPECT_EQ(one.n, rows[i].n) << "row " << i;
    EXPECT_EQ(one.count, rows[i].count) << "row " << i;
  }
}

TEST(unit_row_list, keeps_counts_only_from_the_first_count_other_than_1) {
  struct Case {
    const char* name;
    std::vector<UnitRow> rows;
    bool counted;
  };
  std::vector<UnitRow> late;
  // x stays at most 50 and n at least 50, so x <= n holds throughout; i = 50 gives 50 of 51.
  for (std::int32_t i = 0; i < 100000; ++i) late.push_back({i % 51, 50 + i % 7, 1});
  std::vector<UnitRow> late_count = late;
  // The 2 comes at index 100,000, so a count of 1 must first be filled in for each earlier row;
  // the 1 after it is then stored too.
  late_count.push_back({3, 10, 2});
  late_count.push_back({4, 10, 1});
  std::vector<UnitRow> first_count = late;
  first_count.insert(first_count.begin(), UnitRow{1, 2, 7});
  const Case cases[] = {
      {"units one a row", late, false},
      {"a count after 100,000 rows of 1, and a 1 after it", late_count, true},
      {"a count in the first row", first_count, true},
      {"the largest n and x, and the largest count a file gives",
       {{0, largest_n, 1}, {largest_n, largest_n, largest_n}, {5, 9, 1}},
       true},
      {"counts beyond 32 bits, and rows of no units, as given",
       {{1, 4, std::int64_t{1} << 40}, {0, 9, 0}, {2, 3, -1}, {1, 1, std::numeric_limits<std::int64_t>::max()}},
       true},
      {"no rows", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitRowList list;
    list.reserve(c.rows.size());
    for (const UnitRow& row : c.rows) list.push_back(row);
    expect_rows(list, c.rows);
    EXPECT_EQ(list.all_counts_one(), !c.counted);
    EXPECT_EQ(list.view().counts() == nullptr, !c.counted);
    // the reserve from a first reading holds the counts that come later too
    EXPECT_EQ(list.capacity(), c.rows.size());
  }
}

TEST(unit_row_list, set_and_clear_keep_each_rows_count) {
  UnitRowList list{{1, 5, 1}, {2, 5, 1}, {3, 5, 1}};
  list.set(0, {0, 6, 1});
  expect_rows(list, {{0, 6, 1}, {2, 5, 1}, {3, 5, 1}});
  EXPECT_TRUE(list.all_counts_one());
  list.set(2, {3, 7, 4});
  expect_rows(list, {{0, 6, 1}, {2, 5, 1}, {3, 7, 4}});
  // Setting the count back to 1 does not drop the stored counts, so the row pushed next must have
  // its 1 stored as well to keep one count per row.
  list.set(2, {3, 7, 1});
  list.push_back({1, 2, 1});
  expect_rows(list, {{0, 6, 1}, {2, 5, 1}, {3, 7, 1}, {1, 2, 1}});
  // a list used again (a bootstrap's replicates) starts with every count 1
  list.clear();
  EXPECT_TRUE(list.empty());
  list.push_back({2, 4, 1});
  EXPECT_TRUE(list.all_counts_one());
  expect_rows(list, {{2, 4, 1}});
}

}  // namespace
}  // namespace quillmere::fittool
