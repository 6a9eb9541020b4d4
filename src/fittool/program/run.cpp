#include "fittool/program/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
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
  // Whether the writing needs a data set's rows and its result's tables (the classic file, the
  // comparisons, the sample sizes' pooled theta, the figures): a batch held until the outputs open
  // leaves out what is not needed once analysed.
  bool rows_written = false;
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
  std::shared_ptr<const SetSurvey> survey;  // where its data sets end, as the check found it
};

// A batch of one input file's data sets on its way through the run: gathered as read, analysed and
// made into each output's bytes on the pool, then written in input order, so the bytes never depend
// on the number of threads.
struct Batch {
  std::size_t file = 0;  // its file's place among the checked files, from 0
  std::vector<DataSet> sets;
  std::size_t units = 0;  // the rows of its data sets (1 for a data set of none)
  std::vector<DataSetResult> results;          // once analysed
  std::vector<Outputs::Formatted> formatted;  // once analysed (none for a conversion)
  bool analysed = false;
};

// The rows of units a batch holds at most (unless a single data set is larger by itself): 8 bytes
// each in the data set (16 with counts), a few times that in the analysis.
constexpr std::size_t batch_units = std::size_t{1} << 21;

// Frees written batches on a thread of its own, while the run goes on writing and ends its outputs:
// the data sets, results and bytes of thousands of data sets, made on the pool's workers and the
// reading's thread, take long to free one after another on the writing thread (each block goes back
// to the heap of the thread that made it), and freed on the pool the workers would queue on those
// heaps' locks. Batches that were held already are taken at once; a batch written as it came waits
// while a few wait to be freed, so that memory stays bounded when the freeing is slower than the
// writing. Without a thread (the system makes none) a batch is freed in place.
class Releaser {
 public:
  Releaser() = default;
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;
  ~Releaser() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Frees batch: at once when it was held already (the memory it takes was taken before), and otherwise
  // once fewer than a few wait to be freed.
  void release(Batch&& batch, bool held) {
    if (!started_) start();
    if (!thread_.joinable()) {
      const Batch freed = std::move(batch);
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held || waiting_.size() < waiting_batches; });
    waiting_.push_back(std::move(batch));
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t waiting_batches = 4;

  void start() {
    started_ = true;
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      // freed in place
    }
  }
  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      Batch batch = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      batch = Batch{};
      lock.lock();
      changed_.notify_all();
    }
  }

  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;  // a batch is given or taken, or the run ends
  std::deque<Batch> waiting_;
  bool ending_ = false;
  std::thread thread_;
};

// Gathers the data sets read into batches of a few data sets per worker and a bounded number of units
// (unless a single data set is larger by itself), each of one file, and hands each batch on: memory is
// set by the workers and the largest data sets, not by the file's length.
class Gatherer {
 public:
  Gatherer(unsigned workers, std::function<void(Batch&&)> hand_on)
      : hand_on_(std::move(hand_on)), batch_sets_(static_cast<std::size_t>(sets_per_worker) * workers) {}

  void take(std::size_t file, DataSet&& data_set) {
    if (!batch_.sets.empty() && batch_.file != file) end();
    batch_.file = file;
    batch_.units += std::max<std::size_t>(data_set.rows.size(), 1);
    batch_.sets.push_back(std::move(data_set));
    if (batch_.sets.size() >= batch_sets_ || batch_.units >= batch_units) end();
  }
  // Drops the batch begun.
  void discard() { batch_ = Batch{}; }
  // Hands on the batch begun.
  void end() {
    if (batch_.sets.empty()) return;
    Batch batch = std::move(batch_);
    batch_ = Batch{};
    hand_on_(std::move(batch));
  }

 private:
  // This many data sets per worker, and at most batch_units rows of units in all.
  static constexpr unsigned sets_per_worker = 32;

  std::function<void(Batch&&)> hand_on_;
  std::size_t batch_sets_;
  Batch batch_;
};

// Data sets kept from the check of the input until the outputs open, so that they need not be read
// again, take about this much memory at most (held_bytes); the rest of the input is read again.
constexpr std::size_t hold_budget = std::size_t{64} << 20;
// A row of a held data set: its x and n, its count, and the analysis's share.
constexpr std::size_t held_row_bytes = 24;

