/*
 * Writes one data set in the classic fixed-column format, either as a header that asks for units
 * to be generated or as a header followed by one line per unit. The checks run first, in the order
 * title, minimum expected frequency, then sizes and counts, and the first failure sets error and
 * returns false. Output starts only after the last check, so a refused data set leaves the stream
 * untouched. Reals must fit six columns and still read back as the same value, which classic_real
 * finds by trying candidate texts against the program's own field reader.
 */
#include "fittool/write/write_fixed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "fittool/model/defaults.h"
#include "fittool/model/naming.h"
#include "io/input.h"

namespace quillmere::fittool {

namespace {

// Whether text reads back, by the classic real-field rules, as value (as the single-precision value
// when single).
bool reads_back(std::string_view text, double value, bool single) {
  double read = 0.0;
  if (!FieldCursor(text).real(6, read).ok()) return false;
  // In single precision both sides are rounded to float, so 2.3 matches even though its float and
  // its double differ.
  return single ? static_cast<float>(read) == static_cast<float>(value) : read == value;
}

// The shortest text of at most 6 characters that a classic real field reads back as value: shortest
// round-trip digits, fixed and exponent forms of each precision, a leading zero dropped before the point.
std::optional<std::string> classic_real(double value, bool single) {
  std::vector<std::string> candidates;
  std::array<char, 64> digits{};
  // Widened back to double, a float such as 0.1 has the shortest digits 0.10000000149011612, too
  // long for the field; the float overload below adds the candidate 0.1.
  const double shown = single ? static_cast<double>(static_cast<float>(value)) : value;
  if (const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), shown); result.ec == std::errc{})
    candidates.emplace_back(digits.data(), result.ptr);
  if (single) {
    if (const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<float>(value));
        result.ec == std::errc{})
      candidates.emplace_back(digits.data(), result.ptr);
  }
  for (int precision = 0; precision <= 6; ++precision) {
    // snprintf cuts a very large value to the 64-byte buffer, which does no harm because a text of
    // more than 6 characters is never chosen.
    std::snprintf(digits.data(), digits.size(), "%.*f", precision, value);
    candidates.emplace_back(digits.data());
    std::snprintf(digits.data(), digits.size(), "%.*e", precision, value);
    // the exponent without its plus sign and leading zeros: 2.5e-05 as 2.5e-5
    std::string text(digits.data());
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent = exponent.substr(1);
    // At least one digit stays: for "00" nothing but zeros is found, so the count is capped at
    // size - 1 and "0" is left.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    candidates.push_back(text.substr(0, e) + "e" + (negative ? "-" : "") + exponent);
  }
  std::optional<std::string> best;
  for (std::string text : candidates) {
    // The first pass tries the text as it is and the second without its leading zero; other texts
    // leave the loop at the second pass.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        // 0.25 as .25
        if (text.starts_with("0.")) text.erase(0, 1);
        else if (text.starts_with("-0.")) text.erase(1, 1);
        else break;
      }
      // The strict comparison keeps the earlier candidate among texts of equal length. For 0.25
      // the first pass takes "0.25" and the second replaces it with ".25".
      if (text.size() <= 6 && reads_back(text, value, single) && (!best || text.size() < best->size())) best = text;
    }
  }
  return best;
}

// Three is a minimum width: a value of four digits would push the later columns to the right, so
// callers check their limits first.
std::string integer_field(std::int64_t value) {
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "%3lld", static_cast<long long>(value));
  return text.data();
}

