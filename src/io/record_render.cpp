#include "io/record_render.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quillmere {

void RecordBatch::append(std::string_view text) {
  const int room = limit_ - used_;
  const int size = std::min(static_cast<int>(text.size()), room);
  if (size <= 0) return;
  std::memcpy(chars_ + used_, text.data(), static_cast<std::size_t>(size));
  used_ += size;
}

void RecordBatch::append(char c, int repeat) {
  const int size = std::min(repeat, limit_ - used_);
  if (size <= 0) return;
  std::memset(chars_ + used_, c, static_cast<std::size_t>(size));
  used_ += size;
}

namespace {

// Digits of the magnitude as 0.d1d2... x 10^exponent, rounded for one field.
struct FieldDigits {
  std::array<char, 400> digits{};
  int count = 0;
  int exponent = 0;
  bool zero = true;
};

// Adds one unit in the last digit; a carry out of the first digit raises the exponent.
void increment(char* digits, int count, int& exponent) {
  for (int i = count - 1; i >= 0; --i) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  if (count > 0) digits[0] = '1';
  ++exponent;
}

// Rounds the 16-digit string to wanted digits, of which at most precision_limit are significant
// (the others print as 0): the first digit dropped decides, 5 to 9 rounding the magnitude up.
FieldDigits round_for_field(const DecimalDigits& source, int wanted, int precision_limit) {
  FieldDigits out;
  out.exponent = source.exponent;
  if (wanted < 0 || (source.count == 1 && source.digits[0] == '0')) return out;
  const int kept = std::min(wanted, precision_limit);
  const int capacity = static_cast<int>(out.digits.size());
  const int total = std::min(wanted, capacity);
  if (kept == 0) {
    if (source.digits[0] >= '5') {
      out.digits[0] = '1';
      out.count = 1;
      ++out.exponent;
      out.zero = false;
      // digits beyond the one carried in are zeros
      for (int i = 1; i < std::min(wanted + 1, capacity); ++i) out.digits[i] = '0';
      out.count = std::min(wanted + 1, capacity);
    }
    return out;
  }
  for (int i = 0; i < kept; ++i) out.digits[i] = i < source.count ? source.digits[i] : '0';
  if (kept < source.count && source.digits[kept] >= '5') {
    const int before = out.exponent;
    increment(out.digits.data(), kept, out.exponent);
    (void)before;
  }
  for (int i = kept; i < total; ++i) out.digits[i] = '0';
  out.count = total;
  out.zero = std::all_of(out.digits.begin(), out.digits.begin() + out.count, [](char c) { return c == '0'; });
  return out;
}

// Pads to the field width on the left, or fills the field with asterisks when the text is too long.
void write_padded(RecordBatch& batch, std::string_view text, int width) {
  if (static_cast<int>(text.size()) > width) {
    batch.append('*', width);
    return;
  }
  batch.append(' ', width - static_cast<int>(text.size()));
  batch.append(text);
}

// Powers of ten that are exact doubles, for the digits after the point of a directly rounded field.
constexpr std::array<double, 9> exact_powers_of_ten{1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// 10^k for every k whose power fits 32 bits: the smallest magnitude with k + 1 digits.
constexpr std::array<std::uint32_t, 10> integer_powers_of_ten{1,      10,      100,      1000,      10000,
                                                              100000, 1000000, 10000000, 100000000, 1000000000};

// Whether the decimal digits of magnitude (at least one) fit in room columns: one comparison instead
// of a check on every digit written.
bool digits_fit(std::uint32_t magnitude, int room) {
  if (room >= static_cast<int>(integer_powers_of_ten.size())) return true;
  return room > 0 && magnitude < integer_powers_of_ten[static_cast<std::size_t>(room)];
}

// The two-character texts "00" to "99", for writing digits two at a time.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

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

// Marker of a value that is not a finite number, followed by periods to the full width.
void write_non_finite(RecordBatch& batch, double value, int width) {
  std::string_view marker = "1#INF";
  if (std::isnan(value)) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool quiet = (bits & (std::uint64_t{1} << 51)) != 0;
    const bool negative = (bits >> 63) != 0;
    // the indefinite value of invalid operations carries the sign bit
    marker = !quiet ? "1#SNAN" : negative ? "1#IND" : "1#QNAN";
  }
  if (static_cast<int>(marker.size()) > width) {
    batch.append('*', width);
    return;
  }
  batch.append(marker);
  batch.append('.', width - static_cast<int>(marker.size()));
}

void write_integer(RecordBatch& batch, const Value& value, int leading_blanks, int width) {
  if (value.kind() != Value::Kind::integer) {
    batch.append(' ', leading_blanks);
    batch.append('*', width);
    return;
  }
  char* space = batch.append_blanks(leading_blanks + width);
  if (space == nullptr) return;
  const std::int32_t integer = value.integer();
  const bool negative = integer < 0;
  const std::uint32_t magnitude = negative ? 0U - static_cast<std::uint32_t>(integer) : static_cast<std::uint32_t>(integer);
  char* const field = space + leading_blanks;
  // a text longer than the field leaves the field filled with asterisks
  if (!digits_fit(magnitude, width - (negative ? 1 : 0))) {
    std::memset(field, '*', static_cast<std::size_t>(width));
    return;
  }
  char* const first = put_digits_before(field + width, magnitude);
  if (negative) first[-1] = '-';
}

double real_of(const Value& value) {
  return value.kind() == Value::Kind::integer ? static_cast<double>(value.integer()) : value.real();
}

int precision_of(const Value& value) { return value.kind() == Value::Kind::single ? 7 : 16; }

// Fixed-point text of already rounded digits: no leading zero, d digits after the point.
void fixed_text(const FieldDigits& rounded, bool negative, int digits_after, char* text, int& length) {
  length = 0;
  if (rounded.zero) {
    if (digits_after == 0) text[length++] = '0';
    text[length++] = '.';
    for (int i = 0; i < digits_after; ++i) text[length++] = '0';
    return;
  }
  if (negative) text[length++] = '-';
  const int k = rounded.exponent;
  for (int i = 0; i < k; ++i) text[length++] = i < rounded.count ? rounded.digits[i] : '0';
  text[length++] = '.';
  for (int i = 0; i < digits_after; ++i) {
    const int source = k + i;  // position in the digit string; negative positions are leading zeros
    text[length++] = source >= 0 && source < rounded.count ? rounded.digits[source] : '0';
  }
}


// Renders a fixed-point field straight from the value scaled by 10^d, when that gives the same text
// as rounding its 16 digits: the scaled value holds at most 6 (single) or 8 (double) digits before
// its point, so no digit beyond the precision limit is printed and the scaling's rounding error is
// below 1e-8; and its fraction lies clear of one half, where the 16-digit rounding could decide
// otherwise. False when the field needs the digits.
bool write_fixed_directly(RecordBatch& batch, double real, int precision, int leading_blanks, int width,
                          int digits_after) {
  constexpr double undecided_margin = 1e-6;
  if (digits_after < 0 || digits_after >= static_cast<int>(exact_powers_of_ten.size())) return false;
  const double magnitude = std::fabs(real);
  const double scaled = magnitude * exact_powers_of_ten[static_cast<std::size_t>(digits_after)];
  if (!(scaled < (precision <= 7 ? 1e6 : 1e8))) return false;
  // below 1e8, the whole part converts exactly and the fraction is the exact difference
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (fraction > 0.5 - undecided_margin && fraction < 0.5 + undecided_margin) return false;
  const std::uint32_t rounded = whole + (fraction > 0.5 ? 1U : 0U);

  char* space = batch.append_blanks(leading_blanks + width);
  if (space == nullptr) return true;
  // the text: a sign, the digits before the point (none when they are 0, except "0." when there are
  // no digits at all), the point and digits_after digits; a text longer than the field leaves the
  // field filled with asterisks
  const std::uint32_t unit = integer_powers_of_ten[static_cast<std::size_t>(digits_after)];
  const std::uint32_t before_point = rounded / unit;
  const bool negative = rounded != 0 && real < 0.0;
  const int room_before_point = width - 1 - digits_after - (negative ? 1 : 0);
  const bool fits = before_point > 0 ? digits_fit(before_point, room_before_point)
                                     : room_before_point >= (digits_after == 0 ? 1 : 0);
  char* const field = space + leading_blanks;
  if (!fits) {
    std::memset(field, '*', static_cast<std::size_t>(width));
    return true;
  }
  char* next = put_last_digits_before(field + width, rounded % unit, digits_after);
  *--next = '.';
  if (before_point > 0) next = put_digits_before(next, before_point);
  else if (digits_after == 0) *--next = '0';
  if (negative) next[-1] = '-';
  return true;
}

// A fixed-point field from the value's 16 digits (and the fields that hold no finite number).
[[gnu::noinline]] void write_fixed_from_digits(RecordBatch& batch, const Value& value, int leading_blanks,
                                               int width, int digits_after) {
  const double real = real_of(value);
  batch.append(' ', leading_blanks);
  if (value.kind() == Value::Kind::text) {
    batch.append('*', width);
    return;
  }
  if (!std::isfinite(real)) {
    write_non_finite(batch, real, width);
    return;
  }
  const DecimalDigits source = decimal_digits(real);
  const FieldDigits rounded = round_for_field(source, digits_after + source.exponent, precision_of(value));
  std::array<char, 800> text{};
  int length = 0;
  fixed_text(rounded, source.negative, digits_after, text.data(), length);
  write_padded(batch, {text.data(), static_cast<std::size_t>(std::min<int>(length, static_cast<int>(text.size())))},
               width);
}

// The short road for the common field stays small enough to be inlined where fields are written.
void write_fixed(RecordBatch& batch, const Value& value, int leading_blanks, int width, int digits_after) {
  const double real = real_of(value);
  if (value.kind() != Value::Kind::text && std::isfinite(real) &&
      write_fixed_directly(batch, real, precision_of(value), leading_blanks, width, digits_after)) {
    return;
  }
  write_fixed_from_digits(batch, value, leading_blanks, width, digits_after);
}

void write_general(RecordBatch& batch, const Value& value, int width, int significant) {
  if (value.kind() == Value::Kind::text) {
    batch.append('*', width);
    return;
  }
  const double real = real_of(value);
  if (!std::isfinite(real)) {
    write_non_finite(batch, real, width);
    return;
  }
  const DecimalDigits source = decimal_digits(real);
  const FieldDigits rounded = round_for_field(source, significant, precision_of(value));
  std::array<char, 800> text{};
  int length = 0;
  const bool is_zero = source.count == 1 && source.digits[0] == '0';
  if (is_zero || (source.exponent >= 0 && source.exponent <= significant && rounded.exponent <= significant)) {
    // fixed form keeps d significant digits, so a carry into a new leading digit leaves one fewer after the point
    const int after = is_zero ? significant : significant - rounded.exponent;
    fixed_text(rounded, source.negative, after, text.data(), length);
    for (int i = 0; i < 4; ++i) text[length++] = ' ';
  } else {
    if (source.negative && !rounded.zero) text[length++] = '-';
    text[length++] = '.';
    for (int i = 0; i < significant; ++i) text[length++] = i < rounded.count ? rounded.digits[i] : '0';
    const int exponent = rounded.exponent;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude <= 99) text[length++] = 'E';
    text[length++] = exponent < 0 ? '-' : '+';
    if (magnitude > 99) text[length++] = static_cast<char>('0' + magnitude / 100 % 10);
    text[length++] = static_cast<char>('0' + magnitude / 10 % 10);
    text[length++] = static_cast<char>('0' + magnitude % 10);
  }
  write_padded(batch, {text.data(), static_cast<std::size_t>(length)}, width);
}