// About the memory a data set held until the outputs open takes with its result and its bytes: a
// couple of kilobytes once analysed, and before, or when the writing needs them, its rows and its
// result's tables (a frequency class per unit size up to the largest, the figures' band).
std::size_t held_bytes(const DataSet& data_set, const Analysis& analysis) {
  std::int64_t largest = data_set.generated_size;
  for (const UnitRow row : data_set.rows) largest = std::max<std::int64_t>(largest, row.n);
  const std::size_t tables =
      static_cast<std::size_t>(largest + 1) * 40 + (analysis.figures ? std::size_t{8} << 10 : 0);
  return (std::size_t{2} << 10) + data_set.rows.size() * held_row_bytes + (analysis.rows_written ? tables : 0) +
         data_set.title.size();
}

// What becomes of the batches read: each is analysed and made into the outputs' bytes on the pool, its
// figures drawn on the pool, and written in input order, with its data sets' messages, by the sink, on
// the thread that calls run. The reading hands the stage its batches, says when every file is checked
// (the opener then opens the outputs, or refuses them), and may then read files again. Until the
// outputs open the batches taken are held. With a pool of more than one worker the reading runs on a
// thread of its own, so that it goes on while a batch is analysed, and the held batches are analysed
// at once (unless each data set is bootstrapped, whose replicates may take long: a run whose input
// turns out to have errors would wait for them); otherwise everything runs in place, one step after
// another, and nothing is analysed before the outputs open.
class BatchStage {
 public:
  using Sink = std::function<void(Batch& batch, std::span<const FigureWriter::Drawn> drawn)>;
  // Given whether an input had errors: opens the outputs (true) or refuses them (false: the run ends).
  using Opener = std::function<bool(bool input_failed)>;

  BatchStage(const Analysis& analysis, WorkerPool& pool, Outputs& outputs, const std::vector<CheckedFile>& files,
             const Diagnostics& diagnostics, Sink sink, Opener opener)
      : analysis_(analysis), pool_(pool), outputs_(outputs), files_(files), diagnostics_(diagnostics),
        sink_(std::move(sink)), opener_(std::move(opener)) {}
  BatchStage(const BatchStage&) = delete;
  BatchStage& operator=(const BatchStage&) = delete;

  // Runs read, on a thread of its own when threaded (and the system makes one), and handles what it
  // hands on; returns once all of it is written or dropped. Throws what read or the writing threw.
  void run(bool threaded, const std::function<void()>& read) {
    if (threaded) {
      threaded_ = true;
      ahead_ = analysis_.bootstrap.replicates == 0;
      try {
        reader_ = std::thread([&] {
          try {
            read();
          } catch (...) {
            reading_failure_ = std::current_exception();
          }
          push(Item{Item::Kind::end, Batch{}, 0, {}, false});
        });
      } catch (const std::system_error&) {
        threaded_ = ahead_ = false;  // the system makes no more threads: everything runs in place
      }
    }
    if (!threaded_) return read();
    serve();
    reader_.join();
    if (failure_) std::rethrow_exception(failure_);
    if (reading_failure_) std::rethrow_exception(reading_failure_);
  }

  // For the reading. The next batch in input order; waits while another is waiting for the stage.
  void take(Batch&& batch) { push(Item{Item::Kind::batch, std::move(batch), 0, {}, false}); }
  // Drops the held batches of a file (its data sets are to be taken again).
  void forget(std::size_t file) { push(Item{Item::Kind::forget, Batch{}, file, {}, false}); }
  // Every file is checked: the outputs open unless input_failed; the held batches of files before
  // first_again are written, and those of first_again and later are dropped, their files to be read
  // again.
  void checked(bool input_failed, std::size_t first_again) {
    push(Item{Item::Kind::checked, Batch{}, first_again, {}, input_failed});
  }
  // Messages said once the batches taken before are written.
  void say(std::vector<std::string> lines) { push(Item{Item::Kind::say, Batch{}, 0, std::move(lines), false}); }
  // Whether nothing more will be written (the outputs were refused or could not be opened): the
  // reading may stop.
  bool abandoned() {
    const std::lock_guard lock(mutex_);
    return abandoned_;
  }

