#include "fittool/program/run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/analysis/power_law.h"
#include "fittool/analysis/sample_size.h"
#include "fittool/write/atomic_file.h"
#include "fittool/resample/bootstrap.h"
#include "fittool/resample/comparison.h"
#include "fittool/write/comparison_output.h"
#include "fittool/write/csv_writer.h"
#include "fittool/figures/figures.h"
#include "fittool/write/json_writer.h"
#include "fittool/write/power_law_output.h"
#include "fittool/read/read_context.h"
#include "fittool/read/readers.h"
#include "fittool/write/tables_writer.h"
#include "fittool/write/write_fixed.h"

namespace quillmere::fittool {

namespace {

// Buffered output is handed to the system in pieces of about this size.
constexpr std::size_t flush_bytes = std::size_t{1} << 16;

// Standard error, a line at a time, each line naming the program.
class Diagnostics {
 public:
  explicit Diagnostics(int fd) : fd_(fd) {}
  void say(std::string_view text) const {
    std::string line = "quillmere-fit: ";
    line += text;
    line += '\n';
    write_all(fd_, line);
  }

 private:
  int fd_;
};

// One output: standard output ("-") or a file that appears whole at the end. A write that fails is
// reported once; the destination then takes nothing more and its file is not committed.
class Destination {
 public:
  bool open(const std::string& name, int standard_output, const Diagnostics& diagnostics) {
    name_ = name;
    if (name == "-") {
      standard_output_ = standard_output;
      return true;
    }
    std::string error;
    if (file_.open(name, error)) return true;
    diagnostics.say(error);
    failed_ = true;
    return false;
  }
  bool active() const { return !name_.empty(); }
  bool is_file() const { return active() && standard_output_ < 0; }
  bool failed() const { return failed_; }
  const std::string& name() const { return name_; }
  std::string& buffer() { return buffer_; }

  void flush(const Diagnostics& diagnostics, std::size_t at_least = 0) {
    if (buffer_.size() < at_least || buffer_.empty()) return;
    if (!failed_) {
      if (standard_output_ >= 0) {
        if (!write_all(standard_output_, buffer_)) {
          diagnostics.say(std::string("cannot write standard output: ") + std::strerror(errno));
          failed_ = true;
        }
      } else {
        std::string error;
        if (!file_.write(buffer_, error)) {
          diagnostics.say(error);
          failed_ = true;
          file_.discard();
        }
      }
    }
    buffer_.clear();
  }

  // Writes what is left; a file is given its name when keep is set and nothing failed, and is removed
  // otherwise. Returns whether the output is complete.
  bool finish(bool keep, const Diagnostics& diagnostics) {
    flush(diagnostics);
    if (!is_file()) return !failed_;
    if (failed_) return false;
    if (!keep) {
      file_.discard();
      return true;
    }
    std::string error;
    if (file_.commit(error)) return true;
    diagnostics.say(error);
    failed_ = true;
    return false;
  }

 private:
  std::string name_;
  int standard_output_ = -1;
  AtomicFile file_;
  std::string buffer_;
  bool failed_ = false;
};

// The data set as messages name it: FILE: data set N "TITLE".
std::string data_set_name(const DataSetResult& result) {
  return result.file + ": data set " + std::to_string(result.set_number) + " " + quoted(result.title);
}

bool analysed(FitStatus status) { return status != FitStatus::rejected && status != FitStatus::not_converged; }

// The unit sizes of the data sets analysed: the survey's unit size for the sample sizes when all share
// one.
class RunUnitSizes {
 public:
  void add(const DataSetResult& result) {
    if (!result.n_min || !result.n_max) return;
    low_ = seen_ ? std::min(low_, *result.n_min) : *result.n_min;
    high_ = seen_ ? std::max(high_, *result.n_max) : *result.n_max;
    seen_ = true;
  }
  // The one unit size, or none with why in reason.
  std::vector<std::int64_t> common(std::string& reason) const {
    if (!seen_) {
      reason = "no data set was analysed";
      return {};
    }
    if (low_ != high_) {
      reason = "the unit sizes vary (from " + std::to_string(low_) + " to " + std::to_string(high_) + ")";
      return {};
    }
    return {low_};
  }

