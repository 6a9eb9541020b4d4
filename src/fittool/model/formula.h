#pragma once
// The right-hand side of a model formula as R writes one: terms joined by +, a:b an interaction, a*b
// the two and their interaction, factor(a) a numeric column taken as a factor, log(a) its logarithm,
// 1 the intercept alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::fittool {

// One column as a term uses it.
struct Variable {
  enum class Transform : std::uint8_t { none, factor, log };
  std::string column;
  Transform transform = Transform::none;

  // As R labels it: "hb", "factor(grp)", "log(hb)".
  std::string label() const;
  bool operator==(const Variable&) const = default;
};

// A main effect (one variable) or an interaction (several, in the order written).
struct Term {
  std::vector<Variable> variables;

  std::string label() const;  // "seed:extract"
  // Whether every variable of this term is one of other's (a term contains itself).
  bool within(const Term& other) const;
};

// The terms of one side of the model, with the intercept. Terms are in R's order: by the number of
// their variables, then as first written; a term written twice is kept once.
struct Formula {
  std::string text;  // as given
  std::vector<Term> terms;

  bool intercept_only() const { return terms.empty(); }
  // The columns the terms use, each once, in the order first used.
  std::vector<std::string> columns() const;
};

// Parses TERMS ("hb + factor(grp)", "seed*extract", "1"); on a fault, nullopt and error says what
// is wrong, naming the place in the text.
std::optional<Formula> parse_formula(std::string_view text, std::string& error);

}  // namespace quillmere::fittool
