#include "driver/run_program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "data/observations.h"
#include "distrib/bbd_frequencies.h"
#include "distrib/binomial.h"
#include "driver/fit_settings.h"
#include "estimate/fit.h"
#include "estimate/tail_counts.h"
#include "io/input.h"
#include "io/output.h"
#include "io/record_layout.h"
#include "driver/report_routines.h"

namespace quillmere {
namespace {

constexpr Layout banner{R"L(/, "          Quillmere", /, "          ----------------------------------", /,
    "          Beta-binomial and binomial fits to incidence data", /,
    "          with goodness-of-fit and dispersion tests", /,
    "                 Version 1.3 (1995)         ")L"};
constexpr Layout data_file_prompt{R"L(/, " Enter datafile name: ")L"};
constexpr Layout report_file_prompt{R"L(" Enter Output File Name: ")L"};
constexpr Layout data_file_block{R"L(/, /, " Data are read from file: ", /, 4X, A72)L"};
constexpr Layout stars_line{R"L(/, 72( "*" ))L"};
constexpr Layout title_block{R"L(/, /, " Title:  ", A72, /, /, 10X, " Number of sampling units= ", I7, /,
    10X, " Observations/sampling unit=  ", I4, /, 12X, " (0 or negative means that units vary)", /)L"};
constexpr Layout iterations_line{R"L(11X, "Maximum number of iterations=", I3)L"};
constexpr Layout threshold_line{R"L(11X, "Convergence threshold=", G10.3)L"};
constexpr Layout estimation_heading{R"L(/, " Maximum Likelihood Estimation (MLE) using", " Smith Algorithm", /)L"};
constexpr Layout error_code_line{R"L("   MLE error code:", I2, " see Manual for details")L"};
constexpr Layout run_ok_line{R"L("   MLE run OK")L"};
constexpr Layout iteration_count_line{R"L(I6, " iterations of the Newton-Raphson MLE algorithm")L"};
constexpr Layout estimates_line{R"L(/, 4X, "   p   = ", F8.4, "       Theta = ", F8.4)L"};
constexpr Layout standard_errors_line{R"L(4X, " SE(p) = ", F8.5, "   SE(Theta) =  ", F8.5)L"};
constexpr Layout negative_error_note{R"L(/, 6X, " Negative value for standard error indicates that", /,
    8X, " Maximum Likelihood Estimates were not obtained", /)L"};
constexpr Layout bbd_likelihood_line{R"L(/, 3X, "  Beta-binomial Likelihood function =", F12.3)L"};
constexpr Layout binomial_likelihood_line{R"L(3X, "  Binomial Likelihood function =", 5X, F12.3)L"};
constexpr Layout table_heading{R"L(/, "   x   Obs Freq    BBD Freq      Bin Freq")L"};
constexpr Layout fitted_row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ))L"};
constexpr Layout binomial_row{R"L(1X, I3, 2X, I6, 22X, F6.2)L"};
constexpr Layout observed_row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ))L"};
constexpr Layout generated_row{R"L(1X, I3, 8X, 2( 8X, F6.2 ))L"};
constexpr Layout bbd_fit_heading{R"L(/, "  BBD goodness-of-fit: ")L"};
constexpr Layout binomial_fit_heading{R"L(/, "  Binomial goodness-of-fit: ")L"};
constexpr Layout no_expected_values{R"L(/, " EXPECTED VALUES CANNOT BE CALCULATED ")L"};
constexpr Layout generation_block{R"L(/, "  Generated frequencies for input values of p (", F6.3, ") and theta (", F6.3, ")", /,
    "   (no paramater estimation)")L"};
constexpr Layout generation_out_of_range{
    R"L(/, " No frequencies generated: p must lie below 1 and theta above 0")L"};
constexpr Layout too_many_units{R"L(/, " Data set not analysed: it has more than 999 sampling units")L"};
constexpr Layout too_many_pairs{R"L(/, " Data set not analysed: it has more than 200 pair records")L"};
constexpr Layout unit_size_too_large{R"L(/, " Data set not analysed: the unit size is above 199")L"};
constexpr Layout largest_count_too_large{
    R"L(/, " Data set not analysed: the largest number of affected observations is above 199")L"};

