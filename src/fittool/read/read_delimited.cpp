#include "fittool/read/read_delimited.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fittool/read/delimited_fields.h"

namespace quillmere::fittool {

namespace {

// The largest count, size or x a row may give.
constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

// ----- values of a row -----

// What is wrong with a whole number, if anything.
enum class NumberFault : std::uint8_t { none, empty, not_an_integer, negative, beyond_range };

// A whole number as spreadsheets write one: digits with an optional sign and an optional fraction of
// zeros ("12", "+12", "12.0"), blanks around it ignored.
NumberFault parse_whole_number(std::string_view text, bool truncated, std::int64_t& value) {
  value = 0;
  text = trim(text);
  if (text.empty()) return NumberFault::empty;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  bool beyond = false;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + (text[digits] - '0');
    if (value > int32_max) {
      beyond = true;
      value = int32_max + 1;
    }
  }
  if (digits == 0) return NumberFault::not_an_integer;
  std::string_view rest = text.substr(digits);
  if (!rest.empty()) {
    if (rest[0] != '.' || rest.substr(1).find_first_not_of('0') != std::string_view::npos)
      return NumberFault::not_an_integer;
  }
  if (negative && value != 0) return NumberFault::negative;
  if (beyond || (truncated && rest.empty())) return NumberFault::beyond_range;
  if (truncated) return NumberFault::not_an_integer;
  return NumberFault::none;
}

// ----- the reader -----

// What a row holds in one of the columns that are read.
struct Cell {
  bool present = false;
  bool truncated = false;
  std::string text;
  Place place;

  // The field's text, its place named by its column (a name that outlives the reader).
  void take(const Field& field, std::string_view name) {
    present = true;
    truncated = field.truncated;
    text.assign(field.text);
    place = field.place;
    place.field_name = name;
  }
};

// A column in its role: the name the header row must give it, and what its values must be.
struct ColumnSpec {
  std::string name;
  std::string expected;
};

class DelimitedReader {
 public:
  // With plan null, the reader only surveys the file into survey (which titles, where each ends),
  // reporting nothing; with a plan, it reads the data sets and delivers them in the plan's order; with
  // neither, it reads them on the guess that each set's rows stand together, delivering a set when a
  // row of another follows, and stops at a row whose set came before another (apart()).
  DelimitedReader(int fd, char delimiter, ReadContext& context,
                  const std::unordered_map<std::string, SetPlan>* plan,
                  std::unordered_map<std::string, SetPlan>* survey);

  // Reads the header; false when the file cannot be read on.
  bool read_header() {
    const bool ok = read_header_row();
    if (!ok && parser_.failed()) context_.unreadable(std::strerror(parser_.error_number()));
    return ok;
  }
  void read_rows();
  bool has_set_column() const { return set_index_ >= 0; }
  // Whether a reading without a plan met a set that comes back after another.
  bool apart() const { return apart_; }

 private:
  // A data set from its first row to its last.
  struct Gathering {
    DataSet data_set;
    bool bad = false;
    std::int64_t units = 0;
    std::int64_t rows = 0;  // rows read without an error
    // per covariate, the index of each distinct text in values
    std::vector<std::unordered_map<std::string, std::int32_t>> value_index;
  };

  bool read_header_row();
  void read_row(const Field& field);
  void take_row();
  // Takes the row at the start of the parser's unparsed bytes when it ends with a line feed among them,
  // holds no quote and no carriage return, its x, n and count are plain digits within range, it has a
  // value in every column read and its values pass every check (its set name and covariates no longer
  // than a field may be, no covariate empty or NA, no value beyond the header's columns): the rows of a
  // spreadsheet's export, read in one scan without copying a field. false leaves the row to the full
  // reading, which finds the same values or says what is wrong.
  bool take_plain_row(std::string_view bytes);
  // The gathering for a row with set_text in the set column (anything without a set column).
  Gathering& row_gathering(std::string_view set_text);
  // The same without a plan: a new set delivers the one before.
  Gathering& together_gathering(std::string_view set_text);
  // Keeps a row whose values are read (ok: without an error), its covariates in covariate_texts_.
  void keep_row(Gathering& g, bool ok, std::int64_t x, std::int64_t n, std::int64_t count, std::int64_t line);
  void survey_row(std::string_view set_text);
  bool number(const ColumnSpec& column, const Cell& cell, std::int64_t& value);
  Gathering& gathering(std::string_view title, std::int64_t order);
  // Delivers, in order, every set whose last row has been read and whose predecessors are delivered.
  void deliver_ready();
  void deliver(Gathering& gathering);
  void drop_data(Gathering& gathering);
  // Keeps no rows from now on, and drops those of the sets open (ReadOptions::kept_rows_limit).
  void stop_keeping_rows();

