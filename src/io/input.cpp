#include "io/input.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace quillmere {

std::size_t read_block(int fd, std::span<char> block, int& error) {
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

bool RecordReader::fill() {
  if (at_end_) return false;
  available_ = read_block(fd_, block_, error_);
  position_ = 0;
  at_end_ = available_ == 0;
  return !at_end_;
}

bool RecordReader::next_record() {
  // A record that ends within the block is read where it lies; one that runs past the block's end
  // is gathered into kept_.
  if (position_ < available_) {
    const char* start = block_.data() + position_;
    const void* found = std::memchr(start, '\n', available_ - position_);
    if (found) {
      std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
      position_ += length + 1;
      ++line_number_;
      record_start_ = start;
      // a carriage return before the line feed is not data
      if (length > 0 && length <= kept_characters && start[length - 1] == '\r') --length;
      kept_length_ = std::min(length, kept_characters);
      return true;
    }
  }
  return gather_record();
}

bool RecordReader::gather_record() {
  record_start_ = kept_.data();
  kept_length_ = 0;
  bool any_byte = false;
  bool skipping = false;
  std::size_t total_length = 0;
  char last = '\0';
  while (true) {
    if (position_ == available_ && !fill()) {
      if (!any_byte) return false;
      break;  // a last line without a line feed
    }
    any_byte = true;
    const char* start = block_.data() + position_;
    const std::size_t left = available_ - position_;
    const void* found = std::memchr(start, '\n', left);
    const std::size_t length = found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : left;
    if (!skipping) {
      const std::size_t take = std::min(length, kept_characters - kept_length_);
      std::memcpy(kept_.data() + kept_length_, start, take);
      kept_length_ += take;
      skipping = kept_length_ == kept_characters;
    }
    if (length > 0) last = start[length - 1];
    total_length += length;
    position_ += length;
    if (found) {
      ++position_;
      break;
    }
  }
  ++line_number_;
  // a carriage return before the line feed is not data
  if (last == '\r' && total_length == kept_length_) --kept_length_;
  return true;
}

bool ReplyReader::fill() {
  if (at_end_) return false;
  available_ = read_block(fd_, block_, error_);
  position_ = 0;
  at_end_ = available_ == 0;
  return !at_end_;
}

bool ReplyReader::next_line() {
  length_ = 0;
  cut_ = false;
  bool any_byte = false;
  bool carriage_return_last = false;
  while (true) {
    if (position_ == available_ && !fill()) {
      if (!any_byte) return false;
      break;  // a last line without a line feed
    }
    any_byte = true;
    const char c = block_[position_++];
    if (c == '\n') break;
    carriage_return_last = c == '\r';
    if (length_ < line_.size()) {
      line_[length_++] = c;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      cut_ = true;
    }
  }
  // a carriage return before the line feed is not data
  if (carriage_return_last && !cut_ && length_ > 0 && line_[length_ - 1] == '\r') --length_;
  return true;
}

void FieldCursor::text(TextField& out) {
  const std::size_t left = position_ < record_.size() ? record_.size() - position_ : 0;
  const std::size_t take = std::min<std::size_t>(left, out.size());
  // an empty record may have no storage at all
  if (take > 0) std::memcpy(out.data(), record_.data() + position_, take);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(take), out.end(), ' ');
  position_ += take;
}

int FieldCursor::collect(int width, std::array<char, 8>& collected, bool& zero_left_out) {
  int count = 0;
  zero_left_out = false;
  for (int used = 0; used < width && !ended_; ++used) {
    if (position_ >= record_.size()) {
      ended_ = true;
      break;
    }
    const char c = record_[position_];
    if (c == '\r' || c == '\n') {
      ended_ = true;
      break;
    }
    ++position_;
    if (c == ',') break;
    if (c == ' ' || c == '\t') continue;
    if (c == '0' && count == 0) {
      zero_left_out = true;
      continue;
    }
    if (count < static_cast<int>(collected.size())) collected[count] = c;
    ++count;
  }
  return std::min(count, static_cast<int>(collected.size()));
}