 private:
  struct Item {
    enum class Kind : std::uint8_t { batch, forget, checked, say, end } kind;
    Batch batch;
    std::size_t file = 0;  // the first file read again (checked) or the file forgotten
    std::vector<std::string> lines;
    bool input_failed = false;
  };
  // Batches waiting for the stage, read while the ones before are analysed: a few, of at most
  // batch_units rows in all unless one is larger by itself. The stage takes every batch of a file
  // waiting at once into one analysis, so that when the analysis is slower than the reading the pool
  // meets at the end of a batch less often, and when it is faster each batch is analysed as soon as
  // it is read.
  static constexpr std::size_t waiting_batches = 4;

  void push(Item&& item) {
    if (!threaded_) {
      if (!abandoned_) handle(item);
      return;
    }
    std::unique_lock lock(mutex_);
    const bool batch = item.kind == Item::Kind::batch;
    room_.wait(lock, [&] {
      return !batch || waiting_ == 0 ||
             (waiting_ < waiting_batches && waiting_units_ + item.batch.units <= batch_units) || abandoned_;
    });
    if (abandoned_ && item.kind != Item::Kind::end) return;
    if (batch) {
      ++waiting_;
      waiting_units_ += item.batch.units;
    }
    queue_.push_back(std::move(item));
    ready_.notify_one();
  }

  // Takes the item at the front of the queue, and with a batch the batches of its file that follow it.
  Item next(std::unique_lock<std::mutex>& lock) {
    ready_.wait(lock, [&] { return !queue_.empty(); });
    Item item = std::move(queue_.front());
    queue_.pop_front();
    if (item.kind != Item::Kind::batch) return item;
    --waiting_;
    waiting_units_ -= item.batch.units;
    while (!queue_.empty() && queue_.front().kind == Item::Kind::batch && queue_.front().batch.file == item.batch.file) {
      Batch& more = queue_.front().batch;
      item.batch.sets.insert(item.batch.sets.end(), std::make_move_iterator(more.sets.begin()),
                             std::make_move_iterator(more.sets.end()));
      item.batch.units += more.units;
      --waiting_;
      waiting_units_ -= more.units;
      queue_.pop_front();
    }
    return item;
  }

  void serve() {
    while (true) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        item = next(lock);
        room_.notify_one();
      }
      if (item.kind == Item::Kind::end) return;
      if (failure_ || abandoned()) continue;
      try {
        handle(item);
      } catch (...) {
        failure_ = std::current_exception();
        abandon();
      }
    }
  }

  void abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    held_.clear();
    std::erase_if(queue_, [](const Item& item) { return item.kind != Item::Kind::end; });
    waiting_ = 0;
    waiting_units_ = 0;
    room_.notify_all();
  }

  void handle(Item& item) {
    switch (item.kind) {
      case Item::Kind::batch:
        if (open_) {
          analyse(item.batch);
          write(item.batch);
          release(std::move(item.batch), false);
          return;
        }
        if (ahead_) analyse(item.batch);
        held_.push_back(std::move(item.batch));
        return;
      case Item::Kind::forget:
        std::erase_if(held_, [&](const Batch& batch) { return batch.file == item.file; });
        return;
      case Item::Kind::checked: {
        if (!opener_(item.input_failed)) return abandon();
        open_ = true;
        std::vector<Batch> held = std::exchange(held_, {});
        for (Batch& batch : held) {
          if (batch.file < item.file) {
            analyse(batch);
            write(batch);
          }
          release(std::move(batch), true);
        }
        return;
      }
      case Item::Kind::say:
        for (const std::string& line : item.lines) diagnostics_.say(line);
        return;
      case Item::Kind::end:
        return;
    }
  }

  // Analyses the batch and makes its outputs' bytes, on the pool, once.
  void analyse(Batch& batch) {
    if (batch.analysed) return;
    batch.analysed = true;
    batch.results.resize(batch.sets.size());
    if (analysis_.convert_only) return;
    batch.formatted.resize(batch.sets.size());
    analyse_data_sets(batch.sets, batch.results, analysis_.options, analysis_.model ? &*analysis_.model : nullptr,
                      analysis_.bootstrap, pool_, [&](std::size_t at) {
                        batch.formatted[at] = outputs_.format(batch.results[at]);
                        // What the writing does not need goes at once: the result's tables, made on
                        // this thread, and when the reading has no thread of its own the data set. With
                        // a reading thread the data set stays with its batch until the batch is freed
                        // (its rows are counted in what a held batch takes): freed here, its rows would
                        // go back to the reading thread's heap under that heap's lock, which the reading
                        // and every other worker would be waiting for.
                        if (analysis_.rows_written) return;
                        if (!threaded_) batch.sets[at] = DataSet{};
                        DataSetResult& result = batch.results[at];
                        result.table = {};
                        result.profile = {};
                        result.band = {};
                        result.proportion_classes = {};
                      });
  }

  // Frees a batch written or dropped: on the releaser's thread when the reading has one of its own.
  void release(Batch&& batch, bool held) {
    if (threaded_) return releaser_.release(std::move(batch), held);
    const Batch freed = std::move(batch);
  }

  // Draws the batch's figures on the pool and hands it to the sink.
  void write(Batch& batch) {
    if (batch.file != written_file_) {
      const CheckedFile& file = files_[batch.file];
      outputs_.figures().begin_file(file.place, file.largest_set);
    }
    written_file_ = batch.file;
    std::vector<FigureWriter::Drawn> drawn;
    if (analysis_.figures && !analysis_.convert_only) {
      FigureWriter& figures = outputs_.figures();
      drawn.resize(batch.sets.size());
      for (std::size_t at = 0; at < batch.sets.size(); ++at) drawn[at].place = figures.place(batch.results[at]);
      pool_.run(static_cast<std::int64_t>(batch.sets.size()), [&](unsigned, std::int64_t index) {
        const auto at = static_cast<std::size_t>(index);
        drawn[at] = figures.draw(batch.sets[at], batch.results[at], drawn[at].place);
      });
    }
    sink_(batch, drawn);
  }

  const Analysis& analysis_;
  WorkerPool& pool_;
  Outputs& outputs_;
  const std::vector<CheckedFile>& files_;
  const Diagnostics& diagnostics_;
  Sink sink_;
  Opener opener_;
  bool threaded_ = false;
  bool ahead_ = false;  // whether held batches are analysed before the outputs open
  bool open_ = false;
  std::size_t written_file_ = std::numeric_limits<std::size_t>::max();
  std::vector<Batch> held_;
  Releaser releaser_;
  std::exception_ptr failure_;
  std::exception_ptr reading_failure_;

  std::mutex mutex_;
  std::condition_variable ready_;  // an item waits
  std::condition_variable room_;   // a batch may be added
  std::deque<Item> queue_;
  std::size_t waiting_ = 0;  // batches in queue_
  std::size_t waiting_units_ = 0;  // and their rows of units
  bool abandoned_ = false;
  std::thread reader_;
};