  DelimitedParser parser_;
  char delimiter_;
  ReadContext& context_;
  const std::unordered_map<std::string, SetPlan>* plan_;
  std::unordered_map<std::string, SetPlan>* survey_;
  ColumnSpec x_column_;
  ColumnSpec n_column_;
  ColumnSpec count_column_;
  std::string set_name_;
  // the data set's title where the file has no set column, made at its first row, not at every row
  std::string file_title_;
  std::int64_t header_line_ = 0;
  std::int64_t header_fields_ = 0;
  std::int64_t x_index_ = -1;
  std::int64_t n_index_ = -1;
  std::int64_t count_index_ = -1;
  std::int64_t set_index_ = -1;
  std::vector<std::int64_t> covariate_index_;

  // the row being read
  Cell x_;
  Cell n_;
  Cell count_;
  Cell set_;
  Cell extra_;
  std::vector<Cell> covariates_;
  std::vector<std::string_view> covariate_texts_;
  std::string title_;  // the set name looked up last
  const SetPlan* last_plan_ = nullptr;  // what the plan holds for title_
  SetPlan* last_survey_ = nullptr;       // what the survey holds for title_
  // the bytes that end a plain field: the delimiter, a line feed, or a quote or carriage return (which
  // leave the row to the full reading)
  std::array<bool, 256> plain_stop_{};
  SetPlan unplanned_;  // for a set the plan lacks (a file changed since the survey)
  std::int64_t last_index_ = 0;  // the last field a row must have
  std::int64_t fields_ = 0;
  bool any_value_ = false;
  std::int64_t rows_ = 0;

