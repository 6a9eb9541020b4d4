/*
 * Reads the title, header and observations of one data set and leaves its units as parallel arrays
 * of affected counts and unit sizes. Both observation layouts go through one record loop, which
 * hands each record's values to a callback, so sums and maxima also cover records that were not
 * stored. An exceeded capacity is noted in the data set, not raised, and the remaining records are
 * still consumed, which leaves the reader at the next title. A read failure, an early end or a bad
 * field raises an error and does not return.
 */
#include "driver/data_set_reading.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "driver/run_error.h"

namespace quillmere {

namespace {

constexpr std::int32_t largest_class = class_capacity_of_tables - 1;

[[noreturn]] void fail_reading(const RunFiles& files, const char* what) {
  const RecordReader& reader = *files.data_reader;
  ErrorText error("reading", files.data_path.view());
  // The expected record was never read, so it is one past the last line counted; fail_field()
  // names a line already read and adds nothing.
  error << ", line " << static_cast<long>(reader.line_number() + 1) << ": ";
  if (reader.failed()) error << std::strerror(reader.error_number());
  else error << "the file ends where " << what << " was expected";
  error.raise();
}

// Raises the run-time error for a field that is not a number.
[[noreturn]] void fail_field(const RunFiles& files, const FieldStatus& status) {
  ErrorText error("reading", files.data_path.view());
  error << ", line " << static_cast<long>(files.data_reader->line_number()) << ": field "
        << static_cast<long>(status.field_number) << " \"";
  error.quoted(status.field_text()) << "\" " << describe(status.fault);
  error.raise();
}

// Reads count observation records of one field (second empty) or two. Record i goes to first[i] and
// second[i] while i is within first's size; the records beyond are read and checked but not kept.
// visit(first field, second field) sees every record's values in order, kept or not (the second is
// 0 for one field). Plain records that fit the storage are read in runs, the others one by one.
template <class Visit>
void read_observation_records(RunFiles& files, std::int32_t count, std::span<std::int32_t> first,
                              std::span<std::int32_t> second, const char* what, Visit&& visit) {
  RecordReader& reader = *files.data_reader;
  // An empty second span is what selects the one-field layout. Otherwise second must be at least
  // as long as first, since both are cut at the same offsets.
  const bool two_fields = !second.empty();
  const auto capacity = static_cast<std::int32_t>(first.size());
  std::array<std::int32_t, 2> fields{};
  const std::span<std::int32_t> record_fields(fields.data(), two_fields ? 2 : 1);
  // No increment here, as a pass may take many records. With count 5 and capacity 3, a run stores
  // up to three, and records four and five are then read singly, visited and dropped. A count of
  // zero or less reads nothing.
  for (std::int32_t i = 0; i < count;) {
    if (i < capacity) {
      const auto room = static_cast<std::size_t>(std::min(count, capacity) - i);
      const auto at = static_cast<std::size_t>(i);
      const std::span<std::int32_t> a = first.subspan(at, room);
      const std::span<std::int32_t> b = two_fields ? second.subspan(at, room) : std::span<std::int32_t>();
      const std::size_t read = reader.next_plain_observation_records(a, b);
      for (std::size_t j = 0; j < read; ++j) visit(a[j], two_fields ? b[j] : 0);
      i += static_cast<std::int32_t>(read);
      // A run may end the data set; going on would take the next title for an observation.
      if (i == count) break;
    }
    FieldStatus status;
    // Reached when a run stopped short or the storage is full. It consumes one record or raises,
    // so the loop advances even after a run of length 0.
    if (!reader.next_observation_record(record_fields, status)) fail_reading(files, what);
    if (!status.ok()) fail_field(files, status);
    // Tested again because the run above may have moved i up to the capacity.
    if (i < capacity) {
      first[static_cast<std::size_t>(i)] = fields[0];
      if (two_fields) second[static_cast<std::size_t>(i)] = fields[1];
    }
    visit(fields[0], two_fields ? fields[1] : 0);
    ++i;
  }
}

void read_pairs(RunFiles& files, DataSet& d, RunStorage& s) {
  const std::int32_t pair_count = d.header.unit_count;
  // Summed in 64 bits, which up to 2^31 frequencies of 32 bits cannot overflow.
  std::int64_t frequency_sum = 0;
  d.top_class = d.header.unit_size;
  read_observation_records(files, pair_count, s.pair_x, s.pair_frequency, "a pair record",
                           [&](std::int32_t, std::int32_t frequency) { frequency_sum += frequency; });
  // A sum of 3000000000 becomes 2147483647; a plain narrowing would give -1294967296, which would
  // pass the unit capacity check below.
  d.unit_count = static_cast<std::int32_t>(std::clamp<std::int64_t>(frequency_sum, INT32_MIN, INT32_MAX));
  // Pairs are expanded only when no limit is exceeded: beyond pair_capacity some were not stored,
  // and too many units would not fit the arrays. The first limit exceeded is the one reported.
  if (pair_count > pair_capacity) d.overflow = Overflow::pairs;
  else if (d.unit_count > unit_capacity) d.overflow = Overflow::units;
  else if (d.header.unit_size > largest_class) d.overflow = Overflow::unit_size;
  else
    expand_pairs(s.pair_x, s.pair_frequency, pair_count, d.header.unit_size, s.units.affected_counts,
                 s.units.unit_sizes);
}

void read_units(RunFiles& files, DataSet& d, RunStorage& s) {
  const std::int32_t unit_size = d.header.unit_size;
  if (unit_size > 0) {
    read_observation_records(files, d.unit_count, s.units.affected_counts, {}, "an observation record",
                             [](std::int32_t, std::int32_t) {});
    // The records held counts only, so the common size is filled in here, for no more units than
    // the storage holds.
    std::fill_n(s.units.unit_sizes.begin(), std::clamp(d.unit_count, 0, unit_capacity), unit_size);
    d.top_class = unit_size;
    if (d.unit_count > unit_capacity) d.overflow = Overflow::units;
    else if (unit_size > largest_class) d.overflow = Overflow::unit_size;
    return;
  }
  // Starts from the 0 set in read_data_set(). Counts of 2, 7 and 4 give 7, and records that were
  // not kept count too.
  std::int32_t top = d.top_class;
  read_observation_records(files, d.unit_count, s.units.affected_counts, s.units.unit_sizes, "an observation record",
                           [&top](std::int32_t x, std::int32_t) { top = std::max(top, x); });
  d.top_class = top;
  if (d.unit_count > unit_capacity) d.overflow = Overflow::units;
  else if (d.top_class > largest_class) d.overflow = Overflow::largest_count;
}

}  // namespace

bool read_data_set(RunFiles& files, DataSet& d, RunStorage& storage) {
  RecordReader& reader = *files.data_reader;
  if (!reader.next_record()) {
    // A false return means either a failed read, which is an error, or the plain end of the file,
    // which ends the run of data sets.
    if (reader.failed()) {
      (ErrorText("reading", files.data_path.view()) << ": " << std::strerror(reader.error_number())).raise();
    }
    return false;
  }
  FieldCursor(reader.record()).text(d.title);
  if (std::all_of(d.title.begin(), d.title.begin() + 4, [](char c) { return c == ' '; })) return false;

  if (!reader.next_record()) fail_reading(files, "a header record");
  const FieldStatus header_status = read_header_fields(reader.record(), d.header);
  if (!header_status.ok()) fail_field(files, header_status);
  d.unit_count = d.header.unit_count;
  // A request below 1 gives 5: 0.5 becomes 5, while 2 stays 2. A NaN fails the comparison and also
  // gives 5.
  d.min_expected = d.header.requested_min_expected >= 1.0f ? d.header.requested_min_expected : 5.0f;
  // Both resets must precede the reading of observations, which takes top_class as its starting
  // maximum and sets overflow only when a limit is exceeded.
  d.top_class = 0;
  d.overflow = Overflow::none;
  // Returns before any observation is read, so the next record is taken as a title.
  if (d.generation_mode()) return true;
  if (d.header.pair_input > 0) read_pairs(files, d, storage);
  else read_units(files, d, storage);
  return true;
}

}  // namespace quillmere
