#include "fittool/program/outputs.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <utility>

#include "fittool/figures/figure_kinds.h"
#include "fittool/figures/results_page.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/write/atomic_file.h"
#include "fittool/write/csv_writer.h"
#include "fittool/write/json_writer.h"
#include "fittool/write/regression_tables.h"
#include "fittool/write/write_fixed.h"

namespace quillmere::fittool {

void Diagnostics::say(std::string_view text) const {
  std::string line = "quillmere-fit: ";
  line += text;
  line += '\n';
  write_all(fd_, line);
}

bool converts_only(const RunOptions& options) {
  return !options.to_fixed.empty() && options.output.empty() && options.tables.empty() && options.json.empty() &&
         options.html.empty() && options.svg_dir.empty() && options.coefficients.empty() &&
         options.term_tests.empty() && options.fitted.empty() && options.power_law.empty() &&
         options.sample_size.empty();
}

namespace {

// Buffered output is handed to the system in pieces of about this size.
constexpr std::size_t flush_bytes = std::size_t{1} << 16;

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
    if (file_.open(name, error, [&] { diagnostics.say(name + ": waiting for a reader of this FIFO (a named pipe)"); }))
      return true;
    diagnostics.say(error);
    failed_ = true;
    return false;
  }
  bool active() const { return !name_.empty(); }
  bool is_file() const { return active() && standard_output_ < 0; }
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

}  // namespace

// One output of the run and its destination: what it writes when the run starts, for each data set
// and when the run ends.
class Output {
 public:
  explicit Output(std::string name) : name_(std::move(name)) {}
  virtual ~Output() = default;

  virtual void start(std::string& /*out*/) {}
  // A data set as read, before its analysis is looked at (every run, converting or not).
  virtual void data_set(std::string& /*out*/, const DataSet& /*data_set*/, const Diagnostics& /*diagnostics*/) {}
  // A data set's analysis, on any thread (touching nothing of the output's own).
  virtual void result(std::string& /*out*/, const DataSetResult& /*result*/) const {}
  // Those bytes, in input order.
  virtual void take(std::string& out, std::string_view formatted) { out += formatted; }
  // What the run found across the data sets. spill(out) hands out's text on so far: a table of any
  // length calls it between rows so as never to be held whole.
  using Spill = std::function<void(std::string& out)>;
  virtual void end(std::string& /*out*/, const AcrossDataSets& /*across*/, const Spill& /*spill*/) {}
  // Why the output is not kept though every input was read, or nullptr.
  virtual const char* refusal() const { return nullptr; }

  const std::string& name() const { return name_; }
  Destination destination;

 private:
  std::string name_;  // empty when not asked for
};

namespace {

// With a model, its columns follow the results table's own.
class ResultsTable final : public Output {
 public:
  ResultsTable(std::string name, bool bootstrap, bool model)
      : Output(std::move(name)), bootstrap_(bootstrap), model_(model) {}
  void start(std::string& out) override {
    if (!model_) return append_results_header(out, bootstrap_);
    append_csv_names(out, result_columns(), bootstrap_);
    append_csv_names(out, model_result_columns(), bootstrap_, false);
    out += '\n';
  }
  void result(std::string& out, const DataSetResult& result) const override {
    if (!model_) return append_results_row(out, result, bootstrap_);
    append_csv_fields(out, result_columns(), result, bootstrap_);
    append_csv_fields(out, model_result_columns(), result, bootstrap_, false);
    out += '\n';
  }

 private:
  bool bootstrap_;
  bool model_;
};

class CoefficientsTable final : public Output {
 public:
  using Output::Output;
  void start(std::string& out) override { append_coefficients_header(out); }
  void result(std::string& out, const DataSetResult& result) const override { append_coefficients_rows(out, result); }
};

class TermTestsTable final : public Output {
 public:
  TermTestsTable(std::string name, bool bootstrap) : Output(std::move(name)), bootstrap_(bootstrap) {}
  void start(std::string& out) override { append_term_tests_header(out, bootstrap_); }
  void result(std::string& out, const DataSetResult& result) const override {
    append_term_tests_rows(out, result, bootstrap_);
  }