  // the data sets being gathered, by their order, and the next one to deliver
  std::map<std::int64_t, Gathering> open_;
  Gathering* last_gathering_ = nullptr;  // the one of the row before, of order last_order_
  std::int64_t last_order_ = -1;
  std::vector<std::int64_t> last_rows_;  // by order
  std::int64_t next_delivery_ = 0;
  // without a plan: the order of each set met, by title
  std::unordered_map<std::string, std::int64_t> met_;
  bool apart_ = false;
  // whether rows are kept (ReadOptions::keep_rows, until kept_rows_limit is passed), and how many so far
  bool keep_rows_ = true;
  std::int64_t kept_rows_ = 0;
  std::size_t rows_before_ = 0;  // the rows of the data set delivered last
};

DelimitedReader::DelimitedReader(int fd, char delimiter, ReadContext& context,
                                 const std::unordered_map<std::string, SetPlan>* plan,
                                 std::unordered_map<std::string, SetPlan>* survey)
    : parser_(fd, delimiter, context), delimiter_(delimiter), context_(context), plan_(plan), survey_(survey) {
  const ReadOptions& options = context.options();
  x_column_ = {options.x_column, "a whole number from 0 to " + options.n_column};
  n_column_ = {options.n_column, "a unit size, a whole number from 1 to 2147483647"};
  count_column_ = {options.count_column, "a number of units, a whole number from 1 to 2147483647"};
  set_name_ = options.set_column;
  keep_rows_ = options.keep_rows;
  covariate_index_.assign(options.covariates.size(), -1);
  covariates_.resize(options.covariates.size());
  covariate_texts_.resize(options.covariates.size());
  for (const char c : {delimiter, '\n', '"', '\r'}) plain_stop_[static_cast<unsigned char>(c)] = true;
  if (plan_ != nullptr) {
    last_rows_.assign(plan_->size(), 0);
    for (const auto& [title, entry] : *plan_) last_rows_[static_cast<std::size_t>(entry.order)] = entry.last_row;
  }
}

bool DelimitedReader::read_header_row() {
  const ReadOptions& options = context_.options();
  std::vector<std::string> shown_names;
  std::int64_t* const indexes[] = {&x_index_, &n_index_, &count_index_, &set_index_};
  const std::string* const names[] = {&options.x_column, &options.n_column, &options.count_column,
                                      &options.set_column};
  const std::string each = "each of " + options.x_column + ", " + options.n_column + ", " + options.count_column +
                           " and " + options.set_column + " at most once";
  constexpr std::size_t names_shown = 10;
  bool any_name = false;
  const auto on_field = [&](const Field& field) {
    const std::string_view name = trim(field.text);
    if (!name.empty()) any_name = true;
    if (shown_names.size() < names_shown) shown_names.push_back(quoted(name));
    for (std::size_t k = 0; k < 4; ++k) {
      if (field.truncated || !equals_ignoring_case(name, *names[k])) continue;
      if (*indexes[k] >= 0) {
        context_.error(field.place, "column " + quoted(name) + " repeats column " + *names[k], each);
      } else {
        *indexes[k] = field.index;
      }
    }
    for (std::size_t k = 0; k < options.covariates.size(); ++k) {
      if (field.truncated || !equals_ignoring_case(name, options.covariates[k])) continue;
      if (covariate_index_[k] >= 0) {
        context_.error(field.place, "column " + quoted(name) + " repeats column " + options.covariates[k],
                       "each column that a model uses named once");
      } else {
        covariate_index_[k] = field.index;
      }
    }
    header_fields_ = field.index + 1;
  };
  while (true) {
    shown_names.clear();
    any_name = false;
    for (std::int64_t* index : indexes) *index = -1;
    for (std::int64_t& index : covariate_index_) index = -1;
    if (!parser_.next_row(on_field)) {
      context_.error({}, "the file holds no header row",
                     "a header row naming columns " + options.x_column + " and " + options.n_column +
                         ", then the data rows");
      return false;
    }
    if (any_name || parser_.row_fault()) break;
  }
  header_line_ = parser_.row_line();
  std::string found;
  for (const std::string& name : shown_names) found += (found.empty() ? "" : ", ") + name;
  if (header_fields_ > static_cast<std::int64_t>(names_shown)) found += ", ...";
  bool ok = true;
  const std::pair<std::int64_t, const std::string*> required[] = {{x_index_, &options.x_column},
                                                                  {n_index_, &options.n_column}};
  for (const auto& [index, name] : required) {
    if (index >= 0) continue;
    ok = false;
    std::string expected = "columns named " + options.x_column + " and " + options.n_column +
                           " in any case; the header row names " + found;
    if (options.format == InputFormat::automatic) expected += "; for a fixed-column file, --format fixed";
    context_.error({header_line_, 0}, "no column named " + *name + " in the header row", expected);
  }
  for (std::size_t k = 0; k < options.covariates.size(); ++k) {
    if (covariate_index_[k] >= 0) continue;
    ok = false;
    context_.error({header_line_, 0}, "no column named " + options.covariates[k] + " in the header row",
                   "a column for each name a model uses; the header row names " + found);
  }
  return ok && !parser_.row_fault();
}

void DelimitedReader::read_row(const Field& field) {
  const bool has_value = field.quoted || !trim(field.text).empty();
  any_value_ = any_value_ || has_value;
  fields_ = field.index + 1;
  for (std::size_t k = 0; k < covariate_index_.size(); ++k)
    if (field.index == covariate_index_[k]) covariates_[k].take(field, context_.options().covariates[k]);
  if (field.index == x_index_) x_.take(field, x_column_.name);
  else if (field.index == n_index_) n_.take(field, n_column_.name);
  else if (field.index == count_index_) count_.take(field, count_column_.name);
  else if (field.index == set_index_) set_.take(field, set_name_);
  else if (field.index >= header_fields_ && has_value && !extra_.present) extra_.take(field, {});
}

bool DelimitedReader::number(const ColumnSpec& column, const Cell& cell, std::int64_t& value) {
  const NumberFault fault = parse_whole_number(cell.text, cell.truncated, value);
  if (fault == NumberFault::none) return true;
  const std::string shown = column.name + " " + quoted(trim(cell.text));
  switch (fault) {
    case NumberFault::none: return true;
    case NumberFault::empty: context_.error(cell.place, column.name + " is empty", column.expected); break;
    case NumberFault::not_an_integer: context_.error(cell.place, shown + " is not an integer", column.expected); break;
    case NumberFault::negative: context_.error(cell.place, shown + " is negative", column.expected); break;
    case NumberFault::beyond_range:
      context_.error(cell.place, shown + " is beyond the integer range", column.expected);
      break;
  }
  return false;
}

DelimitedReader::Gathering& DelimitedReader::gathering(std::string_view title, std::int64_t order) {
  // rows of one set stand together in most files
  if (last_gathering_ != nullptr && last_order_ == order) return *last_gathering_;
  const auto [at, added] = open_.try_emplace(order);
  last_gathering_ = &at->second;
  last_order_ = order;
  Gathering& g = at->second;
  if (added) {
    DataSet& d = g.data_set;
    d.file = context_.display_name();
    d.set_number = order + 1;
    d.title = std::string(title);
    d.layout = count_index_ >= 0 ? "counts" : "units";
    d.min_expected = context_.options().min_expected;
    d.covariates.resize(context_.options().covariates.size());
    for (std::size_t k = 0; k < d.covariates.size(); ++k) d.covariates[k].name = context_.options().covariates[k];
    g.value_index.resize(d.covariates.size());
    const std::vector<std::int64_t>& known = context_.options().set_rows;
    if (order < static_cast<std::int64_t>(known.size()) && keep_rows_) {
      const auto rows = static_cast<std::size_t>(known[static_cast<std::size_t>(order)]);
      d.rows.reserve(rows);
      if (context_.options().unit_lines || !d.covariates.empty()) d.lines.reserve(rows);
      for (CovariateColumn& column : d.covariates) column.row_values.reserve(rows);
    } else if (keep_rows_ && open_.size() == 1) {
      // Most files' data sets are of about one size: room for as many rows as the one before had, when
      // no other set is open (where the sets' rows interleave, each grows as its rows come).
      d.rows.reserve(rows_before_);
    }
  }
  return g;
}

void DelimitedReader::stop_keeping_rows() {
  keep_rows_ = false;
  for (auto& [order, g] : open_) {
    DataSet& d = g.data_set;
    d.rows = {};
    d.lines = {};
    for (CovariateColumn& column : d.covariates) column = {column.name, {}, {}};
  }
  if (context_.options().on_rows_dropped) context_.options().on_rows_dropped();
}

void DelimitedReader::drop_data(Gathering& g) {
  g.bad = true;
  DataSet& d = g.data_set;
  d.rows = {};
  d.lines = {};
  for (CovariateColumn& column : d.covariates) column = {column.name, {}, {}};
  g.value_index = {};
}

void DelimitedReader::deliver(Gathering& g) {
  if (g.bad || context_.has_errors()) return;
  UnitRowList& rows = g.data_set.rows;
  rows_before_ = rows.size();
  // a data set smaller than the one before gives back the room it did not use
  if (rows.capacity() - rows.size() > rows.size() / 4 + 16) rows.shrink_to_fit();
  context_.note_rows(g.data_set.set_number, g.rows);
  context_.deliver(std::move(g.data_set));
}

void DelimitedReader::deliver_ready() {
  while (next_delivery_ < static_cast<std::int64_t>(last_rows_.size()) &&
         last_rows_[static_cast<std::size_t>(next_delivery_)] <= rows_) {
    const auto at = open_.find(next_delivery_);
    if (at != open_.end()) {
      deliver(at->second);
      if (last_gathering_ == &at->second) last_gathering_ = nullptr;
      open_.erase(at);
    }
    ++next_delivery_;
  }
}

void DelimitedReader::survey_row(std::string_view set_text) {
  if (set_index_ < 0) return;
  // most rows have the set of the row before
  if (last_survey_ == nullptr || set_text != title_) {
    title_.assign(set_text);
    auto at = survey_->find(title_);
    if (at == survey_->end())
      at = survey_->try_emplace(title_, SetPlan{static_cast<std::int64_t>(survey_->size()), 0}).first;
    last_survey_ = &at->second;
  }
  last_survey_->last_row = rows_;
}

DelimitedReader::Gathering& DelimitedReader::row_gathering(std::string_view set_text) {
  if (set_index_ < 0) {
    if (file_title_.empty()) file_title_ = base_title(context_.display_name());
    if (open_.empty()) last_rows_.assign(1, std::numeric_limits<std::int64_t>::max());
    return gathering(file_title_, 0);
  }
  if (plan_ == nullptr) return together_gathering(set_text);
  if (last_plan_ == nullptr || set_text != title_) {
    title_.assign(set_text);
    const auto at = plan_->find(title_);
    // the survey saw every row the second pass sees
    last_plan_ = at != plan_->end() ? &at->second : &unplanned_;
  }
  return gathering(title_, last_plan_->order);
}

DelimitedReader::Gathering& DelimitedReader::together_gathering(std::string_view set_text) {
  if (last_gathering_ != nullptr && set_text == title_) return *last_gathering_;
  title_.assign(set_text);
  const auto [at, added] = met_.try_emplace(title_, static_cast<std::int64_t>(met_.size()));
  apart_ = apart_ || !added;
  // the set of the rows before is complete, as far as the guess goes
  for (auto& [order, g] : open_) deliver(g);
  open_.clear();
  last_gathering_ = nullptr;
  return gathering(title_, at->second);
}

namespace {

// A count of at most ten plain digits (no sign, blank or fraction) that fits 32 bits.
bool plain_number(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= int32_max;
}

}  // namespace

bool DelimitedReader::take_plain_row(std::string_view bytes) {
  std::int64_t x = 0;
  std::int64_t n = 0;
  std::int64_t count = 1;
  std::string_view set_text;
  std::int64_t index = 0;
  std::size_t start = 0;
  std::size_t stop = 0;
  while (true) {
    // the field up to the next delimiter or line feed
    while (stop < bytes.size() && !plain_stop_[static_cast<unsigned char>(bytes[stop])]) ++stop;
    if (stop == bytes.size() || bytes[stop] == '"' || bytes[stop] == '\r') return false;
    const std::string_view field = bytes.substr(start, stop - start);
    for (std::size_t k = 0; k < covariate_index_.size(); ++k) {
      if (index != covariate_index_[k]) continue;
      const std::string_view text = trim(field);
      if (field.size() > field_capacity || text.empty() || text == "NA") return false;
      covariate_texts_[k] = text;
    }
    if (index == x_index_) {
      if (!plain_number(field, x)) return false;
    } else if (index == n_index_) {
      if (!plain_number(field, n)) return false;
    } else if (index == count_index_) {
      if (!plain_number(field, count)) return false;
    } else if (index == set_index_) {
      if (field.size() > field_capacity) return false;
      set_text = trim(field);
    } else if (index >= header_fields_ && !trim(field).empty()) {
      return false;
    }
    if (bytes[stop] == '\n') break;
    ++index;
    start = ++stop;
  }
  if (stop == 0 || index < last_index_ || n == 0 || x > n || (count_index_ >= 0 && count == 0)) return false;
  parser_.take_plain_row(stop);
  ++rows_;
  if (survey_ != nullptr) {
    survey_row(set_text);
    return true;
  }
  keep_row(row_gathering(set_text), true, x, n, count, parser_.row_line());
  return true;
}

void DelimitedReader::take_row() {
  const std::int64_t line = parser_.row_line();
  bool ok = true;
  if (extra_.present) {
    context_.error(extra_.place, "value " + quoted(trim(extra_.text)) + " beyond the header row's " +
                                     std::to_string(header_fields_) + (header_fields_ == 1 ? " column" : " columns"),
                   "a value for each column of the header row and no more");
    ok = false;
  }

  if (set_index_ >= 0 && set_.truncated) {
    context_.error(set_.place, set_name_ + " value of more than " + std::to_string(field_capacity) + " bytes",
                   "a set name of at most " + std::to_string(field_capacity) + " bytes");
    ok = false;
  }
  Gathering& g = row_gathering(trim(set_.text));

  std::int64_t x = 0;
  std::int64_t n = 0;
  std::int64_t count = 1;
  const auto read = [&](const ColumnSpec& column, const Cell& cell, std::int64_t index, std::int64_t& value) {
    if (!cell.present) {
      context_.error({line, 0},
                     "no value for column " + column.name + ": the row has " + std::to_string(fields_) +
                         (fields_ == 1 ? " field" : " fields"),
                     "a value in field " + std::to_string(index + 1) + " as the header row places column " +
                         column.name);
      return false;
    }
    return number(column, cell, value);
  };
  if (parser_.row_fault()) {
    // a value cut by a quoting fault would only give errors that follow from that one
    drop_data(g);
    return;
  }
  const bool x_read = read(x_column_, x_, x_index_, x);
  const bool n_read = read(n_column_, n_, n_index_, n);
  ok = x_read && n_read && ok;
  if (n_read && n == 0) {
    context_.error(n_.place, n_column_.name + " " + quoted(trim(n_.text)) + " is 0", n_column_.expected);
    ok = false;
  }
  if (x_read && n_read && n > 0 && x > n) {
    context_.error(x_.place,
                   x_column_.name + " " + quoted(trim(x_.text)) + " is above " + n_column_.name + " " +
                       quoted(trim(n_.text)),
                   x_column_.expected);
    ok = false;
  }
  if (count_index_ >= 0) {
    const bool count_read = read(count_column_, count_, count_index_, count);
    if (count_read && count < 1) {
      context_.error(count_.place, count_column_.name + " " + quoted(trim(count_.text)) + " is below 1",
                     count_column_.expected);
      ok = false;
    }
    ok = count_read && ok;
  }
  const std::vector<std::string>& covariate_names = context_.options().covariates;
  for (std::size_t k = 0; k < covariates_.size(); ++k) {
    const Cell& cell = covariates_[k];
    const std::string_view text = trim(cell.text);
    const std::string expected = "a value in every row, as " + covariate_names[k] + " is a column a model uses";
    if (!cell.present) {
      context_.error({line, 0},
                     "no value for column " + covariate_names[k] + ": the row has " + std::to_string(fields_) +
                         (fields_ == 1 ? " field" : " fields"),
                     expected);
      ok = false;
    } else if (text.empty() || text == "NA") {
      context_.error(cell.place, covariate_names[k] + (text.empty() ? " is empty" : " is NA"), expected);
      ok = false;
    } else if (cell.truncated) {
      context_.error(cell.place, covariate_names[k] + " value of more than " + std::to_string(field_capacity) + " bytes",
                     "a value of at most " + std::to_string(field_capacity) + " bytes");
      ok = false;
    }
    covariate_texts_[k] = text;
  }
  keep_row(g, ok, x, n, count, line);
}

void DelimitedReader::keep_row(Gathering& g, bool ok, std::int64_t x, std::int64_t n, std::int64_t count,
                               std::int64_t line) {
  if (ok && !g.bad) {
    const std::int64_t limit = std::min(int32_max, context_.options().unit_limit);
    // as a difference, so that no limit and no count can overflow the sum
    if (count > limit - g.units) {
      context_.error({line, 0},
                     "data set " + quoted_title(g.data_set.title) + " reaches more than " +
                         std::to_string(limit) + " units at this row",
                     "at most " + std::to_string(limit) + " units in one data set");
      ok = false;
    }
    g.units += count;
  }
  // a file with an error is analysed not at all: its units need not be kept
  if (!ok || g.bad || context_.has_errors()) {
    drop_data(g);
    return;
  }
  ++g.rows;
  if (!keep_rows_) return;
  if (++kept_rows_ > context_.options().kept_rows_limit) {
    stop_keeping_rows();
    return;
  }
  DataSet& d = g.data_set;
  d.rows.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(n), count});
  if (context_.options().unit_lines || !covariates_.empty()) d.lines.push_back(line);
  for (std::size_t k = 0; k < covariates_.size(); ++k) {
    CovariateColumn& column = d.covariates[k];
    const auto [at, added] = g.value_index[k].try_emplace(std::string(covariate_texts_[k]),
                                                          static_cast<std::int32_t>(column.values.size()));
    if (added) column.values.push_back(at->first);
    column.row_values.push_back(at->second);
  }
}