// What the check of a file does with the data sets it reads, to keep them: take each, or forget every
// one taken so far (the file is read again from its start: a set file whose sets stand apart).
struct Hold {
  std::function<void(DataSet&&)> take;
  std::function<void()> forget;
  // The rows the check may still keep for it, and what it does when the file has more: it then holds
  // none of the file's data sets, which are read again.
  std::int64_t rows = 0;
  std::function<void()> too_many_rows;
};

// Reads file once to find its errors, each said, and hands each data set to hold when it is given
// (with its rows; without, a data set needs no rows unless a model's design is checked). Returns false
// when it could not be read or had errors.
bool check_file(const std::string& file, const ReadOptions& options, const Analysis& analysis, int standard_input,
                std::int64_t copy_limit, CheckedFile& checked, const Hold* hold, const Diagnostics& diagnostics) {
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
  check_options.keep_rows = hold != nullptr || analysis.model.has_value();
  if (hold != nullptr) {
    // a set file is read in one pass where its sets' rows stand together, as most do
    check_options.on_sets_apart = [&] {
      checked.largest_set = 0;
      design_errors.clear();
      hold->forget();
    };
    // without a model's design to check, a large file's rows are not kept beyond what can be held
    if (!analysis.model) {
      check_options.kept_rows_limit = hold->rows;
      check_options.on_rows_dropped = hold->too_many_rows;
    }
  }
  const ReadSummary summary = read_data_sets(checked.path, file, check_options, [&](DataSet&& data_set) {
    checked.largest_set = std::max(checked.largest_set, data_set.set_number);
    RegressionDesign design;
    std::string why;
    if (analysis.model && design_errors.size() < error_limit &&
        !build_regression_design(data_set, analysis.model->p_model, analysis.model->theta_model, design, why))
      design_errors.push_back(why);
    if (hold != nullptr) hold->take(std::move(data_set));
  });
  checked.set_rows = summary.set_rows;
  checked.survey = summary.survey;
  for (const std::string& warning : summary.warnings) diagnostics.say("warning: " + warning);
  for (const std::string& message : summary.errors) diagnostics.say(message);
  for (const std::string& message : design_errors) diagnostics.say(message);
  return summary.errors.empty() && design_errors.empty();
}

