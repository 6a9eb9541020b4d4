/*
 * Feeds known bytes to the record, reply and field readers and compares the records, values,
 * faults and line numbers that come back. The readers take a descriptor, so their input goes
 * through a pipe or a temporary file; the field functions get their record directly. Literal
 * tables give the expectations for those, while the one-pass and run readers are held against
 * next_record followed by read_observation_fields as the reference.
 */
#include "io/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

// The records a reader gives for the bytes of a file.
std::vector<std::string> records_of(const std::string& bytes) {
  int fds[2];
  // All bytes are written before the first read, so the input must fit in the pipe's capacity;
  // otherwise write would wait for a reader that has not started.
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // With the write end closed the reader meets the end of the input after the last byte; left
  // open, its read would wait forever.
  close(fds[1]);
  RecordReader reader(fds[0]);
  std::vector<std::string> records;
  while (reader.next_record()) records.emplace_back(reader.record());
  close(fds[0]);
  return records;
}

TEST(record_reader, splits_lines_and_drops_the_carriage_return) {
  EXPECT_EQ(records_of("a\nb\r\n\nlast"), (std::vector<std::string>{"a", "b", "", "last"}));
  EXPECT_EQ(records_of(""), (std::vector<std::string>{}));
  EXPECT_EQ(records_of("\n"), (std::vector<std::string>{""}));
  EXPECT_EQ(records_of("x\ry\r\n"), (std::vector<std::string>{"x\ry"}));
  const std::string long_line(500, 'z');
  const auto records = records_of(long_line + "\r\nnext\n");
  ASSERT_EQ(records.size(), 2u);
  // The record keeps its first kept_characters characters and the rest of the line is skipped, so
  // the next record starts after the line feed and not in the middle of the z's.
  EXPECT_EQ(records[0], std::string(RecordReader::kept_characters, 'z'));
  EXPECT_EQ(records[1], "next");
  // One character short of the limit, the carriage return is the last character that would still
  // be kept, and it must be dropped all the same.
  const std::string just_short(RecordReader::kept_characters - 1, 'y');
  EXPECT_EQ(records_of(just_short + "\r\n"), (std::vector<std::string>{just_short}));
}

TEST(record_reader, counts_lines_across_blocks) {
  std::string bytes;
  // Seven bytes a record make 210000 in all, and since 65536 leaves a remainder of 2 when divided
  // by 7, records lie across the ends of 64 KiB blocks.
  for (int i = 0; i < 30000; ++i) bytes += "  1  2\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  // The reader works on the descriptor, beneath the stream: rewind writes out what stdio still
  // buffers and sets the offset back to the start.
  rewind(file);
  RecordReader reader(fileno(file));
  int count = 0;
  while (reader.next_record()) {
    ++count;
    ASSERT_EQ(reader.record(), "  1  2");
  }
  EXPECT_EQ(count, 30000);
  EXPECT_EQ(reader.line_number(), 30000);
  fclose(file);
  close(fds[0]);
  close(fds[1]);
}

struct Reply {
  std::string line;
  bool cut;
  bool operator==(const Reply&) const = default;
};

// The lines a reply reader gives for the bytes typed at the console, read from a file.
std::vector<Reply> replies_of(const std::string& bytes) {
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  ReplyReader reader(fileno(file));
  std::vector<Reply> replies;
  while (reader.next_line()) replies.push_back({std::string(reader.line()), reader.cut()});
  EXPECT_FALSE(reader.failed());
  fclose(file);
  return replies;
}

