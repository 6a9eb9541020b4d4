#include "io/record_render.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quillmere {

void RecordBatch::append(std::string_view text) {
  const int room = char_capacity - used_;
  const int size = std::min(static_cast<int>(text.size()), room);
  if (size <= 0) return;
  std::memcpy(chars_.data() + used_, text.data(), static_cast<std::size_t>(size));
  used_ += size;
}

void RecordBatch::append(char c, int repeat) {
  const int size = std::min(repeat, char_capacity - used_);
  if (size <= 0) return;
  std::memset(chars_.data() + used_, c, static_cast<std::size_t>(size));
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
  if (kept < source.count && source.digits[kept] >= '5') increment(out.digits.data(), kept, out.exponent);
  for (int i = kept; i < total; ++i) out.digits[i] = '0';
  out.count = total;
  out.zero = std::all_of(out.digits.begin(), out.digits.begin() + out.count, [](char c) { return c == '0'; });
  return out;
}

// Puts the text right-aligned in the field, or fills the field with asterisks when it is too long.
void put_padded(char* field, std::string_view text, int width) {
  if (static_cast<int>(text.size()) > width) {
    put_asterisks(field, width);
    return;
  }
  std::memcpy(field + width - static_cast<int>(text.size()), text.data(), text.size());
}

// Marker of a value that is not a finite number, followed by periods to the full width.
void put_non_finite(char* field, double value, int width) {
  std::string_view marker = "1#INF";
  if (std::isnan(value)) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool quiet = (bits & (std::uint64_t{1} << 51)) != 0;
    const bool negative = (bits >> 63) != 0;
    // the indefinite value of invalid operations carries the sign bit
    marker = !quiet ? "1#SNAN" : negative ? "1#IND" : "1#QNAN";
  }
  if (static_cast<int>(marker.size()) > width) {
    put_asterisks(field, width);
    return;
  }
  std::memcpy(field, marker.data(), marker.size());
  std::memset(field + marker.size(), '.', static_cast<std::size_t>(width) - marker.size());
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

// A fixed-point field, the short road tried first; kept small enough to be inlined where fields are
// written.
void put_fixed_value(char* field, const Value& value, int width, int digits_after) {
  if (value.kind() == Value::Kind::text) {
    put_asterisks(field, width);
    return;
  }
  const double real = real_of(value);
  const int precision = precision_of(value);
  std::uint32_t rounded = 0;
  if (std::isfinite(real) && fixed_rounds_directly(real, precision, digits_after, rounded)) {
    put_rounded_fixed_field(field, rounded, real < 0.0, width, digits_after);
    return;
  }
  put_fixed_field(field, real, precision, width, digits_after);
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

void put_fixed_field(char* field, double real, int precision, int width, int digits_after) {
  if (!std::isfinite(real)) {
    put_non_finite(field, real, width);
    return;
  }
  const DecimalDigits source = decimal_digits(real);
  const FieldDigits rounded = round_for_field(source, digits_after + source.exponent, precision);
  std::array<char, 800> text{};
  int length = 0;
  fixed_text(rounded, source.negative, digits_after, text.data(), length);
  put_padded(field, {text.data(), static_cast<std::size_t>(std::min<int>(length, static_cast<int>(text.size())))},
             width);
}

void put_general_field(char* field, double real, int precision, int width, int significant) {
  if (!std::isfinite(real)) {
    put_non_finite(field, real, width);
    return;
  }
  const DecimalDigits source = decimal_digits(real);
  const FieldDigits rounded = round_for_field(source, significant, precision);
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
  put_padded(field, {text.data(), static_cast<std::size_t>(length)}, width);
}

void put_text_field(char* field, std::string_view text, int width) {
  const auto size = static_cast<int>(text.size());
  if (size >= width) {
    std::memcpy(field, text.data(), static_cast<std::size_t>(width));
  } else {
    std::memcpy(field + width - size, text.data(), text.size());
  }
}

namespace {

// One data field with the blanks before it.
void write_field(RecordBatch& batch, ItemKind kind, const Value& value, int leading_blanks, int width, int digits) {
  char* const space = batch.append_blanks(leading_blanks + width);
  if (space == nullptr) return;
  char* const field = space + leading_blanks;
  switch (kind) {
    case ItemKind::integer:
      if (value.kind() == Value::Kind::integer) put_integer_field(field, value.integer(), width);
      else put_asterisks(field, width);
      break;
    case ItemKind::fixed: put_fixed_value(field, value, width, digits); break;
    case ItemKind::general:
      if (value.kind() == Value::Kind::text) put_asterisks(field, width);
      else put_general_field(field, real_of(value), precision_of(value), width, digits);
      break;
    default:
      if (value.kind() == Value::Kind::text) put_text_field(field, value.text(), width);
      else put_asterisks(field, width);
      break;
  }
}

}  // namespace

void render_records(const Layout& layout, std::span<const Value> values, RecordBatch& batch) {
  batch.clear();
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