constexpr std::string_view normal_end_message = "Stop - Program terminated.\r\n";
constexpr std::string_view missing_name_question = "File name missing or blank - please enter file name\n";
constexpr double min_theta_for_table = static_cast<double>(0.0008f);
constexpr std::int32_t largest_class = class_capacity_of_tables - 1;

// A condition the run cannot continue from; the run ends with its message and exit status 1.
struct RunError {
  std::array<char, 512> message{};
  std::size_t length = 0;
};

// Builds a run-time error message piece by piece, cutting it at the buffer's end: "quillmere: ",
// the operation and what it worked on, then the caller's pieces; raise() ends it with a line feed.
class ErrorText {
 public:
  ErrorText(std::string_view operation, std::string_view subject) {
    *this << "quillmere: " << operation << " " << subject;
  }
  ErrorText& operator<<(std::string_view text) {
    const std::size_t take = std::min(text.size(), error_.message.size() - error_.length);
    std::memcpy(error_.message.data() + error_.length, text.data(), take);
    error_.length += take;
    return *this;
  }
  ErrorText& operator<<(long value) {
    std::array<char, 24> digits{};
    int used = 0;
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[used++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    if (negative) digits[used++] = '-';
    std::reverse(digits.begin(), digits.begin() + used);
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(used));
  }
  [[noreturn]] void raise() {
    *this << "\n";
    throw error_;
  }

 private:
  RunError error_;
};

