#pragma once
// Rendering of record layouts: the values of one report line turned into finished records.

#include <array>
#include <cmath>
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

// The records the record engine renders from one layout and its values, in the batch's own fixed
// buffer, without line ends. Records beyond the capacities are dropped (no layout of the system
// comes near them).
class RecordBatch {
 public:
  static constexpr int char_capacity = 8192;
  static constexpr int record_capacity = 64;
  // append_blanks blanks a short request by a whole block of this size, in one fixed-size fill;
  // the block's spare end lies in the slack behind the capacity.
  static constexpr int blank_block = 32;

  RecordBatch() = default;
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;

  int record_count() const { return count_; }
  // Record index's characters.
  std::string_view record(int index) const {
    return {chars_.data() + starts_[index], static_cast<std::size_t>(starts_[index + 1] - starts_[index])};
  }

  void clear() { count_ = 0; used_ = 0; starts_[0] = 0; }
  // Appends to the record being built.
  void append(std::string_view text);
  void append(char c, int repeat);
  // Appends size blanks and gives them to be written over (a field filled in from its right end);
  // nullptr, appending nothing, when they do not fit.
  char* append_blanks(int size) {
    if (size < 0 || size > char_capacity - used_) return nullptr;
    char* space = chars_.data() + used_;
    if (size <= blank_block) {
      std::memset(space, ' ', blank_block);
    } else {
      std::memset(space, ' ', static_cast<std::size_t>(size));
    }
    used_ += size;
    return space;
  }
  // Ends the record being built; the next append starts a new one.
  void end_record() {
    if (count_ >= record_capacity) {
      used_ = starts_[count_];
      return;
    }
    starts_[++count_] = used_;
  }

 private:
  std::array<char, char_capacity + blank_block> chars_{};
  std::array<int, record_capacity + 1> starts_{};
  int count_ = 0;
  int used_ = 0;
};

