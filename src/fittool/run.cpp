/*
 * Carries one run from its options to its exit code. Outputs are opened before any input is read,
 * then the data sets pass one at a time through conversion, analysis and the optional bootstrap
 * into text buffers, one per destination. Buffers go to standard output or to files that get their
 * names only at the end, so the opening, the reading, the comparisons and the finishing must stay
 * in that order. A few flags collect what went wrong on the way: they decide which files are kept
 * and what is returned, while the run goes on with the next data set or file.
 */
#include "fittool/run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/analysis.h"
#include "fittool/atomic_file.h"
#include "fittool/bootstrap.h"
#include "fittool/comparison.h"
#include "fittool/comparison_output.h"
#include "fittool/csv_writer.h"
#include "fittool/figures.h"
#include "fittool/json_writer.h"
#include "fittool/read_context.h"
#include "fittool/readers.h"
#include "fittool/tables_writer.h"
#include "fittool/write_fixed.h"

namespace quillmere::fittool {

namespace {

// Buffered output is handed to the system in pieces of about this size.
constexpr std::size_t flush_bytes = std::size_t{1} << 16;

// Returns false with errno still set by the failed write, which callers turn into their message.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // A signal that interrupts the write before any byte was taken is no failure; the same bytes
      // are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A pipe or terminal may take less than it was offered: of 100 bytes with 60 written, the next
    // turn offers the last 40.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Standard error, a line at a time, each line naming the program.
class Diagnostics {
 public:
  explicit Diagnostics(int fd) : fd_(fd) {}
  void say(std::string_view text) const {
    std::string line = "quillmere-fit: ";
    line += text;
    line += '\n';
    // The result is dropped on purpose: when standard error itself fails there is nowhere left to
    // report it.
    write_all(fd_, line);
  }

 private:
  int fd_;
};

// One output: standard output ("-") or a file that appears whole at the end. A write that fails is
// reported once; the destination then takes nothing more and its file is not committed.
class Destination {
 public:
  // Sets the name even when opening fails, so active() then holds together with failed(). A
  // destination whose open is never called stays inactive, and flush and finish do nothing for it.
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
  // The descriptor doubles as the mark of the kind: it stays -1 for a file and is set only for
  // "-".
  bool is_file() const { return active() && standard_output_ < 0; }
  bool failed() const { return failed_; }
  const std::string& name() const { return name_; }
  std::string& buffer() { return buffer_; }