[[noreturn]] void fail_console_ended() {
  (ErrorText("reading", "the console") << ": end of input while a file name was expected").raise();
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A file name ready for opening, NUL-terminated.
struct PathName {
  std::array<char, 256> chars{};
  std::size_t length = 0;
  std::string_view view() const { return {chars.data(), length}; }
  void assign(std::string_view name) {
    length = std::min(name.size(), chars.size() - 1);
    std::memcpy(chars.data(), name.data(), length);
    chars[length] = '\0';
  }
};

// Everything a run holds, made once at start-up; nothing is allocated per data set.
struct RunStorage {
  UnitObservations units;
  std::array<std::int32_t, pair_capacity> pair_x{};
  std::array<std::int32_t, pair_capacity> pair_frequency{};
  FrequencyTable table;
  std::array<double, class_capacity_of_tables> expected_bbd{};
  std::array<double, class_capacity_of_tables> expected_binomial{};
  std::array<double, unit_capacity> unit_sizes_real{};
  std::array<double, unit_capacity> unit_proportions{};
  std::array<std::int32_t, 3 * class_capacity_of_tables> work_table{};
};

// Which capacity a data set exceeds, if any.
enum class Overflow { none, units, pairs, unit_size, largest_count };

class Run {
 public:
  Run(std::span<const std::string_view> arguments, const ConsoleStreams& streams)
      : arguments_(arguments),
        streams_(streams),
        console_channel_(streams.output),
        report_channel_(-1),
        console_(console_channel_),
        report_file_(report_channel_),
        report_(console_, report_file_),
        console_input_(streams.input) {}

  ~Run() {
    if (data_fd_ >= 0) ::close(data_fd_);
    if (report_fd_ >= 0) ::close(report_fd_);
  }

  int execute();

 private:
  void start_up();
  void read_console_reply(TextField& reply);
  void resolve_name(const TextField& reply, int unit_number, PathName& name);
  void open_data_file();
  void create_report_file();
  bool analyse_next_data_set();
  void read_record(const char* what);
  // Reads the next observation (or pair) record and its fields into values; a missing record or a
  // field that is not a number ends the run.
  void read_observation_record(const char* what, std::span<std::int32_t> values);
  [[noreturn]] void fail_reading(const char* what);
  void read_observations(Overflow& overflow);
  void report_data_set();
  void report_estimates();
  void no_fit_path(bool rejected);
  void fitted_path();
  void generation_mode();
  void write_heading();
  bool report_overflow(Overflow overflow);
  void check_report_file();
  void finish_console_for_error();

  std::span<const std::string_view> arguments_;
  std::size_t next_argument_ = 0;
  ConsoleStreams streams_;
  bool interactive_ = false;

  OutputChannel console_channel_;
  OutputChannel report_channel_;
  ConsoleWriter console_;
  ReportFile report_file_;
  ReportWriter report_;
  RecordReader console_input_;
  std::unique_ptr<RecordReader> data_reader_;

  int data_fd_ = -1;
  int report_fd_ = -1;
  PathName data_path_;
  PathName report_path_;

  TextField data_file_name_{};
  TextField report_file_name_{};
  TextField title_{};
  DataSetHeader header_;
  std::int32_t unit_count_ = 0;
  std::int32_t top_class_ = 0;
  float min_expected_ = 5.0f;
  FitSettings settings_;
  BbdEstimates estimates_;
  std::int32_t iterations_ = 0;
  double binomial_log_likelihood_ = 0.0;
  std::unique_ptr<RunStorage> storage_ = std::make_unique<RunStorage>();
};

int Run::execute() {
  try {
    start_up();
    while (analyse_next_data_set()) check_report_file();
    check_report_file();
    ::close(data_fd_);
    data_fd_ = -1;
    console_.end_line();
    if (!report_channel_.flush()) check_report_file();
    const int closed = ::close(report_fd_);
    report_fd_ = -1;
    if (closed != 0) {
      (ErrorText("writing", report_path_.view()) << ": " << std::strerror(errno)).raise();
    }
    console_channel_.put(normal_end_message);
    console_channel_.flush();
    return 0;
  } catch (const RunError& error) {
    finish_console_for_error();
    report_channel_.flush();
    std::string_view message(error.message.data(), error.length);
    while (!message.empty()) {
      const ssize_t written = ::write(streams_.error, message.data(), message.size());
      if (written <= 0) break;
      message.remove_prefix(static_cast<std::size_t>(written));
    }
    return 1;
  }
}

void Run::finish_console_for_error() {
  console_.end_line();
  console_channel_.flush();
}

void Run::start_up() {
  struct stat in {}, out {};
  interactive_ = ::isatty(streams_.input) && ::isatty(streams_.output) && ::fstat(streams_.input, &in) == 0 &&
                 ::fstat(streams_.output, &out) == 0 && in.st_rdev == out.st_rdev;
  report_.write_console(banner);
  report_.write_console(data_file_prompt);
  read_console_reply(data_file_name_);
  resolve_name(data_file_name_, 3, data_path_);
  open_data_file();
  report_.write_console(report_file_prompt);
  read_console_reply(report_file_name_);
  resolve_name(report_file_name_, 16, report_path_);
  create_report_file();
  report_.write_report(banner);
  report_.write_report(data_file_block, {std::string_view(data_file_name_.data(), data_file_name_.size())});
}

void Run::read_console_reply(TextField& reply) {
  // a prompt stands on its own line when the reply is typed on the same terminal
  if (interactive_) console_.end_line();
  console_channel_.flush();
  if (!console_input_.next_record()) {
    fail_console_ended();
  }
  FieldCursor(console_input_.record()).text(reply);
}

void Run::resolve_name(const TextField& reply, int unit_number, PathName& name) {
  std::string_view chosen = trimmed(std::string_view(reply.data(), reply.size()));
  while (chosen.empty() && next_argument_ < arguments_.size()) chosen = trimmed(arguments_[next_argument_++]);
  if (!chosen.empty()) {
    name.assign(chosen);
    return;
  }
  constexpr std::size_t question_reply_width = 81;
  while (true) {
    console_.write_text(missing_name_question, false);
    console_.write_text(unit_number == 3 ? "UNIT 3? " : "UNIT 16? ", true);
    console_channel_.flush();
    if (!console_input_.next_record()) {
      fail_console_ended();
    }
    const std::string_view line = console_input_.record();
    chosen = trimmed(line.substr(0, std::min(line.size(), question_reply_width)));
    if (!chosen.empty()) {
      name.assign(chosen);
      return;
    }
  }
}

void Run::open_data_file() {
  data_fd_ = ::open(data_path_.chars.data(), O_RDONLY | O_CLOEXEC);
  if (data_fd_ < 0) {
    (ErrorText("opening", data_path_.view()) << ": " << std::strerror(errno)).raise();
  }
  data_reader_ = std::make_unique<RecordReader>(data_fd_);
}

void Run::create_report_file() {
  // a new file only: an existing file, or a link planted under the name, is never written through
  report_fd_ = ::open(report_path_.chars.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (report_fd_ < 0) {
    (ErrorText("creating", report_path_.view())
     << ": " << (errno == EEXIST ? std::string_view("the file already exists") : std::string_view(std::strerror(errno))))
        .raise();
  }
  report_channel_.set_descriptor(report_fd_);
}

void Run::check_report_file() {
  if (!report_channel_.failed()) return;
  (ErrorText("writing", report_path_.view()) << ": " << std::strerror(report_channel_.error_number())).raise();
}

void Run::read_record(const char* what) {
  if (data_reader_->next_record()) return;
  fail_reading(what);
}

void Run::fail_reading(const char* what) {
  ErrorText error("reading", data_path_.view());
  error << ", line " << static_cast<long>(data_reader_->line_number() + 1) << ": ";
  if (data_reader_->failed()) error << std::strerror(data_reader_->error_number());
  else error << "the file ends where " << what << " was expected";
  error.raise();
}

// Raises the run-time error for a field that is not a number.
[[noreturn]] void fail_field(const PathName& path, int line, const FieldStatus& status) {
  (ErrorText("reading", path.view()) << ", line " << static_cast<long>(line) << ": field "
                                     << static_cast<long>(status.field_number) << " \"" << status.field_text() << "\" "
                                     << describe(status.fault))
      .raise();
}

void Run::read_observation_record(const char* what, std::span<std::int32_t> values) {
  FieldStatus status;
  if (!data_reader_->next_observation_record(values, status)) fail_reading(what);
  if (!status.ok()) fail_field(data_path_, data_reader_->line_number(), status);
}

bool Run::analyse_next_data_set() {
  if (!data_reader_->next_record()) {
    if (data_reader_->failed()) {
      (ErrorText("reading", data_path_.view()) << ": " << std::strerror(data_reader_->error_number())).raise();
    }
    return false;
  }
  FieldCursor(data_reader_->record()).text(title_);
  if (std::all_of(title_.begin(), title_.begin() + 4, [](char c) { return c == ' '; })) return false;

  read_record("a header record");
  const FieldStatus header_status = read_header_fields(data_reader_->record(), header_);
  if (!header_status.ok()) fail_field(data_path_, data_reader_->line_number(), header_status);
  unit_count_ = header_.unit_count;
  min_expected_ = header_.requested_min_expected >= 1.0f ? header_.requested_min_expected : 5.0f;
  top_class_ = 0;

  if (header_.given_p > 0.0 && header_.unit_size > 0) {
    generation_mode();
    return true;
  }
  Overflow overflow = Overflow::none;
  read_observations(overflow);
  settings_ = default_fit_settings();
  write_heading();
  if (report_overflow(overflow)) return true;
  report_data_set();
  return true;
}

void Run::read_observations(Overflow& overflow) {
  RunStorage& s = *storage_;
  std::array<std::int32_t, 2> fields{};
  if (header_.pair_input > 0) {
    const std::int32_t pair_count = header_.unit_count;
    std::int64_t frequency_sum = 0;
    top_class_ = header_.unit_size;
    for (std::int32_t k = 0; k < pair_count;) {
      // plain records that fit the storage are read in runs; the others one by one
      if (k < pair_capacity) {
        const auto room = static_cast<std::size_t>(std::min(pair_count, pair_capacity) - k);
        const auto first = static_cast<std::size_t>(k);
        const std::size_t read = data_reader_->next_plain_observation_records(
            std::span<std::int32_t>(s.pair_x).subspan(first, room),
            std::span<std::int32_t>(s.pair_frequency).subspan(first, room));
        for (std::size_t j = first; j < first + read; ++j) frequency_sum += s.pair_frequency[j];
        k += static_cast<std::int32_t>(read);
        if (k == pair_count) break;
      }
      read_observation_record("a pair record", fields);
      frequency_sum += fields[1];
      if (k < pair_capacity) {
        s.pair_x[k] = fields[0];
        s.pair_frequency[k] = fields[1];
      }
      ++k;
    }
    unit_count_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(frequency_sum, INT32_MIN, INT32_MAX));
    if (pair_count > pair_capacity) overflow = Overflow::pairs;
    else if (unit_count_ > unit_capacity) overflow = Overflow::units;
    else if (header_.unit_size > largest_class) overflow = Overflow::unit_size;
    else
      expand_pairs(s.pair_x, s.pair_frequency, pair_count, header_.unit_size, s.units.affected_counts,
                   s.units.unit_sizes);
    return;
  }
  const bool equal_sizes = header_.unit_size > 0;
  const std::span<std::int32_t> record_fields(fields.data(), equal_sizes ? 1 : 2);
  for (std::int32_t i = 0; i < unit_count_;) {
    // plain records that fit the storage are read in runs; the others one by one
    if (i < unit_capacity) {
      const auto room = static_cast<std::size_t>(std::min(unit_count_, unit_capacity) - i);
      const auto first = static_cast<std::size_t>(i);
      const std::span<std::int32_t> x = std::span<std::int32_t>(s.units.affected_counts).subspan(first, room);
      const std::span<std::int32_t> n = std::span<std::int32_t>(s.units.unit_sizes).subspan(first, room);
      const std::size_t read = data_reader_->next_plain_observation_records(x, equal_sizes ? std::span<std::int32_t>() : n);
      for (std::size_t j = 0; j < read; ++j) {
        if (equal_sizes) n[j] = header_.unit_size;
        else top_class_ = std::max(top_class_, x[j]);
      }
      i += static_cast<std::int32_t>(read);
      if (i == unit_count_) break;
    }
    read_observation_record("an observation record", record_fields);
    const std::int32_t n = equal_sizes ? header_.unit_size : fields[1];
    if (i < unit_capacity) {
      s.units.affected_counts[i] = fields[0];
      s.units.unit_sizes[i] = n;
    }
    if (!equal_sizes) top_class_ = std::max(top_class_, fields[0]);
    ++i;
  }
  if (equal_sizes) top_class_ = header_.unit_size;
  if (unit_count_ > unit_capacity) overflow = Overflow::units;
  else if (equal_sizes && header_.unit_size > largest_class) overflow = Overflow::unit_size;
  else if (!equal_sizes && top_class_ > largest_class) overflow = Overflow::largest_count;
}

void Run::write_heading() {
  report_.write<stars_line>();
  report_.write<title_block>(std::string_view(title_.data(), title_.size()), unit_count_, header_.unit_size);
}

bool Run::report_overflow(Overflow overflow) {
  switch (overflow) {
    case Overflow::none: return false;
    case Overflow::units: report_.write<too_many_units>(); break;
    case Overflow::pairs: report_.write<too_many_pairs>(); break;
    case Overflow::unit_size: report_.write<unit_size_too_large>(); break;
    case Overflow::largest_count: report_.write<largest_count_too_large>(); break;
  }
  return true;
}

void Run::report_data_set() {
  RunStorage& s = *storage_;
  const std::span<const std::int32_t> x(s.units.affected_counts.data(), static_cast<std::size_t>(std::max(unit_count_, 0)));
  const std::span<const std::int32_t> n(s.units.unit_sizes.data(), x.size());
  if (header_.unit_size <= 0) unit_size_means(n, unit_count_, report_);
  if (header_.requested_iterations != 0) {
    settings_.max_iterations = clamped_iterations(header_.requested_iterations);
    report_.write<iterations_line>(settings_.max_iterations);
  }
  if (header_.threshold_exponent != 0) {
    settings_.convergence_threshold = clamped_threshold(header_.threshold_exponent);
    report_.write<threshold_line>(settings_.convergence_threshold);
  }
  iterations_ = settings_.max_iterations;
  fit_beta_binomial(unit_count_, x, n, s.unit_sizes_real, s.unit_proportions, s.work_table, class_capacity_of_tables,
                    iterations_, settings_.convergence_threshold, estimates_, report_);
  report_.write<estimation_heading>();
  if (estimates_.mle_error_code != 0) report_.write<error_code_line>(estimates_.mle_error_code);
  else report_.write<run_ok_line>();
  if (data_rejected(estimates_.mle_error_code)) {
    no_fit_path(true);
    return;
  }
  report_estimates();
  if (estimates_.theta < min_theta_for_table || header_.unit_size <= 0) no_fit_path(false);
  else fitted_path();
}

void Run::report_estimates() {
  RunStorage& s = *storage_;
  report_.write<iteration_count_line>(iterations_);
  report_.write<estimates_line>(estimates_.p, estimates_.theta);
  report_.write<standard_errors_line>(estimates_.se_p, estimates_.se_theta);
  if (estimates_.se_theta < 0.0) report_.write<negative_error_note>();
  report_.write<bbd_likelihood_line>(estimates_.bbd_log_likelihood);
  if (estimates_.p > 0.0) {
    const std::span<const std::int32_t> x(s.units.affected_counts.data(), static_cast<std::size_t>(unit_count_));
    const std::span<const std::int32_t> n(s.units.unit_sizes.data(), x.size());
    compute_binomial_log_likelihood(x, n, unit_count_, estimates_.moment_p, binomial_log_likelihood_);
    report_.write<binomial_likelihood_line>(binomial_log_likelihood_);
  }
}

// The pooled proportion of the data set, sum x_i / sum n_i, when every unit has 0 <= x_i <= n_i and
// the units hold at least one observation.
bool pooled_proportion(std::span<const std::int32_t> x, std::span<const std::int32_t> n, double& p) {
  std::int64_t affected = 0;
  std::int64_t observed = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] < 0 || x[i] > n[i]) return false;
    affected += x[i];
    observed += n[i];
  }
  if (observed <= 0) return false;
  p = static_cast<double>(affected) / static_cast<double>(observed);
  return true;
}

