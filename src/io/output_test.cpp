#include "io/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace quillmere {
namespace {

constexpr Layout prompt{R"L(/, " Enter datafile name: ")L"};
constexpr Layout stars{R"L(/, 72( "*" ))L"};
constexpr Layout ends_empty{R"L(" a", /)L"};

TEST(console_writer, applies_carriage_control_and_ends_lines_lazily) {
  CapturedReport out;
  out.writer.write_console(prompt);
  EXPECT_EQ(out.console_text(), "\nEnter datafile name: ");  // the reply would follow on this line
  out.writer.write_console(stars);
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
  out.writer.write(stars);
  out.writer.write(ends_empty);
  EXPECT_EQ(out.report_text(), "\r\n" + std::string(72, '*') + "\r\n a\r\n\r\n");
  EXPECT_EQ(out.console_text(), "\n" + std::string(71, '*') + "\na\n");
  out.writer.write_report(prompt);
  EXPECT_EQ(out.console_text(), "\n" + std::string(71, '*') + "\na\n");
}

TEST(report_writer, records_rendered_into_the_report_buffer_survive_its_drains) {
  // records rendered straight into the report file's buffer: enough lines to fill it several times,
  // with the buffer written out between a record's rendering and the next one's
  constexpr Layout row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ), /, " next", 3X, I4)L"};
  CapturedReport out;
  std::string report;
  std::string console;
  for (std::int32_t i = 0; i < 5000; ++i) {
    const double value = i * 0.37;
    out.writer.write(row, {i % 1000, i, value, -value / 7.0, i});
    RecordBatch batch;
    const Value values[] = {i % 1000, i, value, -value / 7.0, i};
    render_records(row, values, batch);
    for (int r = 0; r < batch.record_count(); ++r) {
      report += std::string(batch.record(r)) + "\r\n";
      console += std::string(batch.record(r).substr(1)) + "\n";
    }
    if (i % 997 == 0) {
      out.writer.write_report(ends_empty);
      report += " a\r\n\r\n";
    }
  }
  EXPECT_GT(report.size(), 4 * OutputChannel::buffer_capacity);
  EXPECT_EQ(out.report_text(), report);
  console.pop_back();  // the last line feed is still to come
  EXPECT_EQ(out.console_text(), console);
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
