#include "fittool/program/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/analysis/power_law.h"
#include "fittool/analysis/sample_size.h"
#include "fittool/api/api.h"
#include "fittool/figures/figures.h"
#include "fittool/figures/regression_section.h"
#include "fittool/figures/render.h"
#include "fittool/figures/results_page.h"
#include "fittool/model/naming.h"
#include "fittool/program/outputs.h"
#include "fittool/regression/regression.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/resample/bootstrap.h"
#include "fittool/resample/comparison.h"
#include "fittool/resample/worker_pool.h"
#include "fittool/write/atomic_file.h"

namespace quillmere::fittool {

namespace {

bool analysed(FitStatus status) {
  return status != FitStatus::rejected && status != FitStatus::not_converged && status != FitStatus::failed;
}

// What the analysis of each data set is asked for.
struct Analysis {
  AnalysisOptions options;
  std::optional<RegressionModel> model;  // the regression, when a model is given
  BootstrapOptions bootstrap;
  bool figures = false;
  bool convert_only = false;  // no analysis at all: the data sets are only written as a classic file
};

// Data sets analysed together on the pool and handed on in input order once the whole batch is done,
// so the bytes never depend on the number of threads. A batch holds a few data sets per worker and a
// bounded number of units, so memory is set by the workers and the largest data sets, not by the
// file's length. The bootstrap runs each data set's replicates on the pool in turn, from this thread
// (never from a pool's task), and the figures are drawn on the pool once the results are complete.
class Batches {
 public:
  // Takes one batch: its data sets, their results and their figures (empty without figures).
  using Sink = std::function<void(std::span<DataSet> sets, std::span<const DataSetResult> results,
                                  std::span<const FigureWriter::Drawn> figures)>;

  Batches(const Analysis& analysis, WorkerPool& pool, FigureWriter& figures, Sink sink)
      : analysis_(analysis), pool_(pool), figures_(figures), sink_(std::move(sink)),
        batch_sets_(static_cast<std::size_t>(sets_per_worker) * pool.size()) {}

  void take(DataSet&& data_set) {
    units_ += std::max<std::size_t>(data_set.rows.size(), 1);
    sets_.push_back(std::move(data_set));
    if (sets_.size() >= batch_sets_ || units_ >= unit_limit) analyse();
  }

  // Analyses and hands on the batch begun.
  void analyse() {
    if (sets_.empty()) return;
    std::vector<DataSet> sets = std::move(sets_);
    sets_.clear();
    units_ = 0;
    std::vector<DataSetResult> results(sets.size());
    std::vector<FigureWriter::Drawn> drawn;
    const auto count = static_cast<std::int64_t>(sets.size());
    if (!analysis_.convert_only) {
      analyse_data_sets(sets, results, analysis_.options, analysis_.model ? &*analysis_.model : nullptr,
                        analysis_.bootstrap, pool_);
      if (analysis_.figures) {
        drawn.resize(sets.size());
        for (std::size_t at = 0; at < sets.size(); ++at) drawn[at].place = figures_.place(results[at]);
        pool_.run(count, [&](unsigned, std::int64_t index) {
          const auto at = static_cast<std::size_t>(index);
          drawn[at] = figures_.draw(sets[at], results[at], drawn[at].place);
        });
      }
    }
    sink_(sets, results, drawn);
  }

 private:
  // This many data sets per worker, and at most unit_limit rows of units in all (16 bytes each in the
  // data set, a few times that in the analysis), unless a single data set is larger by itself.
  static constexpr unsigned sets_per_worker = 8;
  static constexpr std::size_t unit_limit = std::size_t{1} << 21;

