#pragma once
// Rows of units as the data tool keeps them: x and n in 8 bytes a row, and a count per row only in a
// data set where some row's count is not 1 (a file with a count column, a classic file of
// frequencies). Read as UnitRow values, one per row.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace quillmere::fittool {

// count units, each with x affected observations out of n. A file's row of one unit is a row of
// count 1; a count column gives its count as read. Counts are never expanded into units: everything
// downstream (the likelihood, the moments, the tests, the tables, the resampling) works on rows, so
// memory is set by the rows read, and by the distinct (x, n) where the analysis merges them.
struct UnitRow {
  std::int32_t x = 0;
  std::int32_t n = 0;
  std::int64_t count = 1;
};

// x and n of a row, as stored.
struct XOfN {
  std::int32_t x = 0;
  std::int32_t n = 0;
};
static_assert(sizeof(XOfN) == 8);

// A read-only view of rows (of a UnitRowList, or of a part of one): the rows' x and n, and their counts
// or null where every count is 1. Cheap to copy, as a span is; valid while the rows are unchanged.
class UnitRowSpan {
 public:
  class const_iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = UnitRow;
    using difference_type = std::ptrdiff_t;
    using reference = UnitRow;

    const_iterator() = default;
    const_iterator(const XOfN* units, const std::int64_t* counts, std::size_t at)
        : units_(units), counts_(counts), at_(at) {}
    UnitRow operator*() const { return {units_[at_].x, units_[at_].n, counts_ != nullptr ? counts_[at_] : 1}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const XOfN* units_ = nullptr;
    const std::int64_t* counts_ = nullptr;
    std::size_t at_ = 0;
  };

  UnitRowSpan() = default;
  UnitRowSpan(const XOfN* units, const std::int64_t* counts, std::size_t size)
      : units_(units), counts_(counts), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  UnitRow operator[](std::size_t i) const { return {units_[i].x, units_[i].n, counts_ != nullptr ? counts_[i] : 1}; }
  UnitRow front() const { return (*this)[0]; }
  UnitRow back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {units_, counts_, 0}; }
  const_iterator end() const { return {units_, counts_, size_}; }
  // The count rows from offset on.
  UnitRowSpan subspan(std::size_t offset, std::size_t count) const {
    return {units_ + offset, counts_ != nullptr ? counts_ + offset : nullptr, count};
  }
  // Whether every row has a count of 1 (so that counts() is null).
  bool all_counts_one() const { return counts_ == nullptr; }
  const XOfN* units() const { return units_; }
  const std::int64_t* counts() const { return counts_; }

 private:
  const XOfN* units_ = nullptr;
  const std::int64_t* counts_ = nullptr;
  std::size_t size_ = 0;
};

// The rows of a data set, in the order they were added. Each row's count is kept from the first row
// whose count is not 1 on (the rows before it then get a count of 1 each), so a data set of one unit a
// row costs 8 bytes a row.
class UnitRowList {
 public:
  using value_type = UnitRow;
  using const_iterator = UnitRowSpan::const_iterator;

  UnitRowList() = default;
  UnitRowList(std::initializer_list<UnitRow> rows) {
    reserve(rows.size());
    for (const UnitRow& row : rows) push_back(row);
  }

  std::size_t size() const { return units_.size(); }
  bool empty() const { return units_.empty(); }
  std::size_t capacity() const { return units_.capacity(); }
  UnitRow operator[](std::size_t i) const { return view()[i]; }
  UnitRow front() const { return view().front(); }
  UnitRow back() const { return view().back(); }
  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  bool all_counts_one() const { return counts_.empty(); }

  UnitRowSpan view() const { return {units_.data(), counts_.empty() ? nullptr : counts_.data(), units_.size()}; }
  operator UnitRowSpan() const { return view(); }  // NOLINT(google-explicit-constructor): read as a span is

  void push_back(const UnitRow& row) {
    if (counts_.empty() && row.count == 1) {
      units_.push_back({row.x, row.n});
    } else {
      push_back_counted(row);
    }
  }
  // Row i (< size()) made row.
  void set(std::size_t i, const UnitRow& row) {
    if (counts_.empty() && row.count != 1) spell_out_counts(units_.size());
    units_[i] = {row.x, row.n};
    if (!counts_.empty()) counts_[i] = row.count;
  }
  // Room for rows rows; the counts get theirs when the first count other than 1 comes.
  void reserve(std::size_t rows) { units_.reserve(rows); }
  void clear() {
    units_.clear();
    counts_.clear();
  }
  void shrink_to_fit() {
    units_.shrink_to_fit();
    counts_.shrink_to_fit();
  }

 private:
  // Counts of 1 for the first rows rows, with room for a count per row of the capacity.
  void spell_out_counts(std::size_t rows) {
    counts_.reserve(units_.capacity());
    counts_.assign(rows, 1);
  }
  // push_back of a row whose count is kept: apart, so that the rows of one unit each take the short
  // road inline (a reader's row).
  [[gnu::noinline]] void push_back_counted(const UnitRow& row) {
    units_.push_back({row.x, row.n});
    try {
      if (counts_.empty()) spell_out_counts(units_.size() - 1);
      counts_.push_back(row.count);
    } catch (...) {
      units_.pop_back();
      throw;
    }
  }

  std::vector<XOfN> units_;
  std::vector<std::int64_t> counts_;  // empty while every count is 1; else one per row
};

}  // namespace quillmere::fittool