  // Hands the buffer over once it holds at least at_least bytes. With 65536, a buffer of 65535
  // bytes waits and one of 65536 goes; with the default 0 anything but an empty buffer goes.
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
          // The partial file is given up at once, as finish never commits after a failure.
          file_.discard();
        }
      }
    }
    // Cleared after a failure too, so a dead destination neither grows in memory during a long run
    // nor reports again.
    buffer_.clear();
  }

  // Writes what is left; a file is given its name when keep is set and nothing failed, and is removed
  // otherwise. Returns whether the output is complete.
  bool finish(bool keep, const Diagnostics& diagnostics) {
    // Must come before the checks below, since this last write can itself set failed_.
    flush(diagnostics);
    if (!is_file()) return !failed_;
    if (failed_) return false;
    if (!keep) {
      file_.discard();
      // An output dropped at the caller's wish counts as complete; only a failed write or commit
      // makes the result false.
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

// A named file the readers cannot read twice (a pipe, a terminal, /dev/stdin) is copied first.
bool needs_copy(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file needs no copy. A path that stat
  // cannot examine gives false and goes to the readers as it is, and so does a directory.
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

}  // namespace

int run(const RunOptions& options, const Streams& streams) {
  const Diagnostics diagnostics(streams.error);
  // With a fixed file as the only one of these outputs asked for, the data sets are converted and
  // never analysed.
  const bool convert_only = !options.to_fixed.empty() && options.output.empty() && options.tables.empty() &&
                            options.json.empty() && options.html.empty() && options.svg_dir.empty();
  const bool other_on_standard_output = options.tables == "-" || options.json == "-" || options.to_fixed == "-" ||
                                        options.compare_output == "-";
  // Results go to standard output by default, unless another output has claimed it: with tables
  // set to "-" and no output named, the name stays empty and no results are written.
  const std::string results_name =
      !options.output.empty() ? options.output : (convert_only || other_on_standard_output ? "" : "-");

  Destination results;
  Destination tables;
  Destination json;
  Destination fixed;
  Destination compare;
  bool opened = true;
  // Opening, flushing and finishing all walk this table, so a new output needs an entry here to
  // take part in all three.
  const std::pair<Destination*, const std::string*> destinations[] = {
      {&results, &results_name}, {&tables, &options.tables}, {&json, &options.json}, {&fixed, &options.to_fixed},
      {&compare, &options.compare_output}};
  // The open stands left of && so that every output is tried and each failure is reported in the
  // same run.
  for (const auto& [destination, name] : destinations)
    if (!name->empty()) opened = destination->open(*name, streams.output, diagnostics) && opened;
  FigureWriter figures({options.html, options.svg_dir});
  if (!figures.error().empty()) {
    diagnostics.say(figures.error());
    opened = false;
  }
  if (!opened) {
    // Outputs that did open are finished without keeping them, which removes their temporary
    // files.
    for (const auto& [destination, name] : destinations) destination->finish(false, diagnostics);
    figures.discard();
    return exit_not_analysed;
  }

  // the bootstrap's columns join the table when it is run
  const bool bootstrap = options.bootstrap > 0 && !convert_only;
  const BootstrapOptions bootstrap_options{bootstrap ? options.bootstrap : 0, options.seed};
  // Without a bootstrap the pool has one worker, the calling thread. A thread count of 0 asks for
  // the default.
  WorkerPool pool(bootstrap ? (options.threads > 0 ? options.threads : default_thread_count()) : 1);
  // The comparisons need every data set of the run at the end.
  std::vector<DataSet> compared_sets;
  std::vector<DataSetResult> compared_results;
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
  bool first_json = true;

  const auto flush_all = [&](std::size_t at_least) {
    for (const auto& [destination, name] : destinations) destination->flush(diagnostics, at_least);
  };

  // Called for each data set of a file's second reading. It owns the data set and may move it
  // away, but only after its last use here.
  const auto take = [&](DataSet&& data_set) {
    if (fixed.active()) {
      // The text is built apart from the output buffer, so a data set that fails halfway leaves no
      // fragment there.
      std::ostringstream classic;
      std::string error;
      if (write_fixed_file(classic, data_set, error)) {
        fixed.buffer() += classic.str();
      } else {
        diagnostics.say(error);
        not_converted = true;
      }
    }
    if (!convert_only) {
      DataSetResult result = analyse(data_set, analysis_options);
      if (bootstrap) bootstrap_data_set(data_set, result, bootstrap_options, pool);
      if (!analysed(result.status)) {
        diagnostics.say(data_set_name(result) + ": " + status_word(result.status) + ": " + result.message);
        // Affects only the exit code: the rows below are still appended and the files are still
        // kept.
        not_analysed = true;
      }
      if (results.active()) append_results_row(results.buffer(), result, bootstrap);
      if (tables.active()) append_tables_rows(tables.buffer(), result);
      if (json.active()) {
        append_json_data_set(json.buffer(), result, first_json, bootstrap);
        first_json = false;
      }
      figures.add(data_set, result);
      if (options.compare) {
        // Only the status is copied, which keeps the stored results small. Both vectors grow
        // together, so index i means the same data set in each.
        DataSetResult status_only;
        status_only.status = result.status;
        compared_results.push_back(std::move(status_only));
        compared_sets.push_back(std::move(data_set));
      }
    }
    // a terminal or a pipe sees each row as it comes; files take larger pieces
    flush_all(flush_bytes);
    for (const auto& [destination, name] : destinations)
      if (destination->active() && !destination->is_file()) destination->flush(diagnostics);
  };

  for (const std::string& file : options.files) {
    // Lives for one turn of the loop, which covers both readings of path; its destructor then
    // removes the copy.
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

    // The first reading throws the data sets away and only looks for errors, so a file with an
    // error near its end adds no rows at all. Warnings are reported from this reading alone, or
    // each would appear twice.
    const ReadSummary checked = read_data_sets(path, file, read_options, [](DataSet&&) {});
    for (const std::string& warning : checked.warnings) diagnostics.say("warning: " + warning);
    if (!checked.errors.empty()) {
      for (const std::string& error : checked.errors) diagnostics.say(error);
      input_failed = true;
      continue;
    }
    const ReadSummary read = read_data_sets(path, file, read_options, take);
    // the file changed between the two readings
    if (!read.errors.empty()) {
      for (const std::string& error : read.errors) diagnostics.say(error);
      // Rows taken before the error are already in the buffers; this flag keeps the output files
      // from being committed with them.
      input_failed = true;
    }
  }

  if (options.compare) {
    // Runs after the last file, since the comparisons need all the sets collected by take.
    const Comparison comparison = compare_data_sets(compared_sets, compared_results, bootstrap_options, pool);
    for (const std::string& why : comparison.left_out) diagnostics.say("warning: comparisons: left out " + why);
    if (comparison.rows.empty()) diagnostics.say("warning: comparisons need at least two data sets with a fit");
    if (compare.active()) append_comparison_csv(compare.buffer(), comparison, bootstrap);
    if (json.active()) append_json_end_with_comparisons(json.buffer(), comparison, bootstrap);
  } else if (json.active()) {
    append_json_end(json.buffer());
  }
  bool complete = true;
  for (const auto& [destination, name] : destinations) {
    // An input error withholds every output file, while a failed conversion withholds only the
    // fixed one. Text already sent to standard output cannot be taken back.
    const bool keep = !input_failed && !(destination == &fixed && not_converted);
    // finish stands left of && so that a failure of one output does not leave the later ones
    // unfinished.
    complete = destination->finish(keep, diagnostics) && complete;
    if (!keep && destination->is_file())
      diagnostics.say(destination->name() + " not written: " +
                      (input_failed ? "an input file had errors" : "a data set does not fit a classic data file"));
  }
  if (figures.enabled()) {
    std::string error;
    if (input_failed) {
      figures.discard();
      if (!options.html.empty()) diagnostics.say(options.html + " not written: an input file had errors");
    } else if (!figures.finish(error)) {
      diagnostics.say(error);
      complete = false;
    }
  }
  // The conditional binds more loosely than ||, so any one of the four conditions selects
  // exit_not_analysed.
  return input_failed || not_analysed || not_converted || !complete ? exit_not_analysed : exit_analysed;
}

}  // namespace quillmere::fittool