  const Analysis& analysis_;
  WorkerPool& pool_;
  FigureWriter& figures_;
  Sink sink_;
  std::size_t batch_sets_;
  std::vector<DataSet> sets_;
  std::size_t units_ = 0;
};

// Why an input of this type is not read, or empty when it is: a regular file is read as it is, and
// a terminal, a pipe or a FIFO by copying what it gives; a device other than a terminal (/dev/zero,
// /dev/urandom, a disk) would give bytes without end or ones that are no data file.
std::string refused_type(const struct stat& status, int fd) {
  if (S_ISCHR(status.st_mode) && !::isatty(fd)) return "not a file, a pipe or a terminal (a character device)";
  if (S_ISBLK(status.st_mode)) return "not a file, a pipe or a terminal (a block device)";
  if (S_ISSOCK(status.st_mode)) return "not a file, a pipe or a terminal (a socket)";
  return {};
}

// The path the readers can read file from twice: file itself, or a copy of standard input ("-") or of
// another stream (a named pipe, a terminal, /dev/stdin), of at most copy_limit bytes. Empty with error
// set when the input is refused or the copy cannot be made. A FIFO that has no writer yet is waited
// for, after a message that says so.
std::string readable_path(const std::string& file, int standard_input, std::int64_t copy_limit, TemporaryCopy& copy,
                          const Diagnostics& diagnostics, std::string& error) {
  struct stat status {};
  if (file == "-") {
    if (::fstat(standard_input, &status) != 0) {
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      return {};
    }
    if (error = refused_type(status, standard_input); !error.empty()) return {};
    // a file given as standard input (< survey.csv) ends where the file does: the limit is for streams
    const std::int64_t limit = S_ISREG(status.st_mode) ? std::numeric_limits<std::int64_t>::max() : copy_limit;
    return copy.copy_from(standard_input, limit, error) ? copy.path() : std::string();
  }
  // a missing file or a folder is the reader's to report
  if (::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return file;
  // opened without blocking, so that a FIFO without a writer does not hold the run before it is said
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return {};
  }
  bool copied = false;
  if (::fstat(fd, &status) != 0) {
    error = std::string("cannot read: ") + std::strerror(errno);
  } else if (error = refused_type(status, fd); error.empty()) {
    if (S_ISFIFO(status.st_mode)) {
      // Until a writer opens it, a FIFO reads as ended: the copy starts once poll says a writer came
      // (with bytes, or gone again), and a read of nothing after that is the end.
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 0) == 0) {
        diagnostics.say(file + ": waiting for a writer to this FIFO (a named pipe)");
        while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
        }
      }
    } else {
      // a terminal is read as it is typed
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    copied = copy.copy_from(fd, copy_limit, error);
  }
  ::close(fd);
  return copied ? copy.path() : std::string();
}

// A file that read without errors, and the path it is read again from (a copy of standard input or
// of a stream lives as long as this).
struct CheckedFile {
  std::string file;
  int place = 0;  // on the command line, from 1, which names its figure files
  std::unique_ptr<TemporaryCopy> copy = std::make_unique<TemporaryCopy>();
  std::string path;
  std::int64_t largest_set = 0;
  std::vector<std::int64_t> set_rows;  // the rows of each data set, as the check read them
};

// Reads file once to find its errors, each said. Returns false when it could not be read or had errors.
bool check_file(const std::string& file, const ReadOptions& options, const Analysis& analysis, int standard_input,
                std::int64_t copy_limit, CheckedFile& checked, const Diagnostics& diagnostics) {
  std::string error;
  checked.file = file;
  checked.path = readable_path(file, standard_input, copy_limit, *checked.copy, diagnostics, error);
  if (checked.path.empty()) {
    diagnostics.say(file + ": " + error);
    return false;
  }
  // a model's design that cannot be made is the file's error, found before anything is written
  std::vector<std::string> design_errors;
  ReadOptions check_options = options;
  // without a model, the check needs no data set's rows
  check_options.keep_rows = analysis.model.has_value();
  const ReadSummary summary = read_data_sets(checked.path, file, check_options, [&](DataSet&& data_set) {
    checked.largest_set = std::max(checked.largest_set, data_set.set_number);
    RegressionDesign design;
    std::string why;
    if (analysis.model && design_errors.size() < error_limit &&
        !build_regression_design(data_set, analysis.model->p_model, analysis.model->theta_model, design, why))
      design_errors.push_back(why);
  });
  checked.set_rows = summary.set_rows;
  for (const std::string& warning : summary.warnings) diagnostics.say("warning: " + warning);
  for (const std::string& message : summary.errors) diagnostics.say(message);
  for (const std::string& message : design_errors) diagnostics.say(message);
  return summary.errors.empty() && design_errors.empty();
}

// Reads a checked file again and hands its data sets to batches. Returns false when the file changed
// since and now has errors.
bool analyse_file(const CheckedFile& checked, const ReadOptions& options, Batches& batches, FigureWriter& figures,
                  const Diagnostics& diagnostics) {
  figures.begin_file(checked.place, checked.largest_set);
  ReadOptions known = options;
  known.set_rows = checked.set_rows;
  const ReadSummary read =
      read_data_sets(checked.path, checked.file, known, [&](DataSet&& data_set) { batches.take(std::move(data_set)); });
  batches.analyse();
  for (const std::string& message : read.errors) diagnostics.say(message);
  return read.errors.empty();
}

