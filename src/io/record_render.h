#pragma once
// Rendering of record layouts: the values of one report line turned into finished records.

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "io/record_layout.h"

namespace quillmere {

// One value of a report line. A float is a single-precision value (at most 7 significant digits
// are printed), a double a double-precision one (at most 16).
class Value {
 public:
  enum class Kind : std::uint8_t { integer, real, single, text };

  constexpr Value(std::int32_t value) : kind_(Kind::integer), integer_(value) {}
  constexpr Value(double value) : kind_(Kind::real), real_(value) {}
  constexpr Value(float value) : kind_(Kind::single), real_(static_cast<double>(value)) {}
  constexpr Value(std::string_view value) : kind_(Kind::text), text_(value) {}

  constexpr Kind kind() const { return kind_; }
  constexpr std::int32_t integer() const { return integer_; }
  // The real value, a single-precision one widened exactly.
  constexpr double real() const { return real_; }
  constexpr std::string_view text() const { return text_; }

 private:
  Kind kind_;
  std::int32_t integer_ = 0;
  double real_ = 0.0;
  std::string_view text_{};
};

// The records produced by one write: in the batch's own fixed buffer, or straight in storage it is
// given (the report file's buffer), each record then followed by a line end. Records beyond the
// capacities are dropped (no layout of the system comes near them).
class RecordBatch {
 public:
  static constexpr int char_capacity = 8192;
  static constexpr int record_capacity = 64;
  // append_blanks blanks a short request by a whole block of this size, in one fixed-size fill;
  // the block's spare end lies in the slack behind the capacity.
  static constexpr int blank_block = 32;
  // Bytes of the storage a batch is given: the characters, a CR LF for every record, and the slack
  // of a blank block.
  static constexpr std::size_t storage_size = char_capacity + 2 * record_capacity + blank_block;

  RecordBatch() = default;
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  int record_count() const { return count_; }
  // Record index's characters, without its line end.
  std::string_view record(int index) const {
    return {chars_ + starts_[index],
            static_cast<std::size_t>(starts_[index + 1] - starts_[index] - (line_ends_ ? 2 : 0))};
  }
  // Every byte of the records, line ends included.
  std::size_t size() const { return static_cast<std::size_t>(used_); }

  // The next records go to storage (storage_size bytes), each followed by CR LF.
  void use_storage(char* storage) { chars_ = storage; line_ends_ = true; }
  // The next records go to the batch's own buffer, without line ends.
  void use_own_storage() { chars_ = own_.data(); line_ends_ = false; }

  void clear() { count_ = 0; used_ = 0; limit_ = char_capacity; starts_[0] = 0; }
  // Appends to the record being built.
  void append(std::string_view text);
  void append(char c, int repeat);
  // Appends size blanks and gives them to be written over (a field filled in from its right end);
  // nullptr, appending nothing, when they do not fit.
  char* append_blanks(int size) {
    if (size < 0 || size > limit_ - used_) return nullptr;
    char* space = chars_ + used_;
    if (size <= blank_block) {
      std::memset(space, ' ', blank_block);
    } else {
      std::memset(space, ' ', static_cast<std::size_t>(size));
    }
    used_ += size;
    return space;
  }
  // Ends the record being built, with the line end; the next append starts a new one.
  void end_record() {
    if (count_ >= record_capacity) {
      used_ = starts_[count_];
      return;
    }
    // the line end lies beyond the characters' capacity, in room kept for it
    if (line_ends_) {
      chars_[used_] = '\r';
      chars_[used_ + 1] = '\n';
      used_ += 2;
      limit_ += 2;
    }
    starts_[++count_] = used_;
  }

 private:
  std::array<char, storage_size> own_{};
  char* chars_ = own_.data();
  bool line_ends_ = false;
  std::array<int, record_capacity + 1> starts_{};
  int count_ = 0;
  int used_ = 0;
  // Where the characters must end: the capacity, moved on by the line ends written.
  int limit_ = char_capacity;
};

// Renders the layout with its values into batch (cleared first): literals, nX, / and groups in order,
// each data field taking the next value. When the values run out, processing goes on up to the next
// data field and stops; blanks still pending from nX are dropped. When values remain at the end of
// the layout, a new record starts at the last top-level group (or at the beginning).
void render_records(const Layout& layout, std::span<const Value> values, RecordBatch& batch);

// The nearest 16 significant digits of a double, ties away from zero, as 0.d1d2...d16 x 10^exponent.
// Zero has the single digit 0 and exponent 0.
struct DecimalDigits {
  std::array<char, 17> digits{};
  int count = 0;
  int exponent = 0;
  bool negative = false;
};
DecimalDigits decimal_digits(double value);

}  // namespace quillmere
