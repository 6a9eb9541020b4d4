#include "io/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>

namespace quillmere {
namespace {

constexpr Layout prompt{R"L(/, " Enter datafile name: ")L"};
constexpr Layout stars{R"L(/, 72( "*" ))L"};
constexpr Layout ends_empty{R"L(" a", /)L"};

// A write through the record engine, the reference: its records to the report file and the console
// as a report writer writes them.
void engine_write(CapturedReport& out, const Layout& layout, std::initializer_list<Value> values) {
  RecordBatch batch;
  render_records(layout, {values.begin(), values.size()}, batch);
  for (int r = 0; r < batch.record_count(); ++r) {
    out.report_file.write_record(batch.record(r));
    out.console.write_record(batch.record(r));
  }
}

TEST(console_writer, applies_carriage_control_and_ends_lines_lazily) {
  CapturedReport out;
  out.writer.write_console<prompt>();
  EXPECT_EQ(out.console_text(), "\nEnter datafile name: ");  // the reply would follow on this line
  out.writer.write_console<stars>();
  EXPECT_EQ(out.console_text(), "\nEnter datafile name: \n\n" + std::string(71, '*'));
  out.console.end_line();
  out.console.end_line();  // a second end has no line to end
  EXPECT_EQ(out.console_text(), "\nEnter datafile name: \n\n" + std::string(71, '*') + "\n");
}

TEST(console_writer, control_characters_of_the_first_column) {
  struct Case {
    const char* record;
    const char* expected;
  };
  const Case cases[] = {
      {"1page", "x\n\fpage"}, {"0gap", "x\n\ngap"}, {"+over", "x\rover"}, {"*plain", "x\nplain"}, {"", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    CapturedReport out;
    out.console.write_record(" x");
    out.console.write_record(c.record);
    EXPECT_EQ(out.console_text(), c.expected);
  }
}

TEST(report_writer, writes_both_destinations_and_the_report_with_cr_lf) {
  CapturedReport out;
  out.writer.write<stars>();
  out.writer.write<ends_empty>();
  EXPECT_EQ(out.report_text(), "\r\n" + std::string(72, '*') + "\r\n a\r\n\r\n");
  EXPECT_EQ(out.console_text(), "\n" + std::string(71, '*') + "\na\n");
  out.writer.write_report<prompt>();
  EXPECT_EQ(out.console_text(), "\n" + std::string(71, '*') + "\na\n");
}

TEST(report_writer, records_rendered_into_the_report_buffer_survive_its_drains) {
  // records rendered straight into the report file's buffer: enough lines to fill it several times,
  // with the buffer written out between a record's rendering and the next one's
  static constexpr Layout row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ), /, " next", 3X, I4)L"};
  CapturedReport out;
  std::string report;
  std::string console;
  for (std::int32_t i = 0; i < 5000; ++i) {
    const double value = i * 0.37;
    out.writer.write<row>(i % 1000, i, value, -value / 7.0, i);
    RecordBatch batch;
    const Value values[] = {i % 1000, i, value, -value / 7.0, i};
    render_records(row, values, batch);
    for (int r = 0; r < batch.record_count(); ++r) {
      report += std::string(batch.record(r)) + "\r\n";
      console += std::string(batch.record(r).substr(1)) + "\n";
    }
    if (i % 997 == 0) {
      out.writer.write_report<ends_empty>();
      report += " a\r\n\r\n";
    }
  }
  EXPECT_GT(report.size(), 4 * OutputChannel::buffer_capacity);
  EXPECT_EQ(out.report_text(), report);
  console.pop_back();  // the last line feed is still to come
  EXPECT_EQ(out.console_text(), console);
}

// Layouts written both ways below: fields of every kind and width, records started by blanks, by a
// literal with or without carriage control and by a field, empty records, a repeated literal.
constexpr Layout table_row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ))L"};
constexpr Layout titled_block{R"L(/, /, " Title:  ", A12, /, /, 10X, " units= ", I7, /, 5X, F8.4, F12.3, F5.0)L"};
constexpr Layout field_first{R"L(I6, " iterations", F8.5)L"};
constexpr Layout controlled{R"L("0gap", I3, /, "+over", F6.2, /, "1", F4.1, /, "x", /, " ", F10.1)L"};
constexpr Layout general_and_text{R"L(11X, "threshold=", G10.3, 2X, A4, G12.5)L"};

// Writes the values through the record engine and through the code made for the layout, after a
// record that leaves the console's line open, and expects the same bytes on both destinations.
template <const Layout& layout, class... Values>
void expect_planned_as_engine(Values... values) {
  static_assert(writable<layout, Values...>);
  CapturedReport engine;
  CapturedReport planned;
  engine.console.write_record(" open");
  planned.console.write_record(" open");
  engine_write(engine, layout, {Value(values)...});
  planned.writer.write<layout>(values...);
  EXPECT_EQ(planned.report_text(), engine.report_text());
  EXPECT_EQ(planned.console_text(), engine.console_text());
}

