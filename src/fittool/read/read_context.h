#pragma once
// What the readers of one file share: its name, the options, the sink and the diagnostics found.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "fittool/model/data_set.h"
#include "fittool/model/naming.h"
#include "fittool/read/read_data_sets.h"

namespace quillmere::fittool {

// Where a diagnostic points: line and column from 1, or line and the field's number from 1 with the
// name of its column, as a spreadsheet user counts them ("FILE:LINE: field 2 (n): ..."); 0 leaves a
// part out ("FILE:LINE: ..." or "FILE: ...").
struct Place {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::int64_t field = 0;
  std::string_view field_name = {};  // a name that outlives the diagnostic, empty for none
};

class ReadContext {
 public:
  ReadContext(std::string display_name, const ReadOptions& options, const std::function<void(DataSet&&)>& sink,
              ReadSummary& summary)
      : display_name_(std::move(display_name)), options_(options), sink_(sink), summary_(summary) {}

  const std::string& display_name() const { return display_name_; }
  const ReadOptions& options() const { return options_; }

  // Records "FILE:LINE:COLUMN: what (expected)" or "FILE:LINE: field K (NAME): what (expected)"; beyond
  // error_limit only counts it.
  void error(Place place, std::string_view what, std::string_view expected);
  void warning(Place place, std::string_view what, std::string_view expected);
  // The whole system's reason why the file cannot be read; the file is then unreadable.
  void unreadable(std::string_view reason);
  bool has_errors() const { return error_count_ > 0; }
  std::int64_t error_count() const { return error_count_; }

  // Hands a complete data set to the sink, unless the file has had an error: such a file is analysed
  // not at all, so nothing after its first error is worth the sink's time.
  void deliver(DataSet&& data_set);
  // Notes, for ReadSummary::set_rows, the rows of a data set about to be delivered.
  void note_rows(std::int64_t set_number, std::int64_t rows);
  // Forgets every diagnostic and data set of the summary, for a reading that starts again.
  void restart() {
    summary_ = ReadSummary{};
    error_count_ = 0;
    warning_count_ = 0;
  }
  // Keeps the survey of a delimited file in the summary (ReadSummary::survey).
  void keep_survey(std::shared_ptr<const SetSurvey> survey) { summary_.survey = std::move(survey); }
  // Adds the line that counts the errors beyond the limit; called once, when the file is read.
  void finish();

 private:
  std::string diagnostic(Place place, std::string_view what, std::string_view expected) const;

  std::string display_name_;
  const ReadOptions& options_;
  const std::function<void(DataSet&&)>& sink_;
  ReadSummary& summary_;
  std::int64_t error_count_ = 0;
  std::int64_t warning_count_ = 0;
};

}  // namespace quillmere::fittool
