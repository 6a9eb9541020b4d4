/*
 * Turns the text of a model formula into a list of distinct terms, and writes variables and terms
 * back as labels. parse_formula runs a recursive-descent parser that moves one position through
 * the text and expands each product into its terms as it reads. The terms of all products are then
 * merged, duplicates dropped, and sorted by their number of variables. The first fault ends the
 * parse, and its message gives the position reached.
 */
#include "fittool/model/formula.h"

#include <algorithm>
#include <cctype>

namespace quillmere::fittool {

namespace {

bool name_character(char c) {
  // The cast keeps isalnum defined for negative chars; bytes from 0x80 up count as name
  // characters, so UTF-8 column names need no backquotes.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

class FormulaParser {
 public:
  // Only a view is kept, so the text must outlive the parser.
  explicit FormulaParser(std::string_view text) : text_(text) {}

  // sum := product ('+' product)*; product := factor (('*' | ':') factor)*
  bool parse(std::vector<std::vector<Term>>& sums, bool& intercept_written, std::string& error) {
    do {
      std::vector<Term> product;
      if (!parse_product(product, intercept_written, error)) return false;
      sums.push_back(std::move(product));
    } while (take('+'));
    skip_blanks();
    // Whatever no product could take ends up here, such as the second name in "a b".
    if (at_ < text_.size()) return fail("unexpected " + std::string(1, text_[at_]), error);
    return true;
  }

 private:
  bool parse_product(std::vector<Term>& terms, bool& intercept_written, std::string& error) {
    skip_blanks();
    // A 1 counts as the intercept only when no name character follows, so "1a" goes on to
    // parse_variable and fails there. The product stays empty and adds no term.
    if (at_ < text_.size() && text_[at_] == '1' &&
        (at_ + 1 == text_.size() || !name_character(text_[at_ + 1]))) {
      ++at_;
      intercept_written = true;
      return true;
    }
    Variable first;
    if (!parse_variable(first, error)) return false;
    // the terms so far: a*b*c gives every non-empty subset, a:b:c the one interaction
    terms = {Term{{first}}};
    while (true) {
      skip_blanks();
      const bool star = at_ < text_.size() && text_[at_] == '*';
      const bool colon = at_ < text_.size() && text_[at_] == ':';
      if (!star && !colon) break;
      ++at_;
      Variable next;
      if (!parse_variable(next, error)) return false;
      std::vector<Term> combined;
      // With a*b, {a} becomes {a, b, a:b}; a further *c appends c and then c joined to each of
      // those three, seven terms in all. A colon keeps only the joined terms.
      if (star) {
        combined = terms;
        combined.push_back(Term{{next}});
      }
      for (const Term& term : terms) {
        Term with = term;
        // A variable already in the term is not added again, so a:a stays a. The repeats that a*a
        // leaves are dropped in parse_formula.
        if (std::find(with.variables.begin(), with.variables.end(), next) == with.variables.end())
          with.variables.push_back(next);
        combined.push_back(std::move(with));
      }
      terms = std::move(combined);
    }
    return true;
  }

  bool parse_variable(Variable& variable, std::string& error) {
    skip_blanks();
    std::string name;
    if (!parse_name(name)) return fail("a column name expected", error);
    skip_blanks();
    // Only a following parenthesis makes a name a function, so a column called log can be used
    // plainly.
    if (at_ < text_.size() && text_[at_] == '(') {
      if (name == "factor") variable.transform = Variable::Transform::factor;
      else if (name == "log") variable.transform = Variable::Transform::log;
      else return fail("unknown function " + name + " (factor and log are known)", error);
      ++at_;
      skip_blanks();
      if (!parse_name(variable.column)) return fail("a column name expected", error);
      if (!take(')')) return fail("a closing parenthesis expected", error);
      return true;
    }
    variable.column = std::move(name);
    return true;
  }

  bool parse_name(std::string& name) {
    if (at_ < text_.size() && text_[at_] == '`') {
      const std::size_t end = text_.find('`', at_ + 1);
      // An unclosed or empty backquoted name fails with the position still on the opening
      // backquote, where the message then points.
      if (end == std::string_view::npos || end == at_ + 1) return false;
      name = std::string(text_.substr(at_ + 1, end - at_ - 1));
      at_ = end + 1;
      return true;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && name_character(text_[at_])) ++at_;
    // A name may not begin with a digit; the position goes back to its start for the message.
    if (at_ == start || std::isdigit(static_cast<unsigned char>(text_[start])) != 0) {
      at_ = start;
      return false;
    }
    name = std::string(text_.substr(start, at_ - start));
    return true;
  }

  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void skip_blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool fail(const std::string& what, std::string& error) const {
    // The position is counted in bytes from 1. Returning false lets callers report and leave in
    // one statement.
    error = what + " at character " + std::to_string(at_ + 1) + " of \"" + std::string(text_) + "\"";
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Containment both ways makes the order of variables irrelevant: a:b equals b:a, while a and
// factor(a) differ by their transform.
bool same_term(const Term& a, const Term& b) { return a.within(b) && b.within(a); }

}  // namespace

std::string Variable::label() const {
  switch (transform) {
    case Transform::factor: return "factor(" + column + ")";
    case Transform::log: return "log(" + column + ")";
    case Transform::none: break;
  }
  return column;
}

std::string Term::label() const {
  std::string text;
  for (const Variable& v : variables) text += (text.empty() ? "" : ":") + v.label();
  return text;
}

bool Term::within(const Term& other) const {
  return std::all_of(variables.begin(), variables.end(), [&](const Variable& v) {
    return std::find(other.variables.begin(), other.variables.end(), v) != other.variables.end();
  });
}

std::vector<std::string> Formula::columns() const {
  std::vector<std::string> names;
  for (const Term& term : terms)
    for (const Variable& v : term.variables)
      if (std::find(names.begin(), names.end(), v.column) == names.end()) names.push_back(v.column);
  return names;
}

std::optional<Formula> parse_formula(std::string_view text, std::string& error) {
  FormulaParser parser(text);
  std::vector<std::vector<Term>> sums;
  bool intercept_written = false;
  if (!parser.parse(sums, intercept_written, error)) return std::nullopt;
  Formula formula;
  formula.text = std::string(text);
  for (const std::vector<Term>& product : sums)
    for (const Term& term : product)
      if (std::none_of(formula.terms.begin(), formula.terms.end(), [&](const Term& t) { return same_term(t, term); }))
        formula.terms.push_back(term);
  // Stability keeps terms of equal size in the order written: "b + a:c + a" gives b, a, a:c.
  std::stable_sort(formula.terms.begin(), formula.terms.end(),
                   [](const Term& a, const Term& b) { return a.variables.size() < b.variables.size(); });
  return formula;
}

}  // namespace quillmere::fittool