void Run::no_fit_path(bool rejected) {
  RunStorage& s = *storage_;
  const std::int32_t size = header_.unit_size;
  tabulate_counts(s.units.affected_counts, unit_count_, top_class_, s.table);
  double p = estimates_.p;
  // a rejected fit set no p: this data set's own pooled proportion stands in, when it exists
  const bool has_p = !rejected || (size > 0 && pooled_proportion(
                                                   std::span<const std::int32_t>(s.units.affected_counts.data(), static_cast<std::size_t>(std::max(unit_count_, 0))),
                                                   std::span<const std::int32_t>(s.units.unit_sizes.data(), static_cast<std::size_t>(std::max(unit_count_, 0))), p));
  if (size > 0 && has_p) {
    binomial_expected_frequencies(p, size, unit_count_, s.expected_binomial);
    if (header_.table_off == 0) {
      report_.write<table_heading>();
      for (std::int32_t x = 0; x <= size; ++x)
        report_.write<binomial_row>(x, s.table.counts[x], s.expected_binomial[x]);
    }
    report_.write<binomial_fit_heading>();
    chi_square_fit(s.expected_binomial, s.table, size, 2, min_expected_, report_);
    return;
  }
  if (header_.table_off != 0) return;
  report_.write<table_heading>();
  for (std::int32_t x = 0; x <= top_class_; ++x) report_.write<observed_row>(x, s.table.counts[x]);
  report_.write<no_expected_values>();
}