// A text already as wide as the field or wider comes back unchanged; nothing is cut.
std::string right_aligned(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

bool write_fixed_file(std::ostream& out, const DataSet& data_set, ReadsAsFixed reads_as_fixed, std::string& error) {
  const std::string where = data_set_name(data_set.file, data_set.set_number, data_set.title) + ": ";
  const auto fail = [&](const std::string& what, const std::string& expected) {
    error = where + what + " (" + expected + ")";
    return false;
  };

  const std::string_view title = data_set.title;
  if (title.find_first_of("\r\n") != std::string_view::npos)
    return fail("the title holds a line end", "a title on one line");
  if (title.size() > static_cast<std::size_t>(text_field_width))
    return fail("the title of " + std::to_string(title.size()) + " characters does not fit a classic title record",
                "at most 72 characters");
  // An empty title and one of fewer than four blanks fail here too, since substr stops at the end
  // of the title.
  if (title.substr(0, 4).find_first_not_of(' ') == std::string_view::npos)
    return fail("the title begins with four blanks, which ends a classic file's data",
                "a title with text in its first four columns");

  // a file that begins with this data set must read back as fixed columns when its format is detected
  if (title.starts_with("\xFF\xFE") || title.starts_with("\xFE\xFF"))
    return fail("the title begins as UTF-16 text does", "a title that does not begin with the bytes FF FE or FE FF");
  // Tries the detection on a tiny sample, the title with one line of two fixed columns, so that
  // the caller's own format rule decides.
  if (!reads_as_fixed(std::string(title) + "\n  1  1\n"))
    return fail("the title reads as a header row of delimited text", "a title that does not name columns x and n");

  std::string minimum_field;  // blank for the classic default
  if (data_set.min_expected != 5.0) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(data_set.min_expected >= 1.0))
      return fail("the minimum expected frequency " + quoted(std::to_string(data_set.min_expected)) +
                      " is below 1, which a classic file takes as 5",
                  "1 or more");
    // The minimum only has to match in single precision, while p and theta below must read back as
    // the exact double.
    const std::optional<std::string> field = classic_real(data_set.min_expected, true);
    if (!field)
      return fail("the minimum expected frequency does not fit a 6-column field of a classic header",
                  "a value that 6 characters give exactly");
    minimum_field = right_aligned(*field, 6);
  }

  if (data_set.generation) {
    if (data_set.generated_units < 1 || data_set.generated_units > fixed_unit_capacity)
      return fail(std::to_string(data_set.generated_units) + " units to generate do not fit a classic data file",
                  "1 to 999 units");
    if (data_set.generated_size < 1 || data_set.generated_size > fixed_largest_unit_size)
      return fail("unit size " + std::to_string(data_set.generated_size) + " does not fit a classic data file",
                  "unit sizes from 1 to 199");
    const std::optional<std::string> p = classic_real(data_set.given_p, false);
    const std::optional<std::string> theta = classic_real(data_set.given_theta, false);
    // The negated test refuses a p of zero, a negative p and NaN.
    if (!p || !(data_set.given_p > 0.0))
      return fail("p does not fit a 6-column field of a classic header", "a p above 0 that 6 characters give exactly");
    if (!theta)
      return fail("theta does not fit a 6-column field of a classic header", "a theta that 6 characters give exactly");
    // The two counts and four zeros fill columns 1 to 18, p takes 19 to 24, theta 25 to 30 and the
    // minimum, if present, 31 to 36. No unit lines follow.
    out << title << '\n'
        << integer_field(data_set.generated_units) << integer_field(data_set.generated_size) << "  0  0  0  0"
        << right_aligned(*p, 6) << right_aligned(*theta, 6) << minimum_field << '\n';
    return true;
  }

  const std::int64_t units = data_set.units();
  // Has to come before rows.front() below, which needs at least one row.
  if (units == 0) return fail("the data set has no units", "1 or more units");
  if (units > fixed_unit_capacity)
    return fail(std::to_string(units) + " units do not fit a classic data file", "at most 999 units in a data set");
  // The number of the first unit that the current row stands for, so messages count units and not
  // rows: after a row with count 3 the next one starts at unit 4.
  std::int64_t unit = 1;
  for (const UnitRow& row : data_set.rows) {
    if (row.n < 1 || row.n > fixed_largest_unit_size)
      return fail("unit " + std::to_string(unit) + " has size " + std::to_string(row.n) +
                      ", which does not fit a classic data file",
                  "unit sizes from 1 to 199");
    if (row.x < 0 || row.x > row.n)
      return fail("unit " + std::to_string(unit) + " has x " + std::to_string(row.x) + " of n " + std::to_string(row.n),
                  "x from 0 to n");
    unit += row.count;
  }
  const std::int32_t first_size = data_set.rows.front().n;
  // With equal sizes the header holds n and each line only x; otherwise the header holds 0 and
  // each line x and n. Three units of size 10 give "  3 10" and lines such as "  4", but with the
  // layout "varying" they give "  3  0" and "  4 10".
  const bool equal_sizes =
      data_set.layout != "varying" &&
      std::all_of(data_set.rows.begin(), data_set.rows.end(), [&](const UnitRow& row) { return row.n == first_size; });

  std::string text;
  // A unit line takes at most 7 characters, two fields of 3 and the line end; the 128 covers the
  // title and the header.
  text.reserve(static_cast<std::size_t>(units) * 7 + 128);
  text += title;
  text += '\n';
  text += integer_field(units);
  text += integer_field(equal_sizes ? first_size : 0);
  // The 12 blanks stand where p and theta would be, which puts the minimum in columns 31 to 36 as
  // in a generation header.
  if (!minimum_field.empty()) text += "  0  0  0  0            " + minimum_field;
  text += '\n';
  for (const UnitRow& row : data_set.rows) {
    // The format has no count column, so a row with count 3 becomes three equal lines.
    for (std::int64_t c = 0; c < row.count; ++c) {
      text += integer_field(row.x);
      if (!equal_sizes) text += integer_field(row.n);
      text += '\n';
    }
  }
  out << text;
  return true;
}

}  // namespace quillmere::fittool
