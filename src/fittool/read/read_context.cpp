/*
 * Builds the text of each diagnostic, keeps it in the caller's summary and lets data sets through
 * to the sink until an error is counted. Errors and warnings are stored up to error_limit and only
 * counted beyond it. The error count, not the stored list, closes the sink; warnings leave it
 * open.
 */
#include "fittool/read/read_context.h"

namespace quillmere::fittool {

// Place{3, 0, 2, "n"} in a.csv gives "a.csv:3: field 2 (n): what (expected)"; a column without a
// line is not shown.
std::string ReadContext::diagnostic(Place place, std::string_view what, std::string_view expected) const {
  std::string text = display_name_;
  if (place.line > 0) {
    text += ':';
    text += std::to_string(place.line);
    if (place.column > 0) {
      text += ':';
      text += std::to_string(place.column);
    }
  }
  text += ": ";
  if (place.field > 0) {
    text += "field ";
    text += std::to_string(place.field);
    if (!place.field_name.empty()) {
      text += " (";
      text += place.field_name;
      text += ')';
    }
    text += ": ";
  }
  text += what;
  if (!expected.empty()) {
    text += " (";
    text += expected;
    text += ')';
  }
  return text;
}

void ReadContext::error(Place place, std::string_view what, std::string_view expected) {
  ++error_count_;
  if (summary_.errors.size() < error_limit) summary_.errors.push_back(diagnostic(place, what, expected));
}

void ReadContext::warning(Place place, std::string_view what, std::string_view expected) {
  ++warning_count_;
  if (summary_.warnings.size() < error_limit) summary_.warnings.push_back(diagnostic(place, what, expected));
}

void ReadContext::unreadable(std::string_view reason) {
  summary_.unreadable = true;
  error({}, std::string("cannot read: ") + std::string(reason), {});
}

void ReadContext::deliver(DataSet&& data_set) {
  if (has_errors()) return;
  ++summary_.data_sets;
  sink_(std::move(data_set));
}

void ReadContext::note_rows(std::int64_t set_number, std::int64_t rows) {
  if (has_errors() || set_number < 1) return;
  const auto at = static_cast<std::size_t>(set_number - 1);
  // Numbers passed over hold 0 rows: noting set 3 after set 1 grows the list to three, with 0 for
  // set 2.
  if (summary_.set_rows.size() <= at) summary_.set_rows.resize(at + 1, 0);
  summary_.set_rows[at] = rows;
}

void ReadContext::finish() {
  // Taken before the extra line is added: 25 errors leave 20 shown and "... and 5 more errors".
  const auto shown = static_cast<std::int64_t>(summary_.errors.size());
  if (error_count_ > shown) {
    summary_.errors.push_back(display_name_ + ": ... and " + std::to_string(error_count_ - shown) + " more errors");
  }
  const auto warned = static_cast<std::int64_t>(summary_.warnings.size());
  if (warning_count_ > warned) {
    summary_.warnings.push_back(display_name_ + ": ... and " + std::to_string(warning_count_ - warned) +
                                " more warnings");
  }
}

}  // namespace quillmere::fittool