void DelimitedReader::read_rows() {
  const auto on_field = [this](const Field& field) { read_row(field); };
  last_index_ = std::max({x_index_, n_index_, count_index_, set_index_});
  for (const std::int64_t index : covariate_index_) last_index_ = std::max(last_index_, index);
  // two roles given one column (--count x) are the full reading's to report
  const std::int64_t roles[] = {x_index_, n_index_, count_index_, set_index_};
  bool plain_rows = true;
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a + 1; b < 4; ++b) plain_rows = plain_rows && (roles[a] < 0 || roles[a] != roles[b]);
  while (true) {
    if (apart_) return;
    if (plain_rows && take_plain_row(parser_.unparsed())) {
      if (survey_ == nullptr) deliver_ready();
      continue;
    }
    x_.present = n_.present = count_.present = set_.present = extra_.present = false;
    for (Cell& cell : covariates_) cell.present = false;
    set_.text.clear();
    fields_ = 0;
    any_value_ = false;
    if (!parser_.next_row(on_field)) break;
    // a row of nothing but separators, as spreadsheets export the formatted rows after the data
    if (!any_value_ && !parser_.row_fault()) continue;
    ++rows_;
    if (survey_ != nullptr) {
      survey_row(trim(set_.text));
      continue;
    }
    take_row();
    deliver_ready();
  }
  if (survey_ != nullptr) return;
  if (parser_.failed()) {
    context_.unreadable(std::strerror(parser_.error_number()));
    return;
  }
  const bool no_rows = rows_ == 0;
  rows_ = std::numeric_limits<std::int64_t>::max();
  deliver_ready();
  if (plan_ == nullptr) {
    for (auto& [order, g] : open_) deliver(g);
    open_.clear();
  }
  if (no_rows) {
    context_.error({header_line_, 0}, "no data rows after the header row",
                   "a row for each unit, or for each x and n with a count");
  }
}

}  // namespace

