#pragma once
// What a run holds: the console and its two files with their writers and readers, the fixed storage
// of the observations and tables, and the state of the current data set. Each is made once.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "data/observations.h"
#include "driver/fit_settings.h"
#include "driver/run_program.h"
#include "estimate/fit.h"
#include "io/input.h"
#include "io/output.h"

namespace quillmere {

// A file name ready for opening, NUL-terminated, or the system's error for a name it cannot open.
struct PathName {
  // The longest path the system opens, with its NUL.
  static constexpr std::size_t capacity = 4096;
  std::array<char, capacity> chars{};
  std::size_t length = 0;
  // ENAMETOOLONG for a name the system would refuse as too long, EINVAL for one holding a NUL
  // (the system would open the name before it); 0 when the name may be opened.
  int fault = 0;
  std::string_view view() const { return {chars.data(), length}; }
  void assign(std::string_view name) {
    length = std::min(name.size(), capacity - 1);
    std::memcpy(chars.data(), name.data(), length);
    chars[length] = '\0';
    fault = 0;
    if (name.size() >= capacity) fault = ENAMETOOLONG;
    else if (name.find('\0') != std::string_view::npos) fault = EINVAL;
  }
};

// The console, the data file and the report file of a run, with the command-line arguments that may
// stand in for the file names. Closes the files it still holds when it goes.
struct RunFiles {
  RunFiles(std::span<const std::string_view> command_arguments, const ConsoleStreams& console_streams)
      : arguments(command_arguments),
        streams(console_streams),
        console_channel(console_streams.output),
        report_channel(-1),
        console(console_channel),
        report_file(report_channel),
        report(console, report_file),
        console_input(console_streams.input) {}
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  ~RunFiles();

  std::span<const std::string_view> arguments;
  std::size_t next_argument = 0;
  ConsoleStreams streams;
  // The replies are typed on the terminal the console shows.
  bool interactive = false;

  OutputChannel console_channel;
  OutputChannel report_channel;
  ConsoleWriter console;
  ReportFile report_file;
  ReportWriter report;
  ReplyReader console_input;
  std::unique_ptr<RecordReader> data_reader;

  int data_fd = -1;
  int report_fd = -1;
  // The names as replied (blank-padded) and as opened (a replacement for a blank reply).
  TextField data_file_name{};
  TextField report_file_name{};
  PathName data_path;
  PathName report_path;
};

// The run's fixed storage for one data set's observations and tables; nothing is allocated per data set.
struct RunStorage {
  UnitObservations units;
  std::array<std::int32_t, pair_capacity> pair_x{};
  std::array<std::int32_t, pair_capacity> pair_frequency{};
  FrequencyTable table;
  std::array<double, class_capacity_of_tables> expected_bbd{};
  std::array<double, class_capacity_of_tables> expected_binomial{};
  // Scratch of the fit: the moment estimation's weights and the units' proportions.
  std::array<double, unit_capacity> unit_sizes_real{};
  std::array<double, unit_capacity> unit_proportions{};
  std::array<std::int32_t, 3 * class_capacity_of_tables> work_table{};
};

// Which capacity a data set exceeds, if any.
enum class Overflow { none, units, pairs, unit_size, largest_count };

// The current data set. It lives for the run: what a data set does not set keeps the value of the one
// before it (the fit's estimates when the data are rejected).
struct DataSet {
  TextField title{};
  DataSetHeader header;
  // N: the header's count, in the pair layout the sum of the pair frequencies.
  std::int32_t unit_count = 0;
  // The highest class of the no-fit path's table.
  std::int32_t top_class = 0;
  float min_expected = 5.0f;
  Overflow overflow = Overflow::none;
  FitSettings settings;
  BbdEstimates estimates;
  std::int32_t iterations = 0;
  double binomial_log_likelihood = 0.0;

  // In generation mode a data set has no observations: frequencies are generated from the header's p
  // and theta.
  bool generation_mode() const { return header.given_p > 0.0 && header.unit_size > 0; }
};

}  // namespace quillmere