 private:
  bool seen_ = false;
  std::int64_t low_ = 0;
  std::int64_t high_ = 0;
};

// Data sets analysed together on the pool: this many per worker, and at most batch_unit_limit units
// in all (8 bytes each in the data set, a few times that in the analysis), unless a single data set is
// larger by itself.
constexpr unsigned batch_sets_per_worker = 8;
constexpr std::size_t batch_unit_limit = std::size_t{1} << 21;

// The analysis, or a rejection when it needs more memory than there is: the data set was read, so it
// is this data set's analysis, not the run, that cannot be done.
DataSetResult analyse_or_reject(const DataSet& data_set, const AnalysisOptions& options) {
  try {
    return analyse(data_set, options);
  } catch (const std::bad_alloc&) {
    DataSetResult result;
    result.file = data_set.file;
    result.set_number = data_set.set_number;
    result.title = data_set.title;
    result.layout = data_set.layout;
    result.units = static_cast<std::int64_t>(data_set.x.size());
    result.status = FitStatus::rejected;
    result.message = "not enough memory to analyse it";
    return result;
  }
}

// A named file the readers cannot read twice (a pipe, a terminal, /dev/stdin) is copied first.
bool needs_copy(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

}  // namespace

int run(const RunOptions& options, const Streams& streams) {
  const Diagnostics diagnostics(streams.error);
  const bool convert_only = !options.to_fixed.empty() && options.output.empty() && options.tables.empty() &&
                            options.json.empty() && options.html.empty() && options.svg_dir.empty();
  const bool other_on_standard_output = options.tables == "-" || options.json == "-" || options.to_fixed == "-" ||
                                        options.compare_output == "-" || options.power_law == "-" ||
                                        options.sample_size == "-";
  const std::string results_name =
      !options.output.empty() ? options.output : (convert_only || other_on_standard_output ? "" : "-");

  Destination results;
  Destination tables;
  Destination json;
  Destination fixed;
  Destination compare;
  Destination power_law;
  Destination sample_size;
  bool opened = true;
  const std::pair<Destination*, const std::string*> destinations[] = {
      {&results, &results_name}, {&tables, &options.tables},       {&json, &options.json},
      {&fixed, &options.to_fixed}, {&compare, &options.compare_output}, {&power_law, &options.power_law},
      {&sample_size, &options.sample_size}};
  for (const auto& [destination, name] : destinations)
    if (!name->empty()) opened = destination->open(*name, streams.output, diagnostics) && opened;
  FigureWriter figures({options.html, options.svg_dir});
  if (!figures.error().empty()) {
    diagnostics.say(figures.error());
    opened = false;
  }
  if (!opened) {
    for (const auto& [destination, name] : destinations) destination->finish(false, diagnostics);
    figures.discard();
    return exit_not_analysed;
  }

  // the bootstrap's columns join the table when it is run
  const bool bootstrap = options.bootstrap > 0 && !convert_only;
  const BootstrapOptions bootstrap_options{bootstrap ? options.bootstrap : 0, options.seed};
  WorkerPool pool(convert_only ? 1 : (options.threads > 0 ? options.threads : default_thread_count()));
  // The comparisons and the sample sizes' pooled theta need every data set of the run at the end; the
  // power law and the page's overview its coordinates and estimates.
  const bool sizes_wanted = !options.sample_size.empty() || figures.enabled();
  const bool law_wanted = !options.power_law.empty() || sizes_wanted;
  std::vector<DataSet> compared_sets;
  std::vector<DataSetResult> compared_results;
  std::vector<PowerLawPoint> law_points;
  RunUnitSizes unit_sizes;
  if (results.active()) append_results_header(results.buffer(), bootstrap);
  if (tables.active()) append_tables_header(tables.buffer());
  if (json.active()) append_json_start(json.buffer(), QUILLMERE_VERSION);

  AnalysisOptions analysis_options;
  analysis_options.level = options.level;
  analysis_options.intervals = options.intervals;
  if (figures.enabled()) analysis_options.profile_points = figure_profile_points;
  ReadOptions read_options;
  read_options.format = options.format;
  read_options.min_expected = options.min_expected;

  bool input_failed = false;
  bool not_analysed = false;
  bool not_converted = false;
  bool sizes_failed = false;
  bool first_json = true;

  const auto flush_all = [&](std::size_t at_least) {
    for (const auto& [destination, name] : destinations) destination->flush(diagnostics, at_least);
  };

  // One data set and its analysis to every writer and to the diagnostics, in input order.
  const auto write = [&](DataSet& data_set, const DataSetResult& result, const FigureWriter::Drawn* drawn) {
    if (fixed.active()) {
      std::ostringstream classic;
      std::string error;
      if (write_fixed_file(classic, data_set, error)) {
        fixed.buffer() += classic.str();
      } else {
        diagnostics.say(error);
        not_converted = true;
      }
    }
    if (convert_only) return;
    if (!analysed(result.status)) {
      diagnostics.say(data_set_name(result) + ": " + status_word(result.status) + ": " + result.message);
      not_analysed = true;
    }
    if (results.active()) append_results_row(results.buffer(), result, bootstrap);
    if (tables.active()) append_tables_rows(tables.buffer(), result);
    if (json.active()) {
      append_json_data_set(json.buffer(), result, first_json, bootstrap);
      first_json = false;
    }
    if (drawn != nullptr) figures.write(*drawn);
    if (law_wanted) {
      law_points.push_back(PowerLawPoint{result.file, result.set_number, result.title, result.p_binomial,
                                         result.var_observed, result.var_binomial});
      if (analysed(result.status) && result.status != FitStatus::generated) unit_sizes.add(result);
    }
    if (options.compare || sizes_wanted) {
      DataSetResult status_only;
      status_only.status = result.status;
      compared_results.push_back(std::move(status_only));
      compared_sets.push_back(std::move(data_set));
    }
    flush_all(flush_bytes);
  };

  // Data sets are analysed a batch at a time on the pool and written in input order once the whole
  // batch is done, so the bytes never depend on the number of threads. A batch holds a few data sets
  // per worker and a bounded number of units, so memory is set by the workers and the largest data
  // sets, not by the file's length. The bootstrap runs each data set's replicates on the pool in turn,
  // from this thread (never from a pool's task), and the figures are drawn on the pool once the
  // results are complete.
  const std::size_t batch_sets = static_cast<std::size_t>(batch_sets_per_worker) * pool.size();
  std::vector<DataSet> batch;
  std::vector<DataSetResult> batch_results;
  std::vector<FigureWriter::Drawn> batch_figures;
  std::size_t batch_units = 0;
  const auto analyse_batch = [&] {
    if (batch.empty()) return;
    std::vector<DataSet> sets = std::move(batch);
    batch.clear();
    batch_units = 0;
    batch_results.clear();
    batch_results.resize(sets.size());
    batch_figures.clear();
    const auto count = static_cast<std::int64_t>(sets.size());
    if (!convert_only) {
      pool.run(count, [&](unsigned, std::int64_t index) {
        const auto at = static_cast<std::size_t>(index);
        batch_results[at] = analyse_or_reject(sets[at], analysis_options);
      });
      if (bootstrap) {
        for (std::size_t at = 0; at < sets.size(); ++at)
          bootstrap_data_set(sets[at], batch_results[at], bootstrap_options, pool);
      }
      if (figures.enabled()) {
        batch_figures.resize(sets.size());
        for (std::size_t at = 0; at < sets.size(); ++at) batch_figures[at].place = figures.place(batch_results[at]);
        pool.run(count, [&](unsigned, std::int64_t index) {
          const auto at = static_cast<std::size_t>(index);
          batch_figures[at] = figures.draw(sets[at], batch_results[at], batch_figures[at].place);
        });
      }
    }
    for (std::size_t at = 0; at < sets.size(); ++at)
      write(sets[at], batch_results[at], batch_figures.empty() ? nullptr : &batch_figures[at]);
    batch_results.clear();
    batch_figures.clear();
    // a terminal or a pipe sees each batch's rows as they come; files take larger pieces
    for (const auto& [destination, name] : destinations)
      if (destination->active() && !destination->is_file()) destination->flush(diagnostics);
  };
  const auto take = [&](DataSet&& data_set) {
    batch_units += std::max<std::size_t>(data_set.x.size(), 1);
    batch.push_back(std::move(data_set));
    if (batch.size() >= batch_sets || batch_units >= batch_unit_limit) analyse_batch();
  };

  for (const std::string& file : options.files) {
    TemporaryCopy copy;
    std::string path = file;
    if (file == "-" || needs_copy(file)) {
      std::string error;
      bool copied = false;
      if (file == "-") {
        copied = copy.copy_from(streams.input, error);
      } else {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) error = std::string("cannot read: ") + std::strerror(errno);
        else copied = copy.copy_from(fd, error);
        if (fd >= 0) ::close(fd);
      }
      if (!copied) {
        diagnostics.say(file + ": " + error);
        input_failed = true;
        continue;
      }
      path = copy.path();
    }

    const ReadSummary checked = read_data_sets(path, file, read_options, [](DataSet&&) {});
    for (const std::string& warning : checked.warnings) diagnostics.say("warning: " + warning);
    if (!checked.errors.empty()) {
      for (const std::string& error : checked.errors) diagnostics.say(error);
      input_failed = true;
      continue;
    }
    const ReadSummary read = read_data_sets(path, file, read_options, take);
    analyse_batch();
    // the file changed between the two readings
    if (!read.errors.empty()) {
      for (const std::string& error : read.errors) diagnostics.say(error);
      input_failed = true;
    }
  }