// The data sets the comparisons take at the end of the run, with the status of their own fit.
struct ComparedSets {
  std::vector<DataSet> sets;
  std::vector<DataSetResult> results;

  void take(DataSet& data_set, FitStatus status) {
    DataSetResult status_only;
    status_only.status = status;
    results.push_back(std::move(status_only));
    sets.push_back(std::move(data_set));
  }
};

// What the run keeps of every data set for the power law and the sample sizes: the law's
// coordinates, and the range of the unit sizes, whose one value is the survey's unit size when no
// other is asked for.
struct AcrossSets {
  std::vector<PowerLawPoint> points;
  bool sized = false;
  std::int64_t smallest = 0;
  std::int64_t largest = 0;

  void take(const DataSetResult& result) {
    points.push_back(power_law_point(result));
    if (!analysed(result.status) || result.status == FitStatus::generated || !result.n_min || !result.n_max) return;
    smallest = sized ? std::min(smallest, *result.n_min) : *result.n_min;
    largest = sized ? std::max(largest, *result.n_max) : *result.n_max;
    sized = true;
  }
  // The data's one unit size, or none with problem saying why.
  std::vector<std::int64_t> unit_size(std::string& problem) const {
    if (!sized) problem = "no data set was analysed";
    else if (smallest != largest)
      problem = "the unit sizes vary (from " + std::to_string(smallest) + " to " + std::to_string(largest) + ")";
    if (!problem.empty()) return {};
    return {smallest};
  }
};

}  // namespace