void write_text(RecordBatch& batch, const Value& value, int width) {
  if (value.kind() != Value::Kind::text) {
    batch.append('*', width);
    return;
  }
  const std::string_view text = value.text();
  if (static_cast<int>(text.size()) >= width) {
    batch.append(text.substr(0, static_cast<std::size_t>(width)));
  } else {
    batch.append(' ', width - static_cast<int>(text.size()));
    batch.append(text);
  }
}

bool is_data_field(ItemKind kind) {
  return kind == ItemKind::integer || kind == ItemKind::fixed || kind == ItemKind::general || kind == ItemKind::text;
}

}  // namespace

DecimalDigits decimal_digits(double value) {
  DecimalDigits out;
  if (value == 0.0 || !std::isfinite(value)) {
    out.digits[0] = '0';
    out.count = 1;
    return out;
  }
  out.negative = value < 0.0;
  const double magnitude = std::fabs(value);
  // 16 significant digits, correctly rounded (an exact tie goes to even here and is mended below)
  std::array<char, 64> text{};
  auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::scientific, 15);
  // text is d.ddddddddddddddde[+-]xx
  out.digits[0] = text[0];
  for (int i = 1; i < 16; ++i) out.digits[i] = text[i + 1];
  out.count = 16;
  int decimal_exponent = 0;
  std::from_chars(text.data() + 18 + (text[18] == '+' ? 1 : 0), result.ptr, decimal_exponent);
  out.exponent = decimal_exponent + 1;

  // An exact tie at the 16th digit: the value has exactly 17 significant digits, the last a 5.
  int binary_exponent = 0;
  const double fraction = std::frexp(magnitude, &binary_exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int exponent2 = binary_exponent - 53;
  const int trailing = std::countr_zero(mantissa);
  mantissa >>= trailing;
  exponent2 += trailing;
  bool tie = false;
  std::array<char, 400> exact{};
  if (exponent2 < 0) {
    // the exact expansion of an odd mantissa times 2^e ends -e places after the point
    for (int k_exact : {out.exponent, out.exponent - 1}) {
      if (k_exact - exponent2 == 17) {
        auto r = std::to_chars(exact.data(), exact.data() + exact.size(), magnitude, std::chars_format::scientific, 16);
        int e17 = 0;
        std::from_chars(exact.data() + 19 + (exact[19] == '+' ? 1 : 0), r.ptr, e17);
        tie = e17 + 1 == k_exact && exact[17] == '5';
        if (tie) {
          out.digits[0] = exact[0];
          for (int i = 1; i < 16; ++i) out.digits[i] = exact[i + 1];
          out.exponent = k_exact;
        }
        break;
      }
    }
  } else if (magnitude >= 1e16) {
    auto r = std::to_chars(exact.data(), exact.data() + exact.size(), magnitude, std::chars_format::fixed, 0);
    const int length = static_cast<int>(r.ptr - exact.data());
    tie = length >= 17 && exact[16] == '5' &&
          std::all_of(exact.data() + 17, exact.data() + length, [](char c) { return c == '0'; });
    if (tie) {
      for (int i = 0; i < 16; ++i) out.digits[i] = exact[i];
      out.exponent = length;
    }
  }
  if (tie) increment(out.digits.data(), 16, out.exponent);  // ties away from zero
  return out;
}