  if (json.active()) append_json_data_sets_end(json.buffer());
  if (options.compare) {
    const Comparison comparison = compare_data_sets(compared_sets, compared_results, bootstrap_options, pool);
    for (const std::string& why : comparison.left_out) diagnostics.say("warning: comparisons: left out " + why);
    if (comparison.rows.empty()) diagnostics.say("warning: comparisons need at least two data sets with a fit");
    if (compare.active()) append_comparison_csv(compare.buffer(), comparison, bootstrap);
    if (json.active()) append_comparison_json(json.buffer(), comparison, bootstrap);
  }
  PowerLawFit law;
  SampleSizes sizes;
  std::string sizes_reason;
  if (law_wanted && !convert_only) {
    law = fit_power_law(law_points, options.level);
    if (!options.power_law.empty() || !options.sample_size.empty()) {
      for (const std::string& why : law.left_out) diagnostics.say("warning: power law: left out " + why);
      if (!law.message.empty()) diagnostics.say("warning: power law: " + law.message);
    }
    if (power_law.active()) append_power_law_csv(power_law.buffer(), law);
    if (json.active() && !options.power_law.empty()) append_power_law_json(json.buffer(), law);
  }
  if (sizes_wanted && !convert_only) {
    const std::vector<std::int64_t> survey_sizes =
        options.unit_sizes.empty() ? unit_sizes.common(sizes_reason) : options.unit_sizes;
    const CommonTheta theta = common_theta(compared_sets, compared_results);
    sizes = sample_sizes(law, theta.theta, theta.data_sets, survey_sizes, options.p_grid, options.cvs);
    if (!options.sample_size.empty() && !sizes_reason.empty()) {
      diagnostics.say("--sample-size: " + sizes_reason + "; give the survey's with --unit-size N");
      sizes_failed = true;
    }
    if (sample_size.active()) append_sample_size_csv(sample_size.buffer(), sizes);
    if (json.active() && !options.sample_size.empty()) append_sample_size_json(json.buffer(), sizes);
  }
  if (json.active()) append_json_end(json.buffer());
  bool complete = true;
  for (const auto& [destination, name] : destinations) {
    const bool keep = !input_failed && !(destination == &fixed && not_converted) &&
                      !(destination == &sample_size && sizes_failed);
    complete = destination->finish(keep, diagnostics) && complete;
    if (!keep && destination->is_file())
      diagnostics.say(destination->name() + " not written: " +
                      (input_failed ? "an input file had errors"
                       : destination == &sample_size ? "the survey's unit size is not known"
                                                     : "a data set does not fit a classic data file"));
  }
  if (figures.enabled()) {
    std::string error;
    if (input_failed) {
      figures.discard();
      if (!options.html.empty()) diagnostics.say(options.html + " not written: an input file had errors");
    } else {
      figures.set_overview({law, sizes, sizes_reason, options.p_grid, options.cvs});
      if (!figures.finish(error)) {
        diagnostics.say(error);
        complete = false;
      }
    }
  }
  return input_failed || not_analysed || not_converted || sizes_failed || !complete ? exit_not_analysed
                                                                                   : exit_analysed;
}

}  // namespace quillmere::fittool