int run(const RunOptions& options, const Streams& streams) {
  const Diagnostics diagnostics(streams.error);
  // PNG and PDF need librsvg and cairo, loaded only for a run that asks for them: a run that could not
  // render them ends here, before any output is opened
  if (!options.png_dir.empty() || !options.pdf_dir.empty()) {
    std::string missing;
    if (!rendering_available(missing)) {
      diagnostics.say(std::string(options.png_dir.empty() ? "--pdf" : "--png") + ": figures cannot be rendered: " +
                      missing + "; no output file was written");
      return exit_not_analysed;
    }
  }
  Outputs outputs(options, diagnostics);

  Analysis analysis;
  analysis.convert_only = converts_only(options);
  analysis.options.level = options.level;
  analysis.options.intervals = options.intervals;
  analysis.bootstrap = {options.bootstrap > 0 && !analysis.convert_only ? options.bootstrap : 0, options.seed};
  ReadOptions read_options;
  read_options.format = options.format;
  read_options.min_expected = options.min_expected;
  read_options.x_column = options.x_column;
  read_options.n_column = options.n_column;
  read_options.count_column = options.count_column;
  read_options.set_column = options.set_column;
  if (options.model()) {
    analysis.model = RegressionModel{options.p_model,
                                     options.theta_model,
                                     {options.level, options.intervals,
                                      // the rows for the fitted table and the figure of fitted against observed
                                      !options.fitted.empty() || !options.json.empty() || !options.html.empty() ||
                                          !options.svg_dir.empty() || !options.png_dir.empty() ||
                                          !options.pdf_dir.empty(),
                                      analysis.bootstrap.replicates, options.seed}};
    std::vector<std::string> columns = options.p_model.columns();
    for (const std::string& column : options.theta_model.columns())
      if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
    if (!options.to_fixed.empty() && !columns.empty())
      diagnostics.say("warning: --to-fixed: the classic format has no covariates; the models' columns are not written");
    read_options.covariates = std::move(columns);
    read_options.unit_lines = !options.fitted.empty();
  }

  // Every file is checked before anything is written, standard output and figures included: a run
  // with an input that cannot be read or has errors says every error and writes nothing.
  std::vector<CheckedFile> checked(options.files.size());
  bool input_failed = false;
  for (std::size_t at = 0; at < options.files.size(); ++at) {
    checked[at].place = static_cast<int>(at + 1);
    input_failed = !check_file(options.files[at], read_options, analysis, streams.input, options.copy_limit,
                               checked[at], diagnostics) ||
                   input_failed;
  }
  if (input_failed) {
    outputs.refuse("an input file had errors");
    return exit_not_analysed;
  }
  if (!outputs.open(streams.output)) return exit_not_analysed;
  analysis.figures = outputs.figures().enabled();
  if (analysis.figures) {
    analysis.options.profile_points = figure_profile_points;
    analysis.options.band_sizes = figure_band_sizes;
  }
  WorkerPool pool(analysis.convert_only ? 1 : (options.threads > 0 ? options.threads : default_thread_count()));

  bool not_analysed = false;
  ComparedSets compared;
  // the models' section of the page, made at the end from every data set's regression
  std::vector<ModelOnPage> page_models;
  // The sample sizes' pooled theta needs every data set at the end, as the comparisons do; the power
  // law and the page's overview only their coordinates.
  const bool sizes_wanted = !analysis.convert_only && (!options.sample_size.empty() || analysis.figures);
  const bool law_wanted = !analysis.convert_only && (!options.power_law.empty() || sizes_wanted);
  AcrossSets across_sets;
  // Each data set of a batch to the outputs and the diagnostics, in input order.
  const auto write = [&](std::span<DataSet> sets, std::span<const DataSetResult> results,
                         std::span<const FigureWriter::Drawn> drawn) {
    for (std::size_t at = 0; at < sets.size(); ++at) {
      outputs.convert(sets[at]);
      if (analysis.convert_only) continue;
      const DataSetResult& result = results[at];
      if (!analysed(result.status)) {
        diagnostics.say(data_set_name(result.file, result.set_number, result.title) + ": " +
                        status_word(result.status) + ": " + result.message);
        not_analysed = true;
      }
      if (result.regression != nullptr && !analysed(result.regression->status)) {
        diagnostics.say(data_set_name(result.file, result.set_number, result.title) + ": model: " +
                        status_word(result.regression->status) + ": " + result.regression->message);
        not_analysed = true;
      }
      outputs.write(result, drawn.empty() ? nullptr : &drawn[at]);
      if (result.regression != nullptr && outputs.figures().enabled())
        page_models.push_back({result.file, result.set_number, result.title, result.regression,
                               drawn.empty() ? 0 : drawn[at].place.file_place,
                               drawn.empty() ? 3 : drawn[at].place.set_digits});
      if (law_wanted) across_sets.take(result);
      if (options.compare || sizes_wanted) compared.take(sets[at], result.status);
    }
    outputs.flush_streams();
  };
  Batches batches(analysis, pool, outputs.figures(), write);

  for (const CheckedFile& file : checked)
    input_failed = !analyse_file(file, read_options, batches, outputs.figures(), diagnostics) || input_failed;

  outputs.figures().add_models(page_models, analysis.bootstrap.replicates > 0);
  AcrossDataSets across;
  Comparison comparison;
  if (options.compare) {
    comparison = compare_data_sets(compared.sets, compared.results, analysis.bootstrap, pool);
    for (const std::string& why : comparison.left_out) diagnostics.say("warning: comparisons: left out " + why);
    if (comparison.overall.empty()) diagnostics.say("warning: comparisons need at least two data sets with a fit");
    across.comparison = &comparison;
    if (outputs.figures().enabled()) {
      outputs.figures().add_section(PagePlace::closing, comparison_section(comparison, analysis.bootstrap.replicates > 0));
    }
  }
  PowerLawFit law;
  if (law_wanted) {
    law = fit_power_law(across_sets.points, options.level);
    if (!options.power_law.empty() || !options.sample_size.empty()) {
      for (const std::string& why : law.left_out) diagnostics.say("warning: power law: left out " + why);
      if (!law.message.empty()) diagnostics.say("warning: power law: " + law.message);
    }
    if (!options.power_law.empty()) across.power_law = &law;
  }
  SampleSizes sizes;
  if (sizes_wanted) {
    std::string problem;
    const std::vector<std::int64_t> unit_sizes =
        options.unit_sizes.empty() ? across_sets.unit_size(problem) : options.unit_sizes;
    const CommonTheta theta = common_theta(compared.sets, compared.results);
    sizes = sample_sizes(law, theta.theta, theta.data_sets, unit_sizes, options.p_grid, options.cvs);
    sizes.problem = problem;
    if (!options.sample_size.empty()) {
      if (!problem.empty()) diagnostics.say("--sample-size: " + problem + "; name the survey's with --unit-size N");
      across.sample_sizes = &sizes;
    }
  }
  outputs.end(across);
  if (analysis.figures) outputs.figures().add_overview(law, sizes, options.p_grid, options.cvs);
  const bool complete = outputs.finish(input_failed);
  return input_failed || not_analysed || !complete ? exit_not_analysed : exit_analysed;
}

}  // namespace quillmere::fittool