// Field writers on a field's width columns, already blank, each filling exactly width columns: a
// number too wide for the field fills it with asterisks, a text longer than the field is cut to its
// first width characters. The short roads are inline here, for the layouts rendered by code made for
// each of them (planned_render.h) and for the record engine below.
namespace field_detail {
// Powers of ten that are exact doubles, for the digits after the point of a directly rounded field.
inline constexpr std::array<double, 9> exact_powers_of_ten{1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// 10^k for every k whose power fits 32 bits: the smallest magnitude with k + 1 digits.
inline constexpr std::array<std::uint32_t, 10> integer_powers_of_ten{
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
// The two-character texts "00" to "99", for writing digits two at a time.
inline constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Whether the decimal digits of magnitude (at least one) fit in room columns: one comparison instead
// of a check on every digit written.
inline bool digits_fit(std::uint32_t magnitude, int room) {
  if (room >= static_cast<int>(integer_powers_of_ten.size())) return true;
  return room > 0 && magnitude < integer_powers_of_ten[static_cast<std::size_t>(room)];
}

// Writes the last count decimal digits of magnitude (leading zeros included) right to left, the last
// just before end, two at a time; gives the first written.
inline char* put_last_digits_before(char* end, std::uint32_t magnitude, int count) {
  for (; count >= 2; count -= 2) {
    const std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs.data() + 2 * pair, 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + magnitude % 10);
  return end;
}

// Writes the decimal digits of magnitude (at least one) right to left, the last just before end, two
// at a time; gives the first. The caller has made sure they fit.
inline char* put_digits_before(char* end, std::uint32_t magnitude) {
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    end -= 2;
    std::memcpy(end, digit_pairs.data() + 2 * pair, 2);
  }
  if (magnitude >= 10) {
    end -= 2;
    std::memcpy(end, digit_pairs.data() + 2 * magnitude, 2);
    return end;
  }
  *--end = static_cast<char>('0' + magnitude);
  return end;
}
}  // namespace field_detail

// Fills the field with asterisks: the text of a number that does not fit it, or (in the record
// engine) of a value of the wrong kind.
inline void put_asterisks(char* field, int width) { std::memset(field, '*', static_cast<std::size_t>(width)); }

// An integer, right-aligned.
inline void put_integer_field(char* field, std::int32_t integer, int width) {
  const bool negative = integer < 0;
  const std::uint32_t magnitude =
      negative ? 0U - static_cast<std::uint32_t>(integer) : static_cast<std::uint32_t>(integer);
  if (!field_detail::digits_fit(magnitude, width - (negative ? 1 : 0))) {
    put_asterisks(field, width);
    return;
  }
  char* const first = field_detail::put_digits_before(field + width, magnitude);
  if (negative) first[-1] = '-';
}

// Whether a finite fixed-point field can be rounded straight from the value scaled by 10^d and give
// the same text as rounding its 16 digits: the scaled value holds at most 6 (precision 7, a single)
// or 8 (a double) digits before its point, so no digit beyond the precision limit is printed and the
// scaling's rounding error is below 1e-8; and its fraction lies clear of one half, where the 16-digit
// rounding could decide otherwise. rounded is then the magnitude scaled and rounded.
inline bool fixed_rounds_directly(double real, int precision, int digits_after, std::uint32_t& rounded) {
  constexpr double undecided_margin = 1e-6;
  if (digits_after < 0 || digits_after >= static_cast<int>(field_detail::exact_powers_of_ten.size())) return false;
  const double scaled = std::fabs(real) * field_detail::exact_powers_of_ten[static_cast<std::size_t>(digits_after)];
  if (!(scaled < (precision <= 7 ? 1e6 : 1e8))) return false;
  // below 1e8, the whole part converts exactly and the fraction is the exact difference
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (fraction > 0.5 - undecided_margin && fraction < 0.5 + undecided_margin) return false;
  rounded = whole + (fraction > 0.5 ? 1U : 0U);
  return true;
}

// A fixed-point field from its magnitude scaled by 10^d and rounded (fixed_rounds_directly): a sign,
// the digits before the point (none when they are 0, except "0." when there are no digits at all),
// the point and digits_after digits.
inline void put_rounded_fixed_field(char* field, std::uint32_t rounded, bool negative_value, int width,
                                    int digits_after) {
  const std::uint32_t unit = field_detail::integer_powers_of_ten[static_cast<std::size_t>(digits_after)];
  const std::uint32_t before_point = rounded / unit;
  const bool negative = rounded != 0 && negative_value;
  const int room_before_point = width - 1 - digits_after - (negative ? 1 : 0);
  const bool fits = before_point > 0 ? field_detail::digits_fit(before_point, room_before_point)
                                     : room_before_point >= (digits_after == 0 ? 1 : 0);
  if (!fits) {
    put_asterisks(field, width);
    return;
  }
  char* next = field_detail::put_last_digits_before(field + width, rounded % unit, digits_after);
  *--next = '.';
  if (before_point > 0) next = field_detail::put_digits_before(next, before_point);
  else if (digits_after == 0) *--next = '0';
  if (negative) next[-1] = '-';
}

// A fixed-point field from the value's 16 digits rounded for it (at most precision significant), or
// the marker of a value that is not a finite number: the road of the fields fixed_rounds_directly
// leaves.
void put_fixed_field(char* field, double real, int precision, int width, int digits_after);
// A G field: fixed form with significant digits and four blanks while the exponent allows, else the
// exponent form.
void put_general_field(char* field, double real, int precision, int width, int significant);
// A text, right-aligned, its first width characters when it is longer.
void put_text_field(char* field, std::string_view text, int width);

// The record engine: renders the layout with its values into batch (cleared first), following its
// items at run time: literals, nX, / and groups in order, each data field taking the next value.
// It is the reference the code made for each layout is tested against; the program's lines are
// written by that code (ReportWriter). When the values run out, processing goes on up to the next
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