TEST(report_writer, a_planned_write_writes_what_the_record_engine_writes) {
  const double nan = std::nan("");
  const double infinity = HUGE_VAL;
  struct Case {
    std::int32_t x;
    std::int32_t count;
    double first;
    double second;
  };
  const Case rows[] = {
      {0, 14, 19.575, 0.004999},  {199, 999999, 999.994, 999.995}, {1000, -99999, -0.004, -0.005},
      {-99, 1000000, 1234.5, -99.99}, {-100, 0, 0.125, 2.675},    {7, 3, nan, infinity},
      {12, 5, -infinity, -nan},    {5, 5, 1e300, 1e-300},          {0, -1, -0.0, -0.001},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(r.x);
    expect_planned_as_engine<table_row>(r.x, r.count, r.first, r.second);
    // single and double precision in the real fields
    expect_planned_as_engine<table_row>(r.x, r.count, static_cast<float>(r.first), static_cast<double>(r.count));
    expect_planned_as_engine<titled_block>(std::string_view("Data set 00001: large"), r.count, r.first, r.second,
                                           r.first * 1e4);
    expect_planned_as_engine<titled_block>(std::string_view("short"), r.x, static_cast<float>(r.second), r.first,
                                           static_cast<float>(r.count));
    expect_planned_as_engine<field_first>(r.count, r.second);
    expect_planned_as_engine<field_first>(r.x * 1000, static_cast<float>(r.first));
    expect_planned_as_engine<controlled>(r.x, r.first, r.second, static_cast<double>(r.count));
    expect_planned_as_engine<general_and_text>(r.first, std::string_view("abcdef"), static_cast<float>(r.second));
    expect_planned_as_engine<general_and_text>(static_cast<double>(r.x), std::string_view(""),
                                               static_cast<double>(r.count));
  }
  // values running out: processing stops at the next field, after the literals and records before it
  expect_planned_as_engine<table_row>(3, 4);
  expect_planned_as_engine<titled_block>();
  expect_planned_as_engine<titled_block>(std::string_view("a title that is too long"));
  expect_planned_as_engine<titled_block>(std::string_view("t"), 5, 0.5);
  expect_planned_as_engine<controlled>(1, 2.0);
  expect_planned_as_engine<stars>();
  expect_planned_as_engine<ends_empty>();
}

// A value of the wrong kind for its field, or more values than the layout's first pass takes, is a
// write that does not compile (the record engine would print asterisks, or start the layout over).
TEST(report_writer, a_write_that_does_not_fit_its_layout_does_not_compile) {
  // an integer in a real field, a real in an integer field
  static_assert(!writable<table_row, std::int32_t, std::int32_t, float, std::int32_t>);
  static_assert(!writable<table_row, double, float, std::string_view, std::int32_t>);
  // a real in a text field, a text in a real field
  static_assert(!writable<titled_block, std::string_view, double, float, std::int32_t, std::string_view>);
  static_assert(!writable<controlled, std::int32_t, double, double, std::int32_t>);
  static_assert(!writable<general_and_text, std::int32_t, std::string_view, std::int32_t>);
  // values left over at the end of the layout
  static_assert(!writable<table_row, std::int32_t, std::int32_t, double, double, double>);
  static_assert(writable<table_row, std::int32_t, std::int32_t>);
  static_assert(writable<table_row, std::int32_t, std::int32_t, double, double>);
}

TEST(report_writer, planned_writes_survive_the_drains_of_both_buffers) {
  CapturedReport engine;
  CapturedReport planned;
  for (std::int32_t i = 0; i < 5000; ++i) {
    const double value = i * 0.37;
    engine_write(engine, titled_block, {std::string_view("t"), i, value, -value / 7.0, value * 3.0});
    planned.writer.write<titled_block>(std::string_view("t"), i, value, -value / 7.0, value * 3.0);
    engine_write(engine, table_row, {i % 1000, i, value, -value / 7.0});
    planned.writer.write<table_row>(i % 1000, i, value, -value / 7.0);
  }
  EXPECT_GT(engine.report_text().size(), 4 * OutputChannel::buffer_capacity);
  EXPECT_EQ(planned.report_text(), engine.report_text());
  EXPECT_EQ(planned.console_text(), engine.console_text());
}

TEST(record_engine, starts_the_last_group_over_for_values_left_over) {
  CapturedReport engine;
  engine_write(engine, table_row, {3, 4});
  engine_write(engine, table_row, {3, 4, 0.5, 1.5, 2.5});
  EXPECT_EQ(engine.report_text(), "   3       4\r\n   3       4           .50          1.50\r\n          2.50\r\n");
}

TEST(output_channel, a_failed_write_is_sticky_and_reported) {
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  OutputChannel channel(full);
  channel.put(std::string(100, 'x'));
  EXPECT_FALSE(channel.failed());  // still in the buffer
  EXPECT_FALSE(channel.flush());
  EXPECT_TRUE(channel.failed());
  EXPECT_EQ(channel.error_number(), ENOSPC);
  channel.put("more");
  EXPECT_FALSE(channel.flush());
  ::close(full);
}

TEST(output_channel, writes_in_large_blocks) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  OutputChannel channel(fds[1]);
  const std::string record(100, 'r');
  for (int i = 0; i < 1000; ++i) channel.put(record);  // 100 000 bytes: one block out so far
  std::string received(OutputChannel::buffer_capacity + 10, '\0');
  const ssize_t first = ::read(fds[0], received.data(), received.size());
  // whole records up to the buffer's capacity went out in one write
  EXPECT_EQ(first, 655 * 100);
  EXPECT_TRUE(channel.flush());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace quillmere
