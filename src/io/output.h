#pragma once
// Destinations of report records: the console with its carriage control, and the report file.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "io/planned_render.h"
#include "io/record_layout.h"
#include "io/record_render.h"

namespace quillmere {

// A buffered byte sink on a file descriptor, or in memory when built without one (for tests).
// Bytes reach the descriptor in large writes: when the buffer fills, and on flush.
// A failed write is sticky: later bytes are discarded and failed() stays true.
class OutputChannel {
 public:
  static constexpr std::size_t buffer_capacity = std::size_t{1} << 16;

  OutputChannel() = default;  // captures into memory
  explicit OutputChannel(int fd) : fd_(fd), capturing_(false) {}
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  void put(std::string_view bytes) {
    if (bytes.size() > buffer_capacity - used_) {
      put_past_the_buffer(bytes);
      return;
    }
    // an empty view may have no storage at all
    if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void put(char c) {
    if (used_ == buffer_capacity) drain();
    buffer_[used_++] = c;
  }
  // Room for size bytes (at most buffer_capacity) at the end of the buffer, which is written out first
  // when it has less; bytes put there count once committed.
  char* room(std::size_t size) {
    if (size > buffer_capacity - used_) drain();
    return buffer_.data() + used_;
  }
  // Takes the first size bytes of the room as put.
  void commit(std::size_t size) { used_ += size; }
  // Writes out everything buffered; false once any write has failed.
  bool flush();
  bool failed() const { return error_ != 0; }
  int error_number() const { return error_; }
  // The bytes written so far, when capturing.
  std::string_view captured() const { return captured_; }
  void set_descriptor(int fd) { fd_ = fd; capturing_ = false; }

 private:
  void drain();
  void write_out(const char* bytes, std::size_t size);
  // Puts bytes that do not fit in the rest of the buffer: it is written out first.
  void put_past_the_buffer(std::string_view bytes);

  int fd_ = -1;
  bool capturing_ = true;
  int error_ = 0;
  std::size_t used_ = 0;
  std::array<char, buffer_capacity> buffer_{};
  std::string captured_;
};

// The console (standard output). The first character of a record is carriage control and is not
// shown: "1" starts a new page, "0" leaves an empty line first, "+" overprints the current line, any
// other character starts a new line. The line feed that ends a record is written lazily: before the
// next output, before the console is read, and at the end of the run. If the console goes away the
// output is dropped and the run goes on.
class ConsoleWriter {
 public:
  explicit ConsoleWriter(OutputChannel& out) : out_(out) {}
  void write_record(std::string_view record) {
    // the common record starts a new line with its text: it takes no call
    const char control = record.empty() ? ' ' : record.front();
    if (control == '1' || control == '0' || control == '+' || record.size() <= 1) {
      write_controlled_record(record);
      return;
    }
    if (line_open_) out_.put('\n');
    out_.put(record.substr(1));
    line_open_ = true;
  }
  // A record of size + 1 characters whose first is known to be ordinary carriage control: its other
  // size characters from text, on a new line. One copy of a fixed size, without a call.
  template <std::size_t size>
  void write_ordinary_record(const char* text) {
    char* room = out_.room(size + 1);
    // the pending line feed goes first when a line is open; otherwise the text covers it
    room[0] = '\n';
    const std::size_t line_feed = line_open_ ? 1 : 0;
    std::memcpy(room + line_feed, text, size);
    out_.commit(size + line_feed);
    line_open_ = true;
  }
  // Text written as it stands, after the open line is ended; leaves_line_open tells whether the text
  // ends in the middle of a line (a question whose reply is typed after it).
  void write_text(std::string_view text, bool leaves_line_open);
  // Ends the open line, if any.
  void end_line();

 private:
  // Writes a record with a control character, or of one character at most.
  void write_controlled_record(std::string_view record);

  OutputChannel& out_;
  bool line_open_ = false;
};

// The report file: every record followed by carriage return and line feed.
class ReportFile {
 public:
  explicit ReportFile(OutputChannel& out) : out_(out) {}
  void write_record(std::string_view record) {
    out_.put(record);
    out_.put(std::string_view{"\r\n"});
  }
  OutputChannel& channel() { return out_; }