void Run::fitted_path() {
  RunStorage& s = *storage_;
  const std::int32_t size = header_.unit_size;
  bbd_expected_frequencies(estimates_.p, estimates_.theta, size, unit_count_, s.expected_bbd);
  tabulate_counts(s.units.affected_counts, unit_count_, size, s.table);
  binomial_expected_frequencies(estimates_.p, size, unit_count_, s.expected_binomial);
  if (header_.table_off == 0) {
    report_.write<table_heading>();
    for (std::int32_t x = 0; x <= size; ++x)
      report_.write<fitted_row>(x, s.table.counts[x], s.expected_bbd[x], s.expected_binomial[x]);
  }
  report_.write<bbd_fit_heading>();
  chi_square_fit(s.expected_bbd, s.table, size, 3, min_expected_, report_);
  report_.write<binomial_fit_heading>();
  chi_square_fit(s.expected_binomial, s.table, size, 2, min_expected_, report_);
}

void Run::generation_mode() {
  RunStorage& s = *storage_;
  write_heading();
  const std::int32_t size = header_.unit_size;
  if (size > largest_class) {
    report_.write<unit_size_too_large>();
    return;
  }
  report_.write<generation_block>(header_.given_p, header_.given_theta);
  if (!(header_.given_p < 1.0) || !(header_.given_theta > 0.0)) {
    report_.write<generation_out_of_range>();
    return;
  }
  bbd_expected_frequencies(header_.given_p, header_.given_theta, size, unit_count_, s.expected_bbd);
  binomial_expected_frequencies(header_.given_p, size, unit_count_, s.expected_binomial);
  report_.write<table_heading>();
  for (std::int32_t x = 0; x <= size; ++x) report_.write<generated_row>(x, s.expected_bbd[x], s.expected_binomial[x]);
}

}  // namespace

int run_program(std::span<const std::string_view> arguments, const ConsoleStreams& streams) {
  const auto run = std::make_unique<Run>(arguments, streams);
  return run->execute();
}

}  // namespace quillmere