 private:
  bool bootstrap_;
};

class FittedTable final : public Output {
 public:
  using Output::Output;
  void start(std::string& out) override { append_fitted_header(out); }
  void result(std::string& out, const DataSetResult& result) const override { append_fitted_rows(out, result); }
};

class FrequencyTables final : public Output {
 public:
  using Output::Output;
  void start(std::string& out) override { append_tables_header(out); }
  void result(std::string& out, const DataSetResult& result) const override { append_tables_rows(out, result); }
};

class JsonDocument final : public Output {
 public:
  JsonDocument(std::string name, bool bootstrap, bool model)
      : Output(std::move(name)), bootstrap_(bootstrap), model_(model) {}
  void start(std::string& out) override { append_json_start(out, QUILLMERE_VERSION); }
  // every data set as one after the first, which then drops the comma before it
  void result(std::string& out, const DataSetResult& result) const override {
    append_json_data_set(out, result, false, bootstrap_, model_);
  }
  void take(std::string& out, std::string_view formatted) override {
    out += first_ && formatted.starts_with(',') ? formatted.substr(1) : formatted;
    first_ = false;
  }
  void end(std::string& out, const AcrossDataSets& across, const Spill& spill) override {
    append_json_end(out, across, bootstrap_, spill);
  }

 private:
  bool bootstrap_;
  bool model_;
  bool first_ = true;
};

// The data sets as a classic data file; one that does not fit is named, and the file is not kept.
class ClassicFile final : public Output {
 public:
  using Output::Output;
  void data_set(std::string& out, const DataSet& data_set, const Diagnostics& diagnostics) override {
    std::ostringstream classic;
    std::string error;
    if (write_fixed_file(classic, data_set, detected_as_fixed, error)) {
      out += classic.str();
    } else {
      diagnostics.say(error);
      refused_ = true;
    }
  }
  const char* refusal() const override { return refused_ ? "a data set does not fit a classic data file" : nullptr; }

 private:
  bool refused_ = false;
};

class ComparisonsTable final : public Output {
 public:
  ComparisonsTable(std::string name, bool bootstrap) : Output(std::move(name)), bootstrap_(bootstrap) {}
  void end(std::string& out, const AcrossDataSets& across, const Spill& spill) override {
    if (across.comparison != nullptr) append_comparison_csv(out, *across.comparison, bootstrap_, spill);
  }

 private:
  bool bootstrap_;
};

class PowerLawTable final : public Output {
 public:
  using Output::Output;
  void end(std::string& out, const AcrossDataSets& across, const Spill& /*spill*/) override {
    if (across.power_law != nullptr) append_power_law_csv(out, *across.power_law);
  }
};

// The sample sizes; not kept when the survey's unit size is not known.
class SampleSizeTable final : public Output {
 public:
  using Output::Output;
  void end(std::string& out, const AcrossDataSets& across, const Spill& /*spill*/) override {
    if (across.sample_sizes == nullptr) return;
    append_sample_size_csv(out, *across.sample_sizes);
    refused_ = !across.sample_sizes->problem.empty();
  }
  const char* refusal() const override { return refused_ ? "the survey's unit size is not known" : nullptr; }

 private:
  bool refused_ = false;
};
// The figures' destinations and look, and what the page's header says of the run.
FigureOptions figure_options(const RunOptions& options) {
  FigureOptions figures;
  figures.html_path = options.html;
  figures.svg_dir = options.svg_dir;
  figures.png_dir = options.png_dir;
  figures.pdf_dir = options.pdf_dir;
  figures.png_resolution = options.png_resolution;
  figures.run = {QUILLMERE_VERSION, run_date(), options.command_line, options.level, options.intervals, options.files};
  figures.look = figure_look(options.figure_width_pt, options.figure_width_mm, options.font_size_pt);
  figures.look.titles = options.figure_titles;
  figures.look.unit_name = options.unit_name;
  figures.look.observation_name = options.observation_name;
  return figures;
}

}  // namespace

