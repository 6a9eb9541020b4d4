/*
 * Reads data sets laid out in fixed-width columns and hands them, one at a time, to a ReadContext.
 * A set is a title line, a header line and, unless the header asks for generated frequencies, as
 * many observation or pair records as the header counts. Nothing but that count marks where a set
 * ends, so read_all takes the parts in this order from one RecordReader, and the announced records
 * must be consumed before the next title. Faulty values are reported and reading goes on, but a
 * set that gathered errors is not delivered. A faulty header or an early end of the file stops the
 * whole run.
 */
#include "fittool/read/read_fixed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/observations.h"
#include "fittool/model/naming.h"
#include "io/input.h"

namespace quillmere::fittool {

namespace {

// In the order of the header's fields. Field numbers count from 1, so a lookup uses the number
// less 1.
constexpr std::array<std::string_view, 9> header_field_names = {
    "number of units", "unit size", "pair layout switch", "table switch", "iteration limit", "threshold exponent",
    "p",               "theta",     "minimum expected frequency"};

// Fields 1 to 6 are the integer fields, 7 to 9 the wider number fields. The messages in read_all
// split at the same place and must change along with this.
int header_field_width(int field) { return field <= 6 ? 3 : 6; }
// Ignores the field number. It takes one so that field_column can call it in the same way as
// header_field_width.
int observation_field_width(int) { return 3; }

// The column (from 1) where a record's field begins by the classic field rules: each field takes at
// most its width, a comma ends it early and is consumed, the end of the record ends every field.
template <typename Width>
std::int64_t field_column(std::string_view record, int field, Width width) {
  // With widths of 3, field 2 of "12,5" begins at column 4: two digits and the comma are consumed.
  // In "123,5" the width is used up before the comma, so field 2 also begins at column 4, on the
  // comma itself.
  std::size_t at = 0;
  for (int k = 1; k < field; ++k) {
    for (int used = 0; used < width(k); ++used) {
      // A record too short to reach the field gives the column just past its last character; line
      // end characters do not count as part of the record.
      if (at >= record.size() || record[at] == '\r' || record[at] == '\n') return static_cast<std::int64_t>(at) + 1;
      if (record[at++] == ',') break;
    }
  }
  return static_cast<std::int64_t>(at) + 1;
}

// Drops trailing blanks only, so leading blanks stay in the title; a title of nothing but blanks
// becomes an empty string.
std::string trimmed_title(const TextField& field) {
  std::string_view title(field.data(), field.size());
  const std::size_t last = title.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : title.substr(0, last + 1));
}

// The fields of one kind of observation record: their names and what each must hold.
struct RecordKind {
  const char* record;  // "observation record", "pair record"
  const char* per;     // "unit", "pair"
  // Indexed by field number less 1. The second name is empty where the record has a single field.
  std::array<const char*, 2> names;
};

constexpr RecordKind equal_record{"observation record", "unit", {"x", ""}};
constexpr RecordKind varying_record{"observation record", "unit", {"x", "n"}};
constexpr RecordKind pair_record{"pair record", "pair", {"x", "number of units"}};

// Holds the state of one pass over one file. It keeps a reference to the context, which must
// therefore outlive it.
class FixedReader {
 public:
  FixedReader(int fd, ReadContext& context) : reader_(std::make_unique<RecordReader>(fd)), context_(context) {}

  void read_all();

 private:
  // Reads the next record; false at the end of the file, or when the file fails or has more lines
  // than a line number holds (an error then says so).
  bool next_record();
  // Reads the next observation record into values, with the classic conversion's outcome.
  bool next_observation_record(std::span<std::int32_t> values, FieldStatus& status);
  // The error of a file that ends where a record was expected.
  void ended_early(const std::string& what, std::string_view expected);
  void field_fault(const FieldStatus& status, std::string_view name, std::int64_t column,
                   std::string_view expected);
  void value_error(std::int64_t column, std::string_view name, std::int64_t value, std::string_view what,
                   std::string_view expected);
  // The header's own fields, checked for the layout they select.
  void read_generation(const DataSetHeader& header, const std::string& header_record, DataSet& data_set);
  // False when the file ended before the data set's last record.
  bool read_observations(const DataSetHeader& header, const std::string& header_record, DataSet& data_set);
  bool read_pairs(const DataSetHeader& header, const std::string& header_record, DataSet& data_set);
  // Notes lines after the end of the data that the classic program would not read either.
  void note_lines_after_end(std::int64_t end_line);