 private:
  OutputChannel& out_;
};

// Writes report lines: a layout declared constexpr, with its values, rendered once by the code made
// for the layout (planned_render.h) and written to the console and then to the report file (the
// default for every report line), or to one of them only. A write whose values do not fit the
// layout's fields does not compile.
class ReportWriter {
 public:
  ReportWriter(ConsoleWriter& console, ReportFile& report) : console_(console), report_(report) {}
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  template <const Layout& layout, class... Values>
  void write(Values... values);
  template <const Layout& layout, class... Values>
  void write_console(Values... values);
  template <const Layout& layout, class... Values>
  void write_report(Values... values);

 private:
  // Renders the records into the report file's buffer, each followed by CR LF, and commits them;
  // gives where they lie.
  template <const Layout& layout, class... Values>
  const char* render_into_report(Values... values);
  // Shows the rendered records on the console.
  template <const Layout& layout, int value_count>
  void show(const char* records);

  ConsoleWriter& console_;
  ReportFile& report_;
};

// A write fits the buffer's room for it.
static_assert(RecordPlan::byte_capacity <= static_cast<int>(OutputChannel::buffer_capacity));

template <const Layout& layout, class... Values>
inline const char* ReportWriter::render_into_report(Values... values) {
  check_write<layout, Values...>();
  constexpr const RecordPlan& plan = record_plan<layout, static_cast<int>(sizeof...(Values))>;
  OutputChannel& file = report_.channel();
  char* const records = file.room(static_cast<std::size_t>(plan.size));
  render_records<layout>(records, values...);
  file.commit(static_cast<std::size_t>(plan.size));
  return records;
}

template <const Layout& layout, int value_count>
inline void ReportWriter::show(const char* records) {
  constexpr const RecordPlan& plan = record_plan<layout, value_count>;
  [&]<std::size_t... record>(std::index_sequence<record...>) {
    const auto show_record = [&]<std::size_t r>(std::integral_constant<std::size_t, r>) {
      constexpr int length = plan.record_length[r];
      constexpr char control = plan.control[r];
      const char* const text = records + plan.record_start[r];
      if constexpr (plan.control_known[r] && length >= 2 && control != '1' && control != '0' && control != '+') {
        console_.write_ordinary_record<static_cast<std::size_t>(length - 1)>(text + 1);
      } else {
        console_.write_record({text, static_cast<std::size_t>(length)});
      }
    };
    (show_record(std::integral_constant<std::size_t, record>{}), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(plan.record_count)>{});
}

template <const Layout& layout, class... Values>
[[gnu::noinline]] void ReportWriter::write(Values... values) {
  show<layout, static_cast<int>(sizeof...(Values))>(render_into_report<layout>(values...));
}

template <const Layout& layout, class... Values>
void ReportWriter::write_console(Values... values) {
  check_write<layout, Values...>();
  constexpr const RecordPlan& plan = record_plan<layout, static_cast<int>(sizeof...(Values))>;
  std::array<char, static_cast<std::size_t>(plan.size)> records;
  render_records<layout>(records.data(), values...);
  show<layout, static_cast<int>(sizeof...(Values))>(records.data());
}

template <const Layout& layout, class... Values>
void ReportWriter::write_report(Values... values) {
  render_into_report<layout>(values...);
}

// A report writer whose two destinations are kept in memory, for tests of routines that write lines.
struct CapturedReport {
  OutputChannel console_bytes;
  OutputChannel report_bytes;
  ConsoleWriter console{console_bytes};
  ReportFile report_file{report_bytes};
  ReportWriter writer{console, report_file};

  // Report file contents so far (records end in CR LF).
  std::string_view report_text() { report_bytes.flush(); return report_bytes.captured(); }
  // Console contents so far (lazy line feeds: the last line may still be open).
  std::string_view console_text() { console_bytes.flush(); return console_bytes.captured(); }
};

}  // namespace quillmere