namespace {

bool same_file(const SetSurvey& survey, const struct stat& status) {
  return survey.device == status.st_dev && survey.inode == status.st_ino && survey.size == status.st_size &&
         survey.changed.tv_sec == status.st_mtim.tv_sec && survey.changed.tv_nsec == status.st_mtim.tv_nsec;
}

}  // namespace

void read_delimited_data_sets(int fd, char delimiter, ReadContext& context) {
  struct stat status {};
  const bool known = ::fstat(fd, &status) == 0;
  std::shared_ptr<const SetSurvey> survey = context.options().survey;
  if (survey == nullptr && context.options().on_sets_apart) {
    {
      DelimitedReader reader(fd, delimiter, context, nullptr, nullptr);
      if (!reader.read_header()) return;
      reader.read_rows();
      if (!reader.apart()) return;
    }
    // the guess was wrong: everything is read again, after a survey
    context.restart();
    context.options().on_sets_apart();
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      context.unreadable(std::strerror(errno));
      return;
    }
  }
  if (survey == nullptr || !known || !same_file(*survey, status)) {
    auto made = std::make_shared<SetSurvey>();
    if (known) {
      made->device = status.st_dev;
      made->inode = status.st_ino;
      made->size = status.st_size;
      made->changed = status.st_mtim;
    }
    {
      // the survey reports nothing: the second pass finds the same faults and reports them
      ReadSummary scratch_summary;
      const std::function<void(DataSet&&)> no_sink = [](DataSet&&) {};
      ReadContext scratch(context.display_name(), context.options(), no_sink, scratch_summary);
      DelimitedReader surveyor(fd, delimiter, scratch, nullptr, &made->sets);
      if (surveyor.read_header() && surveyor.has_set_column()) surveyor.read_rows();
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      context.unreadable(std::strerror(errno));
      return;
    }
    survey = std::move(made);
  }
  context.keep_survey(survey);
  DelimitedReader reader(fd, delimiter, context, &survey->sets, nullptr);
  if (!reader.read_header()) return;
  reader.read_rows();
}

}  // namespace quillmere::fittool
