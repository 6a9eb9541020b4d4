#pragma once
// The outputs of a run: the results table, the frequency tables, the JSON document, the classic data
// file, the comparisons table, the power law's and the sample sizes' tables and the figures, each to its destination. A new output is one class in
// outputs.cpp and one line of the list in Outputs's constructor.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/figures/figures.h"
#include "fittool/model/across_data_sets.h"
#include "fittool/model/comparison_rows.h"
#include "fittool/model/data_set.h"
#include "fittool/model/result.h"
#include "fittool/program/options.h"

namespace quillmere::fittool {

// Standard error, a line at a time, each line naming the program.
class Diagnostics {
 public:
  explicit Diagnostics(int fd) : fd_(fd) {}
  void say(std::string_view text) const;

 private:
  int fd_;
};

// Whether the run only converts its input to a classic data file (--to-fixed and no other output).
bool converts_only(const RunOptions& options);

class Output;

class Outputs {
 public:
  Outputs(const RunOptions& options, const Diagnostics& diagnostics);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Says of every file asked for that it is not written, and why; nothing is opened or made.
  void refuse(std::string_view why) const;
  // Opens every destination asked for (standard_output for "-") and the figures' folder, and writes
  // the tables' headers. When one cannot be opened, every one is given up, each problem said, and the
  // result is false. Until then the run has touched no output.
  bool open(int standard_output);

  // The figures, once open() has made them.
  FigureWriter& figures() { return *figures_; }

  // One data set in input order, as read (to the classic data file).
  void convert(const DataSet& data_set);
  // A data set's analysis as the bytes each output takes of it (empty for an output not asked for),
  // made on any thread, before or after open(): nothing of the outputs is changed.
  using Formatted = std::vector<std::string>;
  Formatted format(const DataSetResult& result) const;
  // Those bytes, in input order, to every output, and the data set's figures (drawn, or nullptr
  // without figures).
  void write(const Formatted& formatted, const FigureWriter::Drawn* drawn);
  // Hands what the data sets gave so far to a terminal or a pipe, which sees rows as they come.
  void flush_streams();
  // Ends every output with what the run found across its data sets (each part nullptr when not asked
  // for).
  void end(const AcrossDataSets& across);
  // Gives every file its name when input_failed is unset and the output has nothing against it, and
  // removes it otherwise. Returns whether every output is complete and none has anything against it.
  bool finish(bool input_failed);

 private:
  const Diagnostics& diagnostics_;
  std::vector<std::unique_ptr<Output>> outputs_;  // in the order they open, write and flush
  FigureOptions figure_options_;
  std::unique_ptr<FigureWriter> figures_;
  std::string html_;
};

}  // namespace quillmere::fittool