namespace {

// One data field with the blanks before it.
void write_field(RecordBatch& batch, ItemKind kind, const Value& value, int leading_blanks, int width, int digits) {
  switch (kind) {
    case ItemKind::integer: write_integer(batch, value, leading_blanks, width); break;
    case ItemKind::fixed: write_fixed(batch, value, leading_blanks, width, digits); break;
    case ItemKind::general:
      batch.append(' ', leading_blanks);
      write_general(batch, value, width, digits);
      break;
    default:
      batch.append(' ', leading_blanks);
      write_text(batch, value, width);
      break;
  }
}

// Runs the layout's unrolled first pass; the values must not outlast it.
void render_first_pass(const Layout& layout, std::span<const Value> values, RecordBatch& batch) {
  std::size_t next_value = 0;
  for (int i = 0; i < layout.pass_size(); ++i) {
    const PassStep& step = layout.pass_step(i);
    if (step.kind == ItemKind::literal) {
      batch.append(' ', step.blanks);
      if (step.text.size() == 1) {
        batch.append(step.text.front(), step.repeat);
      } else {
        for (int r = 0; r < step.repeat; ++r) batch.append(step.text);
      }
    } else if (step.kind == ItemKind::slash) {
      batch.end_record();
    } else {
      // values run out: processing stops at this field, without its blanks
      if (next_value >= values.size()) break;
      // the integer field is short enough to be written here, without the call
      if (step.kind == ItemKind::integer) write_integer(batch, values[next_value++], step.blanks, step.width);
      else write_field(batch, step.kind, values[next_value++], step.blanks, step.width, step.digits);
    }
  }
  batch.end_record();
}

}  // namespace

