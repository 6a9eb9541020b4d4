#pragma once
// Reading the input data file and the console replies: records, and the fields within them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere {

struct FieldStatus;

// Width of a title, a file name and every other character field.
constexpr int text_field_width = 72;
using TextField = std::array<char, text_field_width>;

// The nine fields of a data set's header record.
struct DataSetHeader {
  std::int32_t unit_count = 0;
  std::int32_t unit_size = 0;
  std::int32_t pair_input = 0;
  std::int32_t table_off = 0;
  std::int32_t requested_iterations = 0;
  std::int32_t threshold_exponent = 0;
  double given_p = 0.0;
  double given_theta = 0.0;
  float requested_min_expected = 0.0f;
};

// Reads the next bytes of fd into block, again after an interruption by a signal: the number read,
// 0 at the end of the input or on a read error (error then holds its errno).
std::size_t read_block(int fd, std::span<char> block, int& error);

// Reads a byte stream record by record: a record ends at a line feed, a carriage return just before
// it is not data, and the last record needs no line feed. Bytes are read in large blocks.
class RecordReader {
 public:
  // Characters of a record that are kept; the rest of a longer record is skipped.
  static constexpr std::size_t kept_characters = 160;
  static constexpr std::size_t block_size = std::size_t{1} << 16;

  explicit RecordReader(int fd) : fd_(fd) {}
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Reads the next record; false at the end of the input (or when reading fails: see failed()).
  bool next_record();
  // Reads the next record and its count (1 or 2) observation fields of width 3 into values, with the
  // outcome of their conversion in status: the same as next_record followed by
  // read_observation_fields, in one pass over the bytes of a plain record.
  bool next_observation_record(std::span<std::int32_t> values, FieldStatus& status);
  // Reads plain observation records (digits and blanks in their fields) while they lie wholly in the
  // block, at most x.size() of them: record i's first field into x[i] and, when n is not empty (it is
  // then as long as x), its second into n[i]. Gives the number read, 0 when the next record is not
  // plain; record() is then the last record read. The records it leaves are for the calls above.
  std::size_t next_plain_observation_records(std::span<std::int32_t> x, std::span<std::int32_t> n);
  // The current record's first characters, without its line end.
  std::string_view record() const { return {record_start_, kept_length_}; }
  // Number of the current record, counting from 1.
  int line_number() const { return line_number_; }
  bool failed() const { return error_ != 0; }
  int error_number() const { return error_; }

 private:
  bool fill();
  // Reads the next record when it runs past the end of the block (or the block is used up).
  bool gather_record();

  int fd_;
  int error_ = 0;
  bool at_end_ = false;
  int line_number_ = 0;
  std::size_t position_ = 0;
  std::size_t available_ = 0;
  std::size_t kept_length_ = 0;
  std::array<char, kept_characters> kept_{};
  // The current record's first character: in the block, or in kept_ when it ran past the block.
  const char* record_start_ = kept_.data();
  std::array<char, block_size> block_{};
};

// Reads the console's replies line by line, each line whole up to line_capacity characters (a file
// name is opened under all of them). A line ends at a line feed, a carriage return at its end is not
// data, and the last line needs no line feed.
class ReplyReader {
 public:
  // Twice the longest path the system opens, so that any name it could open fits with blanks around.
  static constexpr std::size_t line_capacity = 8192;
  static constexpr std::size_t block_size = 4096;

  explicit ReplyReader(int fd) : fd_(fd) {}
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // Reads the next line; false at the end of the input (or when reading fails: see failed()).
  bool next_line();
  // The current line's first line_capacity characters, without its line end.
  std::string_view line() const { return {line_.data(), length_}; }
  // Whether the current line went on past line_capacity with anything but blanks and tabs.
  bool cut() const { return cut_; }
  bool failed() const { return error_ != 0; }
  int error_number() const { return error_; }

 private:
  bool fill();

  int fd_;
  int error_ = 0;
  bool at_end_ = false;
  bool cut_ = false;
  std::size_t position_ = 0;
  std::size_t available_ = 0;
  std::size_t length_ = 0;
  std::array<char, line_capacity> line_{};
  std::array<char, block_size> block_{};
};

// Why a numeric field could not be read.
enum class FieldFault : std::uint8_t { none, not_an_integer, not_a_real, too_large };

// The outcome of reading the numeric fields of one record; on a fault, the field's collected text.
struct FieldStatus {
  FieldFault fault = FieldFault::none;
  int field_number = 0;  // 1-based position of the faulty field in the record
  std::array<char, 8> text{};
  int text_length = 0;
  bool ok() const { return fault == FieldFault::none; }
  std::string_view field_text() const { return {text.data(), static_cast<std::size_t>(text_length)}; }
};

// Takes fields from a record left to right, each starting where the previous one stopped.
// In a numeric field of width w at most w characters are taken: blanks and tabs are ignored but count
// towards the width, a comma ends the field early and is consumed, and the end of the record ends the
// field and leaves every further field of the record empty.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view record) : record_(record) {}

  // The next width characters as they are, or all that are left, filled up with blanks.
  void text(TextField& out);
  // An optional sign and digits; nothing, or a sign alone, is 0.
  FieldStatus integer(int width, std::int32_t& value);
  // An optional sign, digits with at most one decimal point, and an optional exponent (E or D with an
  // optional sign, or a sign alone, followed by digits); nothing is 0.0.
  FieldStatus real(int width, double& value);
  // The same, with a value above largest in magnitude too large (a field read into a narrower type).
  FieldStatus real(int width, double& value, double largest);

 private:
  // Collects the characters of a numeric field into collected, without its blanks, tabs and leading
  // zeros; gives how many it kept, at most collected's size (a longer field's rest is not kept), and
  // whether it left out a leading zero.
  int collect(int width, std::array<char, 8>& collected, bool& zero_left_out);

  std::string_view record_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Reads the header record's nine fields (six integers of width 3, three reals of width 6, the last
// rounded to single precision).
FieldStatus read_header_fields(std::string_view record, DataSetHeader& header);
// Reads count (1 or 2) integer fields of width 3 into values.
FieldStatus read_observation_fields(std::string_view record, std::span<std::int32_t> values);

// Text of a fault, for run-time error messages ("is not an integer").
std::string_view describe(FieldFault fault);

}  // namespace quillmere