TEST(reply_reader, gives_each_line_whole) {
  // Lines far longer than a record's kept characters and than a block, and lines past the capacity:
  // what lies beyond it makes the line cut unless it is blanks and tabs alone.
  const std::string name(5000, 'n');
  // Exactly at the capacity a line is still whole. Blanks, a tab and a carriage return after it
  // change nothing, while "tail" is dropped and sets the flag; in both cases the next line starts
  // after the line feed.
  const std::string full(ReplyReader::line_capacity, 'f');
  struct Case {
    std::string bytes;
    std::vector<Reply> expected;
  };
  const Case cases[] = {
      {"data.dat\nreport.txt\r\n\n\t \nlast", {{"data.dat", false}, {"report.txt", false}, {"", false},
                                                 {"\t ", false}, {"last", false}}},
      {name + "\r\n" + name + "x\n", {{name, false}, {name + "x", false}}},
      {full + "\nnext\n", {{full, false}, {"next", false}}},
      {full + " \t \r\nnext", {{full, false}, {"next", false}}},
      {full + "tail\nnext\n", {{full, true}, {"next", false}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(replies_of(c.bytes), c.expected);
  }
}

TEST(text_field, takes_72_characters_and_pads_with_blanks) {
  TextField title{};
  FieldCursor short_record("Equal sizes example\t");
  short_record.text(title);
  // The words take 19 characters and the tab counts as one more, so 52 blanks fill the field to
  // 72.
  EXPECT_EQ(std::string(title.data(), title.size()), "Equal sizes example\t" + std::string(52, ' '));
  const std::string long_title = std::string(72, 'a') + "bcd";
  FieldCursor long_record(long_title);
  long_record.text(title);
  EXPECT_EQ(std::string(title.data(), title.size()), std::string(72, 'a'));
}

TEST(header_fields, read_by_the_field_rules) {
  struct Case {
    const char* record;
    DataSetHeader expected;
  };
  // Six integers of three columns are followed by three reals of six. So in "  0150 -3" the fourth
  // field is 0, the fifth 150 and the sixth -3, with no blank needed between them. In "  5-2 " the
  // sign opens an exponent without a letter: 5 times ten to the power -2 is 0.05.
  const Case cases[] = {
      {"  5 10", {5, 10, 0, 0, 0, 0, 0.0, 0.0, 0.0f}},
      {"100  5  0  0  0  0   0.2   0.1", {100, 5, 0, 0, 0, 0, 0.2, 0.1, 0.0f}},
      {"  3  4  1", {3, 4, 1, 0, 0, 0, 0.0, 0.0, 0.0f}},
      {" 10  5  0  0150 -3  0.25   .25   2.5", {10, 5, 0, 0, 150, -3, 0.25, 0.25, 2.5f}},
      {"                  2.5E-1    25   0.5", {0, 0, 0, 0, 0, 0, 0.25, 25.0, 0.5f}},
      {"                    5-2 1.D+1", {0, 0, 0, 0, 0, 0, 0.05, 10.0, 0.0f}},
      {"1 2", {12, 0, 0, 0, 0, 0, 0.0, 0.0, 0.0f}},                  // blanks are ignored within a field
      {"  -  5", {0, 5, 0, 0, 0, 0, 0.0, 0.0, 0.0f}},                // a sign alone is zero
      {"5,10,,1", {5, 10, 0, 1, 0, 0, 0.0, 0.0, 0.0f}},             // commas end fields early
      {"005\t10", {5, 10, 0, 0, 0, 0, 0.0, 0.0, 0.0f}},              // tabs count towards the width
      {"  5 10\r  7", {5, 10, 0, 0, 0, 0, 0.0, 0.0, 0.0f}},          // the end of the record empties the rest
      {"  1  1  0  0  0  0 +.5e0 -1.25   1.1", {1, 1, 0, 0, 0, 0, 0.5, -1.25, 1.1f}},
      // leading zeros are left out, never a value: a point after them stands for 0
      {"  3 10  0  0  0  0    0.   0.5", {3, 10, 0, 0, 0, 0, 0.0, 0.5, 0.0f}},
      {"                   00.   -0.    +0.", {0, 0, 0, 0, 0, 0, 0.0, 0.0, 0.0f}},
      {"                   0.5  00.0  0.e1", {0, 0, 0, 0, 0, 0, 0.5, 0.0, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    DataSetHeader header;
    ASSERT_TRUE(read_header_fields(c.record, header).ok());
    EXPECT_EQ(header.unit_count, c.expected.unit_count);
    EXPECT_EQ(header.unit_size, c.expected.unit_size);
    EXPECT_EQ(header.pair_input, c.expected.pair_input);
    EXPECT_EQ(header.table_off, c.expected.table_off);
    EXPECT_EQ(header.requested_iterations, c.expected.requested_iterations);
    EXPECT_EQ(header.threshold_exponent, c.expected.threshold_exponent);
    EXPECT_EQ(header.given_p, c.expected.given_p);
    EXPECT_EQ(header.given_theta, c.expected.given_theta);
    EXPECT_EQ(header.requested_min_expected, c.expected.requested_min_expected);
  }
}

TEST(header_fields, faults_name_the_field) {
  struct Case {
    const char* record;
    FieldFault fault;
    int field;
    const char* text;
  };
  // The text is the field without its blanks and leading zeros: "0.2.5" is reported as ".2.5" and
  // "1E   " as "1E". The range depends on the field: 1E+99 fits a double but is too large for
  // field 9, a single precision value, while field 7 is shown overflowing at 1D999.
  const Case cases[] = {
      {"1.  5", FieldFault::not_an_integer, 1, "1."},
      {"  5 1a", FieldFault::not_an_integer, 2, "1a"},
      {"  5+-1", FieldFault::not_an_integer, 2, "+-1"},
      {"                  0.2.5", FieldFault::not_a_real, 7, ".2.5"},
      {"                   1E   ", FieldFault::not_a_real, 7, "1E"},
      {"                     .", FieldFault::not_a_real, 7, "."},  // a point alone, no zero left out
      {"                    -.", FieldFault::not_a_real, 7, "-."},
      {"                  1x", FieldFault::not_a_real, 7, "1x"},
      {"                              1E+99", FieldFault::too_large, 9, "1E+99"},
      {"                  1D999", FieldFault::too_large, 7, "1D999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    DataSetHeader header;
    const FieldStatus status = read_header_fields(c.record, header);
    EXPECT_EQ(status.fault, c.fault);
    EXPECT_EQ(status.field_number, c.field);
    EXPECT_EQ(status.field_text(), c.text);
  }
}

TEST(observation_fields, varying_sizes_with_a_comma) {
  std::int32_t values[2] = {-1, -1};
  ASSERT_TRUE(read_observation_fields(" 3,12", values).ok());
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[1], 12);
  ASSERT_TRUE(read_observation_fields("3,10", values).ok());
  EXPECT_EQ(values[1], 10);
  ASSERT_TRUE(read_observation_fields("", values).ok());
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 0);
  ASSERT_TRUE(read_observation_fields("  3,12", values).ok());  // the comma opens the second field and ends it
  EXPECT_EQ(values[1], 0);
}

TEST(observation_fields, plain_records_and_the_general_rules_agree) {
  struct Case {
    const char* record;
    std::int32_t x;
    std::int32_t n;
  };
  // Blanks within the three columns are skipped, so "1 2" is 12 and "+ 5" is 5; what follows the
  // sixth column is ignored.
  const Case cases[] = {
      {"  5 12", 5, 12},  {"199199", 199, 199}, {"  7", 7, 0},     {"1 2  3", 12, 3},   {"", 0, 0},
      {"  5 12 99", 5, 12}, {" 3\t 4", 3, 4},  {" -2  4", -2, 4}, {"  5\r 12", 5, 0}, {"+ 5 12", 5, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::int32_t values[2] = {-1, -1};
    ASSERT_TRUE(read_observation_fields(c.record, values).ok());
    EXPECT_EQ(values[0], c.x);
    EXPECT_EQ(values[1], c.n);
  }
  std::int32_t values[2] = {-1, -1};
  const FieldStatus status = read_observation_fields("  5 1.", values);
  EXPECT_EQ(status.fault, FieldFault::not_an_integer);
  EXPECT_EQ(status.field_number, 2);
  EXPECT_EQ(status.field_text(), "1.");
  // Fields are stored as they are read: the fault in the second leaves the first already in place.
  EXPECT_EQ(values[0], 5);
}

// Reads the bytes with next_observation_record and, side by side, with next_record and
// read_observation_fields: records, line numbers, values and faults must agree.
void expect_one_pass_agrees(const std::string& bytes, std::size_t count) {
  // Each reader gets its own file, as two readers on one descriptor would share its offset and
  // take bytes from each other.
  FILE* one_pass_file = tmpfile();
  FILE* two_pass_file = tmpfile();
  for (FILE* file : {one_pass_file, two_pass_file}) {
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
  }
  RecordReader one_pass(fileno(one_pass_file));
  RecordReader two_pass(fileno(two_pass_file));
  std::int32_t one_values[2] = {-1, -1};
  std::int32_t two_values[2] = {-1, -1};
  const std::span<std::int32_t> one(one_values, count);
  const std::span<std::int32_t> two(two_values, count);
  while (true) {
    FieldStatus one_status;
    const bool one_read = one_pass.next_observation_record(one, one_status);
    const bool two_read = two_pass.next_record();
    // Compared before the loop can end, so that neither reader may stop a record early or late.
    ASSERT_EQ(one_read, two_read);
    if (!two_read) break;
    const FieldStatus two_status = read_observation_fields(two_pass.record(), two);
    SCOPED_TRACE(two_pass.line_number());
    ASSERT_EQ(one_pass.record(), two_pass.record());
    ASSERT_EQ(one_pass.line_number(), two_pass.line_number());
    ASSERT_EQ(one_status.fault, two_status.fault);
    ASSERT_EQ(one_status.field_number, two_status.field_number);
    ASSERT_EQ(one_status.field_text(), two_status.field_text());
    if (two_status.ok()) {
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(one_values[i], two_values[i]);
    }
  }
  fclose(one_pass_file);
  fclose(two_pass_file);
}

// Reads the bytes in runs of plain records (of lengths 1 to 40 in turn), each followed by a record by
// the general road, and checks every record's values or fault, and the record and line number after
// each read, against next_record and read_observation_fields record by record.
void expect_runs_agree(const std::string& bytes, std::size_t count) {
  struct Line {
    std::string record;
    std::string values;
  };
  // An outcome as text: "5 12" for two fields, "5 0" for one, "fault 2" for a fault in the second
  // field, whatever its kind.
  auto values_text = [count](const FieldStatus& status, const std::int32_t* fields) {
    return status.ok() ? std::to_string(fields[0]) + " " + std::to_string(count == 2 ? fields[1] : 0)
                       : "fault " + std::to_string(status.field_number);
  };
  std::vector<Line> lines;
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  {
    RecordReader reader(fileno(file));
    while (reader.next_record()) {
      std::int32_t fields[2] = {0, 0};
      const FieldStatus status = read_observation_fields(reader.record(), std::span<std::int32_t>(fields, count));
      lines.push_back({std::string(reader.record()), values_text(status, fields)});
    }
  }
  // The first reader has moved the offset to the end, and the second pass needs the bytes from the
  // start again.
  rewind(file);
  RecordReader reader(fileno(file));
  std::size_t next_line = 0;
  std::size_t plain_records = 0;
  auto expect_at = [&](const std::string& values) {
    // A fatal assertion leaves only this lambda. next_line then stays behind, and the line number
    // check after the call ends the function.
    ASSERT_LT(next_line, lines.size());
    SCOPED_TRACE(next_line + 1);
    EXPECT_EQ(values, lines[next_line].values);
    ++next_line;
  };
  // Lengths go 1, 2 up to 40 and then back to 1, since 40 % 40 + 1 is 1; the loop ends when
  // next_observation_record finds no record.
  for (std::size_t run = 1;; run = run % 40 + 1) {
    std::int32_t x[40];
    std::int32_t n[40];
    // May give fewer records than asked for, or none, when the next one is not plain; the general
    // read below then takes it. For one field the second span is empty.
    const std::size_t read = reader.next_plain_observation_records(
        std::span<std::int32_t>(x, run), count == 2 ? std::span<std::int32_t>(n, run) : std::span<std::int32_t>());
    plain_records += read;
    for (std::size_t i = 0; i < read; ++i) expect_at(std::to_string(x[i]) + " " + std::to_string(count == 2 ? n[i] : 0));
    ASSERT_EQ(static_cast<std::size_t>(reader.line_number()), next_line);
    // With nothing read in the very first run, next_line - 1 would wrap below zero.
    if (read > 0) {
      EXPECT_EQ(reader.record(), lines[next_line - 1].record);
    }
    std::int32_t fields[2] = {0, 0};
    FieldStatus status;
    if (!reader.next_observation_record(std::span<std::int32_t>(fields, count), status)) break;
    expect_at(values_text(status, fields));
    ASSERT_EQ(static_cast<std::size_t>(reader.line_number()), next_line);
    EXPECT_EQ(reader.record(), lines[next_line - 1].record);
  }
  EXPECT_EQ(next_line, lines.size());
  // Without this the test would still pass if the plain reader gave 0 each time and the general
  // read did all the work.
  EXPECT_GT(plain_records, lines.size() / 2);
  fclose(file);
}

TEST(observation_records, one_pass_reads_as_record_and_fields_do) {
  const char* records[] = {"  5 12", "199199", "  7",   "1 2  3", "",         "  5 12 99", " 3\t 4",
                           " -2  4", "  5\r 12", "+ 5 12", "  5 1.", "  5\r",   "5\r",      "  5 12\r",
                           "5",      " 3,12",   "abc",    "  4    ", "12345678901234"};
  std::string bytes;
  // enough records that every form meets the end of a 64 KiB block at several offsets
  for (int i = 0; i < 12000; ++i) {
    bytes += records[i % std::size(records)];
    bytes += '\n';
    if (i % 997 == 0) bytes += std::string(300, ' ') + "\n";
  }
  bytes += "  9";  // a last record without a line feed
  // The number of fields changes the outcome: "  5 1." is 5 with one field and a fault in field 2
  // with two.
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(count);
    expect_one_pass_agrees(bytes, count);
    expect_runs_agree(bytes, count);
  }
}

}  // namespace
}  // namespace quillmere