  std::unique_ptr<RecordReader> reader_;
  ReadContext& context_;
  // Once set it stays set: both reading methods then return false without touching the reader, so
  // a failure is reported once.
  bool stopped_ = false;
  // Tells ended_early that the stop has its own error already, since the reader itself has not
  // failed in that case.
  bool too_many_lines_ = false;
  // Kept because the reader's own line number moves on with the observation records, while some
  // header errors are found only after them.
  std::int64_t header_line_ = 0;
};

bool FixedReader::next_record() {
  if (stopped_) return false;
  // Checked before the read, so that the line number is not counted past what an int holds.
  if (reader_->line_number() == INT_MAX) {
    context_.error({}, "the file has more than 2147483647 lines", "at most 2147483647 lines");
    too_many_lines_ = true;
    stopped_ = true;
    return false;
  }
  if (reader_->next_record()) return true;
  // The reader returns false both at a plain end of file and on a failed read; only the second is
  // an error here. Whether a plain end is one depends on the caller: read_all accepts it before a
  // title but not before a header.
  if (reader_->failed()) context_.unreadable(std::strerror(reader_->error_number()));
  stopped_ = true;
  return false;
}

// True means that a record was read, not that its fields are good. The caller must look at status
// before using values.
bool FixedReader::next_observation_record(std::span<std::int32_t> values, FieldStatus& status) {
  if (stopped_) return false;
  if (reader_->line_number() == INT_MAX) {
    context_.error({}, "the file has more than 2147483647 lines", "at most 2147483647 lines");
    too_many_lines_ = true;
    stopped_ = true;
    return false;
  }
  if (reader_->next_observation_record(values, status)) return true;
  if (reader_->failed()) context_.unreadable(std::strerror(reader_->error_number()));
  stopped_ = true;
  return false;
}

void FixedReader::ended_early(const std::string& what, std::string_view expected) {
  // a failed read or too many lines has been reported already
  if (!reader_->failed() && !too_many_lines_)
    context_.error({reader_->line_number() + std::int64_t{1}, 0}, "the file ends where " + what + " was expected",
                   expected);
}

// Takes the line from the reader, so it must be called before the next record is read. The same
// holds for value_error.
void FixedReader::field_fault(const FieldStatus& status, std::string_view name, std::int64_t column,
                              std::string_view expected) {
  context_.error({reader_->line_number(), column},
                 std::string(name) + " " + quoted(status.field_text()) + " " + std::string(describe(status.fault)),
                 expected);
}

void FixedReader::value_error(std::int64_t column, std::string_view name, std::int64_t value, std::string_view what,
                              std::string_view expected) {
  context_.error({reader_->line_number(), column},
                 std::string(name) + " " + quoted(std::to_string(value)) + " " + std::string(what), expected);
}

void FixedReader::read_all() {
  std::int64_t set_number = 0;
  while (next_record()) {
    TextField title{};
    FieldCursor(reader_->record()).text(title);
    // Only the first four columns decide: a title after three blanks is still a title, while text
    // after four blanks ends the data.
    if (std::all_of(title.begin(), title.begin() + 4, [](char c) { return c == ' '; })) {
      note_lines_after_end(reader_->line_number());
      return;
    }
    const std::int64_t title_line = reader_->line_number();
    DataSet data_set;
    data_set.file = context_.display_name();
    // Counts each title read, including sets that turn out faulty, so the numbers match the
    // positions in the file.
    data_set.set_number = ++set_number;
    data_set.title = trimmed_title(title);

    if (!next_record()) {
      ended_early("a header record", "a header record after the title on line " + std::to_string(title_line));
      return;
    }
    header_line_ = reader_->line_number();
    // An own copy, so that the header's text does not depend on which record the reader holds.
    const std::string header_record(reader_->record());
    DataSetHeader header;
    if (const FieldStatus status = read_header_fields(header_record, header); !status.ok()) {
      const int field = status.field_number;
      field_fault(status, header_field_names[static_cast<std::size_t>(field - 1)],
                  field_column(header_record, field, header_field_width),
                  field <= 6 ? "an integer field of 3 columns" : "a number field of 6 columns");
      // the records that follow cannot be told apart without the header
      return;
    }
    // A request below 1, such as 0 or 0.5, falls back to the option, while 5 is used as 5. A NaN
    // fails the comparison and falls back too.
    data_set.min_expected = header.requested_min_expected >= 1.0f ? static_cast<double>(header.requested_min_expected)
                                                                  : context_.options().min_expected;

    // Errors are compared by count, so the checks below need not return whether they found one;
    // any error raised from here on holds the set back.
    const std::int64_t errors_before = context_.error_count();
    // Both must be positive. A p of 0.3 with unit size 10 means generation, and the next line is a
    // title again; the same p with unit size 0 goes on to read observations.
    if (header.given_p > 0.0 && header.unit_size > 0) {
      read_generation(header, header_record, data_set);
    } else if (!read_observations(header, header_record, data_set)) {
      return;
    }
    if (context_.error_count() == errors_before) context_.deliver(std::move(data_set));
  }
}

// Runs through all its checks rather than stopping at the first, so that one pass shows each
// fault. The values are stored even when faulty, as read_all then drops the set.
void FixedReader::read_generation(const DataSetHeader& header, const std::string& header_record, DataSet& data_set) {
  const auto header_error = [&](int field, std::string_view value, std::string_view what, std::string_view expected) {
    context_.error({header_line_, field_column(header_record, field, header_field_width)},
                   std::string(header_field_names[static_cast<std::size_t>(field - 1)]) + " " + quoted(value) + " " +
                       std::string(what),
                   expected);
  };
  if (header.unit_count < 1)
    header_error(1, std::to_string(header.unit_count), "is below 1", "1 or more units to generate frequencies for");
  if (header.given_p >= 1.0)
    header_error(7, shortest_text(header.given_p), "is not below 1", "a p above 0 and below 1 for generated frequencies");
  if (header.given_theta < 0.0)
    header_error(8, shortest_text(header.given_theta), "is negative", "a theta of 0 or more for generated frequencies");
  data_set.layout = "generation";
  data_set.generation = true;
  data_set.given_p = header.given_p;
  data_set.given_theta = header.given_theta;
  data_set.generated_units = header.unit_count;
  data_set.generated_size = header.unit_size;
}

bool FixedReader::read_observations(const DataSetHeader& header, const std::string& header_record,
                                    DataSet& data_set) {
  // The pair switch is looked at before the unit size, so it wins over both the equal and the
  // varying layout.
  if (header.pair_input > 0) return read_pairs(header, header_record, data_set);
  const bool equal_sizes = header.unit_size > 0;
  const RecordKind& kind = equal_sizes ? equal_record : varying_record;
  data_set.layout = equal_sizes ? "equal" : "varying";
  const std::int32_t unit_count = header.unit_count;
  if (unit_count < 1) {
    context_.error({header_line_, 1}, "number of units " + quoted(std::to_string(unit_count)) + " gives an empty data set",
                   "1 or more units");
    // True although an error was reported: no records are announced, so the next line can be read
    // as a title.
    return true;
  }
  // Too many units is an error but not a reason to stop, since the records must still be read to
  // reach the next title. Only the reservation of space is left out.
  const bool beyond_limit = unit_count > context_.options().unit_limit;
  if (beyond_limit) {
    context_.error({header_line_, 1}, "number of units " + quoted(std::to_string(unit_count)) + " is above the limit",
                   "at most " + std::to_string(context_.options().unit_limit) + " units in a data set");
  }
  data_set.rows.reserve(static_cast<std::size_t>(beyond_limit ? 0 : unit_count));
  std::array<std::int32_t, 2> fields{};
  // The span's length sets how many fields are converted: x alone when the header gives the size,
  // otherwise x and n.
  const std::span<std::int32_t> record_fields(fields.data(), equal_sizes ? 1 : 2);
  for (std::int32_t i = 0; i < unit_count; ++i) {
    FieldStatus status;
    if (!next_observation_record(record_fields, status)) {
      ended_early(std::string(kind.record) + " " + std::to_string(i + 1) + " of " + std::to_string(unit_count),
                  "a record for each unit that the header on line " + std::to_string(header_line_) + " announces");
      return false;
    }
    const std::string_view record = reader_->record();
    if (!status.ok()) {
      const int field = status.field_number;
      field_fault(status, kind.names[static_cast<std::size_t>(field - 1)],
                  field_column(record, field, observation_field_width), "an integer field of 3 columns");
      // No row is made from a faulty record, but the loop goes on to check the others.
      continue;
    }
    const std::int32_t x = fields[0];
    const std::int32_t n = equal_sizes ? header.unit_size : fields[1];
    if (!equal_sizes && n < 1) {
      value_error(field_column(record, 2, observation_field_width), "n", n, n == 0 ? "is 0" : "is negative",
                  "a unit size of 1 or more");
    }
    if (x < 0) {
      // The test of n avoids a second error that follows from the first. With x 7 and n 5 this
      // reports x; with x 7 and n 0 only n is reported.
      value_error(1, "x", x, "is negative", "a whole number from 0 to n");
    } else if (x > n && n >= 1) {
      value_error(1, "x", x, "is above n " + quoted(std::to_string(n)), "a whole number from 0 to n");
    }
    // The last value is the number of units the row stands for, one here; read_pairs puts a pair's
    // frequency there.
    data_set.rows.push_back({x, n, 1});
  }
  return true;
}

bool FixedReader::read_pairs(const DataSetHeader& header, const std::string& header_record, DataSet& data_set) {
  data_set.layout = "pairs";
  const std::int32_t unit_size = header.unit_size;
  // In this layout the header's first field counts pair records; the number of units comes from
  // summing their second fields.
  const std::int32_t pair_count = header.unit_count;
  // Does not return, because the pair records still have to be consumed before the next title.
  if (unit_size < 1) {
    context_.error({header_line_, field_column(header_record, 2, header_field_width)},
                   "unit size " + quoted(std::to_string(unit_size)) + " does not suit the pair layout",
                   "a unit size of 1 or more for all units of the pairs");
  }
  if (pair_count < 1) {
    context_.error({header_line_, 1},
                   "number of units " + quoted(std::to_string(pair_count)) + " gives no pair records and no units",
                   "1 or more pair records");
    return true;
  }
  std::vector<std::int32_t> pair_x;
  std::vector<std::int32_t> pair_frequency;
  pair_x.reserve(static_cast<std::size_t>(pair_count));
  pair_frequency.reserve(static_cast<std::size_t>(pair_count));
  std::int64_t units = 0;
  std::array<std::int32_t, 2> fields{};
  for (std::int32_t k = 0; k < pair_count; ++k) {
    FieldStatus status;
    if (!next_observation_record(fields, status)) {
      ended_early("pair record " + std::to_string(k + 1) + " of " + std::to_string(pair_count),
                  "a record for each pair that the header on line " + std::to_string(header_line_) + " announces");
      return false;
    }
    const std::string_view record = reader_->record();
    if (!status.ok()) {
      const int field = status.field_number;
      field_fault(status, pair_record.names[static_cast<std::size_t>(field - 1)],
                  field_column(record, field, observation_field_width), "an integer field of 3 columns");
      continue;
    }
    const auto [x, frequency] = fields;
    if (x < 0) {
      value_error(1, "x", x, "is negative", "a whole number from 0 to the unit size");
    } else if (x > unit_size && unit_size >= 1) {
      value_error(1, "x", x, "is above the unit size " + quoted(std::to_string(unit_size)),
                  "a whole number from 0 to the unit size");
    }
    if (frequency < 0) {
      value_error(field_column(record, 2, observation_field_width), "number of units", frequency, "is negative",
                  "0 or more units with this x");
    }
    pair_x.push_back(x);
    // A negative frequency counts as 0, so it cannot hide other units in the sum: 5, -3 and 2 give
    // 7, not 4.
    pair_frequency.push_back(std::max(frequency, 0));
    units += std::max(frequency, 0);
  }
  if (units == 0) {
    context_.error({header_line_, 0}, "the pair records' numbers of units sum to 0, an empty data set",
                   "1 or more units");
    return true;
  }
  // The limit applies to the summed units, not to the number of pairs, so it can be tested only
  // after the last record.
  if (units > context_.options().unit_limit) {
    context_.error({header_line_, 0}, "the pair records' numbers of units sum to " + std::to_string(units),
                   "at most " + std::to_string(context_.options().unit_limit) + " units in a data set");
    return true;
  }
  // each pair a row of its units (the frequencies are all >= 0 here: a negative one is an error)
  for (std::size_t k = 0; k < pair_x.size(); ++k) {
    // Pairs without units leave no row. With unit size 10, the pairs (2, 3) and (4, 0) give the
    // single row 2, 10, 3.
    if (pair_frequency[k] > 0) data_set.rows.push_back({pair_x[k], unit_size, pair_frequency[k]});
  }
  return true;
}

// Reads on to the end of the file through next_record, so a failed read there is still reported.
// Lines of only blanks and tabs are not counted.
void FixedReader::note_lines_after_end(std::int64_t end_line) {
  std::int64_t unread = 0;
  while (next_record()) {
    const std::string_view record = reader_->record();
    if (record.find_first_not_of(" \t") != std::string_view::npos) ++unread;
  }
  if (unread > 0) {
    // A warning does not undo the sets already delivered. It is placed on the line that ended the
    // data, not on the first unread one.
    context_.warning({end_line, 0},
                     "the data end at this line, a title that begins with four blanks; " + std::to_string(unread) +
                         (unread == 1 ? " line after it that is not blank is" : " lines after it that are not blank are") +
                         " not read",
                     "an empty line or a blank title only after the last data set");
  }
}

}  // namespace

void read_fixed_data_sets(int fd, ReadContext& context) {
  FixedReader reader(fd, context);
  reader.read_all();
}

}  // namespace quillmere::fittool