namespace {

FieldStatus fault_of(FieldFault fault, const std::array<char, 8>& collected, int length) {
  FieldStatus status;
  status.fault = fault;
  status.text = collected;
  status.text_length = length;
  return status;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

FieldStatus FieldCursor::integer(int width, std::int32_t& value) {
  std::array<char, 8> collected{};
  bool zero_left_out = false;
  const int length = collect(width, collected, zero_left_out);
  value = 0;
  int at = 0;
  bool negative = false;
  if (at < length && (collected[at] == '+' || collected[at] == '-')) negative = collected[at++] == '-';
  std::int64_t magnitude = 0;
  for (; at < length; ++at) {
    if (!is_digit(collected[at])) return fault_of(FieldFault::not_an_integer, collected, length);
    magnitude = magnitude * 10 + (collected[at] - '0');
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      return fault_of(FieldFault::too_large, collected, length);
  }
  const std::int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<std::int32_t>::max()) return fault_of(FieldFault::too_large, collected, length);
  value = static_cast<std::int32_t>(signed_value);
  return {};
}

FieldStatus FieldCursor::real(int width, double& value) {
  return real(width, value, std::numeric_limits<double>::max());
}

FieldStatus FieldCursor::real(int width, double& value, double largest) {
  std::array<char, 8> collected{};
  bool zero_left_out = false;
  const int length = collect(width, collected, zero_left_out);
  value = 0.0;
  // rebuilt as [-]digits[.digits][e[-]digits] for the conversion
  std::array<char, 16> plain{};
  int out = 0;
  int at = 0;
  if (at < length && (collected[at] == '+' || collected[at] == '-')) {
    if (collected[at] == '-') plain[out++] = '-';
    ++at;
  }
  int mantissa_digits = 0;
  bool point = false;
  for (; at < length; ++at) {
    const char c = collected[at];
    if (is_digit(c)) {
      plain[out++] = c;
      ++mantissa_digits;
    } else if (c == '.' && !point) {
      // a zero left out before the point is still its integer part: "0." and "00." are 0
      if (mantissa_digits == 0 && zero_left_out) {
        plain[out++] = '0';
        ++mantissa_digits;
      }
      plain[out++] = c;
      point = true;
    } else {
      break;
    }
  }
  bool negative_exponent = false;
  if (at < length) {
    const char c = collected[at];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++at;
    else if (c != '+' && c != '-') return fault_of(FieldFault::not_a_real, collected, length);
    plain[out++] = 'e';
    if (at < length && (collected[at] == '+' || collected[at] == '-')) {
      negative_exponent = collected[at] == '-';
      if (negative_exponent) plain[out++] = '-';
      ++at;
    }
    int exponent_digits = 0;
    for (; at < length && is_digit(collected[at]); ++at) {
      plain[out++] = collected[at];
      ++exponent_digits;
    }
    if (exponent_digits == 0 || at < length) return fault_of(FieldFault::not_a_real, collected, length);
  }
  if (mantissa_digits == 0) {
    // nothing, or a sign alone, is zero; a point or an exponent without digits is no number
    if (point || out > (plain[0] == '-' ? 1 : 0)) return fault_of(FieldFault::not_a_real, collected, length);
    return {};
  }
  const auto result = std::from_chars(plain.data(), plain.data() + out, value);
  if (result.ec == std::errc::result_out_of_range) {
    if (!negative_exponent) return fault_of(FieldFault::too_large, collected, length);
    value = 0.0;  // below the smallest double: zero
  } else if (result.ec != std::errc{} || result.ptr != plain.data() + out) {
    return fault_of(FieldFault::not_a_real, collected, length);
  }
  if (std::fabs(value) > largest) {
    value = 0.0;
    return fault_of(FieldFault::too_large, collected, length);
  }
  return {};
}

FieldStatus read_header_fields(std::string_view record, DataSetHeader& header) {
  FieldCursor cursor(record);
  std::int32_t* integers[] = {&header.unit_count,           &header.unit_size,         &header.pair_input,
                              &header.table_off,            &header.requested_iterations, &header.threshold_exponent};
  int field = 0;
  for (std::int32_t* target : integers) {
    ++field;
    FieldStatus status = cursor.integer(3, *target);
    if (!status.ok()) {
      status.field_number = field;
      return status;
    }
  }
  double reals[3] = {};
  // the last is kept in single precision
  const double largest[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                             static_cast<double>(std::numeric_limits<float>::max())};
  for (int i = 0; i < 3; ++i) {
    ++field;
    FieldStatus status = cursor.real(6, reals[i], largest[i]);
    if (!status.ok()) {
      status.field_number = field;
      return status;
    }
  }
  header.given_p = reals[0];
  header.given_theta = reals[1];
  header.requested_min_expected = static_cast<float>(reals[2]);
  return {};
}

namespace {

// Reads the observation fields of a record whose fields hold only digits and blanks, the common
// record, in one pass; false when a field holds anything else (a tab, a comma, a sign, a carriage
// return), for the general rules to read the record from its start.
bool read_plain_observation_fields(std::string_view record, std::span<std::int32_t> values) {
  constexpr std::size_t width = 3;
  std::size_t at = 0;
  for (std::int32_t& target : values) {
    std::int32_t value = 0;
    const std::size_t field_end = std::min(at + width, record.size());
    for (; at < field_end; ++at) {
      const char c = record[at];
      if (c == ' ') continue;
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
      if (digit > 9) return false;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
    target = value;
  }
  return true;
}

// Reads the observation fields by the field rules. Kept out of line: the plain records that are
// nearly all of a file then take the short road without this one's setup.
[[gnu::noinline]] FieldStatus read_observation_fields_by_the_rules(std::string_view record,
                                                                   std::span<std::int32_t> values) {
  FieldCursor cursor(record);
  int field = 0;
  for (std::int32_t& target : values) {
    ++field;
    FieldStatus status = cursor.integer(3, target);
    if (!status.ok()) {
      status.field_number = field;
      return status;
    }
  }
  return {};
}

}  // namespace

FieldStatus read_observation_fields(std::string_view record, std::span<std::int32_t> values) {
  if (read_plain_observation_fields(record, values)) return {};
  return read_observation_fields_by_the_rules(record, values);
}

namespace {

// For every byte, whether it may stand in a column of a plain field: a blank or a digit.
constexpr std::array<bool, 256> plain_columns = [] {
  std::array<bool, 256> plain{};
  plain[static_cast<unsigned char>(' ')] = true;
  for (char c = '0'; c <= '9'; ++c) plain[static_cast<unsigned char>(c)] = true;
  return plain;
}();

// Whether a column of a plain field holds a blank or a digit.
inline bool is_blank_or_digit(char c) { return plain_columns[static_cast<unsigned char>(c)]; }

// The value of a field so far, with the next column: a blank is ignored.
inline std::int32_t with_column(std::int32_t value, char c) { return c == ' ' ? value : value * 10 + (c - '0'); }

// Converts one field of a plain observation record, of width 3 from at, leaving at behind it: a line
// feed ends the field (and the record) early and is not taken. False when the field holds anything
// but digits and blanks.
inline bool convert_plain_field(const char*& at, std::int32_t& value) {
  constexpr int width = 3;
  // the common field fills its three columns with blanks and digits
  // (tested together, without a branch for each column)
  if (is_blank_or_digit(at[0]) & is_blank_or_digit(at[1]) & is_blank_or_digit(at[2])) {
    value = with_column(with_column(with_column(0, at[0]), at[1]), at[2]);
    at += width;
    return true;
  }
  value = 0;
  for (int used = 0; used < width; ++used) {
    const char c = at[used];
    if (c == '\n') {
      at += used;
      return true;
    }
    if (!is_blank_or_digit(c)) return false;
    value = with_column(value, c);
  }
  at += width;
  return true;
}

// Where a run of plain records ends: the next record's start, and the last record read.
struct PlainRun {
  const char* next = nullptr;
  const char* last_start = nullptr;
  const char* last_end = nullptr;
  std::size_t read = 0;
};

// Converts up to count plain observation records from at, their first fields into x and, with
// two_fields, their second into n. A record is converted when it starts at least 7 bytes before
// block_end (its fields and a line feed can then be scanned without a bound check on each byte) and
// its line feed lies before block_end.
template <bool two_fields>
PlainRun convert_plain_run(const char* at, const char* block_end, std::int32_t* x, std::int32_t* n,
                           std::size_t count) {
  constexpr std::ptrdiff_t scanned = 7;
  PlainRun run;
  for (; run.read < count && block_end - at >= scanned; ++run.read) {
    const char* end = at;
    if (!convert_plain_field(end, x[run.read])) break;
    if constexpr (two_fields) {
      if (!convert_plain_field(end, n[run.read])) break;
    }
    // the rest of the record, usually nothing, is skipped up to its line feed
    if (*end != '\n') {
      end = static_cast<const char*>(std::memchr(end, '\n', static_cast<std::size_t>(block_end - end)));
      if (end == nullptr) break;
    }
    run.last_start = at;
    run.last_end = end;
    at = end + 1;
  }
  run.next = at;
  return run;
}

}  // namespace

std::size_t RecordReader::next_plain_observation_records(std::span<std::int32_t> x, std::span<std::int32_t> n) {
  const char* const block_end = block_.data() + available_;
  const char* const at = block_.data() + position_;
  const PlainRun run = n.empty() ? convert_plain_run<false>(at, block_end, x.data(), nullptr, x.size())
                                 : convert_plain_run<true>(at, block_end, x.data(), n.data(), x.size());
  if (run.read == 0) return 0;
  position_ = static_cast<std::size_t>(run.next - block_.data());
  line_number_ += static_cast<int>(run.read);
  std::size_t length = static_cast<std::size_t>(run.last_end - run.last_start);
  record_start_ = run.last_start;
  // a carriage return before the line feed is not data
  if (length > 0 && length <= kept_characters && run.last_start[length - 1] == '\r') --length;
  kept_length_ = std::min(length, kept_characters);
  return run.read;
}

bool RecordReader::next_observation_record(std::span<std::int32_t> values, FieldStatus& status) {
  // A plain record is converted while its end is looked for; any other is read and converted by the
  // general roads, from the same place, so its record, line number and faults are exactly theirs.
  status = {};
  if (next_plain_observation_records(values.first(1), values.subspan(1)) == 1) return true;
  if (!next_record()) return false;
  status = read_observation_fields(record(), values);
  return true;
}

std::string_view describe(FieldFault fault) {
  switch (fault) {
    case FieldFault::not_an_integer: return "is not an integer";
    case FieldFault::not_a_real: return "is not a number";
    case FieldFault::too_large: return "is too large";
    default: return "is readable";
  }
}

}  // namespace quillmere