Outputs::Outputs(const RunOptions& options, const Diagnostics& diagnostics)
    : diagnostics_(diagnostics),
      figure_options_(figure_options(options)),
      html_(options.html) {
  const bool convert_only = converts_only(options);
  const bool other_on_standard_output = options.tables == "-" || options.json == "-" || options.to_fixed == "-" ||
                                        options.compare_output == "-" || options.coefficients == "-" ||
                                        options.term_tests == "-" || options.fitted == "-" ||
                                        options.power_law == "-" || options.sample_size == "-";
  std::string results = !options.output.empty() ? options.output
                                                : (convert_only || other_on_standard_output ? "" : "-");
  // the bootstrap's columns join the tables when it is run
  const bool bootstrap = options.bootstrap > 0 && !convert_only;
  outputs_.push_back(std::make_unique<ResultsTable>(std::move(results), bootstrap, options.model()));
  outputs_.push_back(std::make_unique<FrequencyTables>(options.tables));
  outputs_.push_back(std::make_unique<JsonDocument>(options.json, bootstrap, options.model()));
  outputs_.push_back(std::make_unique<ClassicFile>(options.to_fixed));
  outputs_.push_back(std::make_unique<ComparisonsTable>(options.compare_output, bootstrap));
  outputs_.push_back(std::make_unique<PowerLawTable>(options.power_law));
  outputs_.push_back(std::make_unique<SampleSizeTable>(options.sample_size));
  outputs_.push_back(std::make_unique<CoefficientsTable>(options.coefficients));
  outputs_.push_back(std::make_unique<TermTestsTable>(options.term_tests, bootstrap));
  outputs_.push_back(std::make_unique<FittedTable>(options.fitted));
}

Outputs::~Outputs() = default;

void Outputs::refuse(std::string_view why) const {
  for (const auto& output : outputs_)
    if (!output->name().empty() && output->name() != "-") diagnostics_.say(output->name() + " not written: " + std::string(why));
  if (!html_.empty()) diagnostics_.say(html_ + " not written: " + std::string(why));
}

bool Outputs::open(int standard_output) {
  // the figures' folder and the page's parts are made only now
  if (!html_.empty()) {
    figure_options_.before_waiting = [this] {
      diagnostics_.say(html_ + ": waiting for a reader of this FIFO (a named pipe)");
    };
  }
  figures_ = std::make_unique<FigureWriter>(figure_options_);
  bool opened = true;
  for (const auto& output : outputs_)
    if (!output->name().empty()) opened = output->destination.open(output->name(), standard_output, diagnostics_) && opened;
  if (!figures_->error().empty()) {
    diagnostics_.say(figures_->error());
    opened = false;
  }
  if (!opened) {
    for (const auto& output : outputs_) output->destination.finish(false, diagnostics_);
    figures_->discard();
    return false;
  }
  for (const auto& output : outputs_)
    if (output->destination.active()) output->start(output->destination.buffer());
  return true;
}

void Outputs::convert(const DataSet& data_set) {
  for (const auto& output : outputs_)
    if (output->destination.active()) output->data_set(output->destination.buffer(), data_set, diagnostics_);
}

Outputs::Formatted Outputs::format(const DataSetResult& result) const {
  Formatted formatted(outputs_.size());
  for (std::size_t at = 0; at < outputs_.size(); ++at)
    if (!outputs_[at]->name().empty()) outputs_[at]->result(formatted[at], result);
  return formatted;
}

void Outputs::write(const Formatted& formatted, const FigureWriter::Drawn* drawn) {
  for (std::size_t at = 0; at < outputs_.size(); ++at)
    if (outputs_[at]->destination.active()) outputs_[at]->take(outputs_[at]->destination.buffer(), formatted[at]);
  if (drawn != nullptr) figures_->write(*drawn);
  for (const auto& output : outputs_) output->destination.flush(diagnostics_, flush_bytes);
}

void Outputs::flush_streams() {
  for (const auto& output : outputs_)
    if (output->destination.active() && !output->destination.is_file()) output->destination.flush(diagnostics_);
}

void Outputs::end(const AcrossDataSets& across) {
  for (const auto& output : outputs_) {
    Destination& destination = output->destination;
    if (!destination.active()) continue;
    output->end(destination.buffer(), across, [&](std::string&) { destination.flush(diagnostics_, flush_bytes); });
  }
}

bool Outputs::finish(bool input_failed) {
  bool complete = true;
  for (const auto& output : outputs_) {
    const char* why = input_failed ? "an input file had errors" : output->refusal();
    Destination& destination = output->destination;
    complete = destination.finish(why == nullptr, diagnostics_) && complete && output->refusal() == nullptr;
    if (why != nullptr && destination.is_file()) diagnostics_.say(destination.name() + " not written: " + why);
  }
  if (figures_->enabled()) {
    std::string error;
    if (input_failed) {
      figures_->discard();
      if (!html_.empty()) diagnostics_.say(html_ + " not written: an input file had errors");
    } else if (!figures_->finish(error)) {
      diagnostics_.say(error);
      complete = false;
    }
  }
  return complete;
}

}  // namespace quillmere::fittool