void render_records(const Layout& layout, std::span<const Value> values, RecordBatch& batch) {
  batch.clear();
  if (layout.pass_size() > 0 && values.size() <= static_cast<std::size_t>(layout.pass_field_count())) {
    render_first_pass(layout, values, batch);
    return;
  }
  struct OpenGroup {
    int open;
    int remaining;
  };
  std::array<OpenGroup, 8> groups{};
  int depth = 0;
  std::size_t next_value = 0;
  int pending_blanks = 0;
  int item = 0;
  bool took_value_this_pass = false;
  while (true) {
    if (item >= layout.size()) {
      // values left over: a new record, resuming at the last top-level group
      if (next_value < values.size() && took_value_this_pass) {
        batch.end_record();
        pending_blanks = 0;
        depth = 0;
        item = std::max(layout.last_top_level_group(), 0);
        took_value_this_pass = false;
        continue;
      }
      break;
    }
    const LayoutItem& it = layout[item];
    if (is_data_field(it.kind)) {
      if (next_value >= values.size()) break;
      took_value_this_pass = true;
      write_field(batch, it.kind, values[next_value++], pending_blanks, it.width, it.digits);
      pending_blanks = 0;
      ++item;
      continue;
    }
    switch (it.kind) {
      case ItemKind::literal:
        batch.append(' ', pending_blanks);
        pending_blanks = 0;
        batch.append(it.text);
        ++item;
        break;
      case ItemKind::skip:
        pending_blanks += it.width;
        ++item;
        break;
      case ItemKind::slash:
        batch.end_record();
        pending_blanks = 0;
        ++item;
        break;
      case ItemKind::group_open:
        if (it.width <= 0 || depth >= static_cast<int>(groups.size())) {
          item = it.partner + 1;
        } else {
          groups[depth++] = OpenGroup{item, it.width};
          ++item;
        }
        break;
      case ItemKind::group_close:
        if (depth > 0 && --groups[depth - 1].remaining > 0) {
          item = groups[depth - 1].open + 1;
        } else {
          if (depth > 0) --depth;
          ++item;
        }
        break;
      default:
        ++item;
        break;
    }
  }
  batch.end_record();
}

}  // namespace quillmere