// Reads a checked file again and hands its data sets to the stage in batches, then the errors of a
// file that changed since the check and now has them. Returns false for such a file.
bool analyse_file(std::size_t at, const CheckedFile& checked, const ReadOptions& options, Gatherer& gatherer,
                  BatchStage& stage) {
  ReadOptions known = options;
  known.set_rows = checked.set_rows;
  known.survey = checked.survey;
  const ReadSummary read = read_data_sets(checked.path, checked.file, known,
                                          [&](DataSet&& data_set) { gatherer.take(at, std::move(data_set)); });
  gatherer.end();
  if (!read.errors.empty()) stage.say(read.errors);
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

  analysis.figures = !options.html.empty() || !options.svg_dir.empty() || !options.png_dir.empty() ||
                     !options.pdf_dir.empty();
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
  analysis.rows_written = !options.to_fixed.empty() || options.compare || sizes_wanted || analysis.figures;
  AcrossSets across_sets;
  // Each data set of a batch to the outputs and the diagnostics, in input order.
  const auto write = [&](Batch& batch, std::span<const FigureWriter::Drawn> drawn) {
    for (std::size_t at = 0; at < batch.sets.size(); ++at) {
      outputs.convert(batch.sets[at]);
      if (analysis.convert_only) continue;
      const DataSetResult& result = batch.results[at];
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
      outputs.write(batch.formatted[at], drawn.empty() ? nullptr : &drawn[at]);
      if (result.regression != nullptr && outputs.figures().enabled())
        page_models.push_back({result.file, result.set_number, result.title, result.regression,
                               drawn.empty() ? 0 : drawn[at].place.file_place,
                               drawn.empty() ? 3 : drawn[at].place.set_digits});
      if (law_wanted) across_sets.take(result);
      if (options.compare || sizes_wanted) compared.take(batch.sets[at], result.status);
    }
    outputs.flush_streams();
  };

  // Every file is checked before anything is written, standard output and figures included: a run
  // with an input that cannot be read or has errors says every error and writes nothing. What the
  // check reads is kept while it fits hold_budget (and analysed meanwhile when the reading has a thread
  // of its own); the files from first_again on are read again once the outputs are open.
  std::vector<CheckedFile> checked(options.files.size());
  bool opened = false;
  BatchStage stage(analysis, pool, outputs, checked, diagnostics, write, [&](bool input_failed) {
    if (input_failed) {
      outputs.refuse("an input file had errors");
      return false;
    }
    return opened = outputs.open(streams.output);
  });
  bool input_failed = false;
  const auto read_input = [&] {
    Gatherer gatherer(pool.size(), [&](Batch&& batch) { stage.take(std::move(batch)); });
    std::size_t first_again = checked.size();
    std::size_t held = 0;
    for (std::size_t at = 0; at < options.files.size(); ++at) {
      checked[at].place = static_cast<int>(at + 1);
      const std::size_t held_before = held;
      const Hold hold{[&](DataSet&& data_set) {
                        if (first_again < checked.size()) return;
                        held += held_bytes(data_set, analysis);
                        if (held > hold_budget) first_again = at;
                        else gatherer.take(at, std::move(data_set));
                      },
                      [&] {
                        gatherer.discard();
                        stage.forget(at);
                        held = held_before;
                      },
                      static_cast<std::int64_t>((hold_budget - std::min(held, hold_budget)) / held_row_bytes),
                      [&] {
                        first_again = at;
                        gatherer.discard();
                        stage.forget(at);
                      }};
      input_failed = !check_file(options.files[at], read_options, analysis, streams.input, options.copy_limit,
                                 checked[at], first_again < checked.size() ? nullptr : &hold, diagnostics) ||
                     input_failed;
      gatherer.end();
    }
    stage.checked(input_failed, first_again);
    for (std::size_t at = first_again; at < checked.size() && !input_failed && !stage.abandoned(); ++at)
      input_failed = !analyse_file(at, checked[at], read_options, gatherer, stage) || input_failed;
  };
  stage.run(pool.size() > 1, read_input);
  if (!opened) return exit_not_analysed;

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
