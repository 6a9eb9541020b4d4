/*
 * Turns the rows of five tables into named cells: each table is a constant array whose entries
 * pair a column name with a captureless lambda that reads one value from a row and tags it with
 * its kind. A writer gets the array as a span from one of the functions at the end, picks the
 * columns to write by their flags and calls value on each row. Position in the array is position
 * in the output. A text cell is only a view, so the row and whatever it refers to must outlive the
 * cell, and a lambda must not return text built in a local string.
 */
#include "fittool/write/columns.h"

#include <array>
#include <vector>

namespace quillmere::fittool {

namespace {

using namespace column_values;

// The element at i, or nullptr when the vector ends before it, so a caller can tell a missing
// value from a stored zero. With three values, i = 2 gives the last one and i = 3 gives nullptr.
// The pointer leads into the vector itself and is good only while that is unchanged; the callers
// here read it at once.
template <typename T>
const T* entry(const std::vector<T>& values, std::size_t i) {
  // The strict comparison also covers an empty vector, for which every i gives nullptr.
  return i < values.size() ? &values[i] : nullptr;
}

using R = const DataSetResult&;
using ResultColumn = Column<DataSetResult>;
// Names the third member of Column, bootstrap, where a bare true in the lists would say nothing. A
// column without it takes the default false and is written in every run; with it, written() drops
// the column unless the bootstrap was run, from the header and the rows alike.
constexpr bool bootstrap_only = true;

// The order is the data dictionary's; a released name stays.
constexpr std::array results{
    ResultColumn{"file", [](R r) { return text(r.file); }},
    ResultColumn{"set", [](R r) { return integer(r.set_number); }},
    ResultColumn{"title", [](R r) { return text(r.title); }},
    ResultColumn{"layout", [](R r) { return text(r.layout); }},
    ResultColumn{"units", [](R r) { return integer(r.units); }},
    ResultColumn{"observations", [](R r) { return integer(r.observations); }},
    ResultColumn{"affected", [](R r) { return integer(r.affected); }},
    ResultColumn{"n_min", [](R r) { return integer(r.n_min); }},
    ResultColumn{"n_max", [](R r) { return integer(r.n_max); }},
    ResultColumn{"n_mean", [](R r) { return real(r.n_mean); }},
    ResultColumn{"p_moment", [](R r) { return real(r.p_moment); }},
    ResultColumn{"theta_moment", [](R r) { return real(r.theta_moment); }},
    ResultColumn{"p_ml", [](R r) { return real(r.p_ml); }},
    ResultColumn{"theta_ml", [](R r) { return real(r.theta_ml); }},
    ResultColumn{"rho_ml", [](R r) { return real(r.rho_ml); }},
    ResultColumn{"se_p", [](R r) { return real(r.se_p); }},
    ResultColumn{"se_theta", [](R r) { return real(r.se_theta); }},
    ResultColumn{"cov_p_theta", [](R r) { return real(r.cov_p_theta); }},
    ResultColumn{"ci_level", [](R r) { return real(r.ci_level); }},
    ResultColumn{"p_ci_low", [](R r) { return real(r.p_ci_low); }},
    ResultColumn{"p_ci_high", [](R r) { return real(r.p_ci_high); }},
    ResultColumn{"theta_ci_low", [](R r) { return real(r.theta_ci_low); }},
    ResultColumn{"theta_ci_high", [](R r) { return real(r.theta_ci_high); }},
    ResultColumn{"loglik_bb", [](R r) { return real(r.loglik_bb); }},
    ResultColumn{"p_binomial", [](R r) { return real(r.p_binomial); }},
    ResultColumn{"loglik_binomial", [](R r) { return real(r.loglik_binomial); }},
    ResultColumn{"aic_bb", [](R r) { return real(r.aic_bb); }},
    ResultColumn{"aic_binomial", [](R r) { return real(r.aic_binomial); }},
    ResultColumn{"lr_statistic", [](R r) { return real(r.lr_statistic); }},
    ResultColumn{"lr_p_value", [](R r) { return real(r.lr_p_value); }},
    ResultColumn{"homogeneity_chisq", [](R r) { return real(r.homogeneity_chisq); }},
    ResultColumn{"homogeneity_df", [](R r) { return integer(r.homogeneity_df); }},
    ResultColumn{"homogeneity_p_value", [](R r) { return real(r.homogeneity_p_value); }},
    ResultColumn{"dispersion_index", [](R r) { return real(r.dispersion_index); }},
    ResultColumn{"calpha_z", [](R r) { return real(r.calpha_z); }},
    ResultColumn{"calpha_p_value", [](R r) { return real(r.calpha_p_value); }},
    ResultColumn{"var_observed", [](R r) { return real(r.var_observed); }},
    ResultColumn{"var_binomial", [](R r) { return real(r.var_binomial); }},
    ResultColumn{"gof_bb_chisq", [](R r) { return real(r.gof_bb.statistic); }},
    ResultColumn{"gof_bb_df", [](R r) { return integer(r.gof_bb.df); }},
    ResultColumn{"gof_bb_pooled_classes", [](R r) { return integer(r.gof_bb.pooled_classes); }},
    ResultColumn{"gof_bb_p_value", [](R r) { return real(r.gof_bb.p_value); }},
    ResultColumn{"gof_binomial_chisq", [](R r) { return real(r.gof_binomial.statistic); }},
    ResultColumn{"gof_binomial_df", [](R r) { return integer(r.gof_binomial.df); }},
    ResultColumn{"gof_binomial_pooled_classes", [](R r) { return integer(r.gof_binomial.pooled_classes); }},
    ResultColumn{"gof_binomial_p_value", [](R r) { return real(r.gof_binomial.p_value); }},
    ResultColumn{"iterations", [](R r) { return integer(r.iterations); }},
    ResultColumn{"status", [](R r) { return text(status_word(r.status)); }},
    ResultColumn{"message", [](R r) { return text(r.message); }},
    ResultColumn{"bootstrap_replicates", [](R r) { return integer(r.bootstrap_replicates); }, bootstrap_only},
    ResultColumn{"bootstrap_failures", [](R r) { return integer(r.bootstrap_failures); }, bootstrap_only},
    ResultColumn{"lr_p_value_bootstrap", [](R r) { return real(r.lr_p_value_bootstrap); }, bootstrap_only},
    ResultColumn{"gof_bb_p_value_bootstrap", [](R r) { return real(r.gof_bb_p_value_bootstrap); }, bootstrap_only},
    ResultColumn{"gof_binomial_p_value_bootstrap", [](R r) { return real(r.gof_binomial_p_value_bootstrap); },
                 bootstrap_only},
};

using F = const FrequencyRow&;
using FrequencyColumn = Column<FrequencyRow>;
// Column is filled by position, so an entry that sets per_data_set, the fourth member, has to
// state bootstrap before it; this is that member's default, spelled out.
constexpr bool not_bootstrap = false;
// For values read from the data set's result and not from x: they repeat on every CSV row of the
// set.
constexpr bool per_data_set = true;

// A pooled class numbered from 1; 0 (x in no class) and a test not run are NA.
ColumnValue pooled_class(const std::vector<std::int32_t>& classes, std::size_t x) {
  // For classes 1, 1, 2, 0 the cell is 2 at x = 2, NA at x = 3 because of the zero, and NA at x =
  // 4 because the vector has ended. An empty vector makes the whole column NA.
  const std::int32_t* value = entry(classes, x);
  // The null test comes first, as it guards the dereference. The optional is spelled out because a
  // plain number and nullopt have no common type for the conditional; it also widens the class to
  // 64 bits.
  return integer(value != nullptr && *value > 0 ? std::optional<std::int64_t>(*value) : std::nullopt);
}

// Each row is one x of one data set, and the row holds the result by reference, so the result must
// stay alive while its rows are written. expected_bb is indexed directly: x must be below its
// size. The other vectors are read through entry and may be shorter or empty, which gives NA in
// their columns and leaves the rest of the row as it is.
constexpr std::array frequencies{
    FrequencyColumn{"file", [](F f) { return text(f.result.file); }, not_bootstrap, per_data_set},
    FrequencyColumn{"set", [](F f) { return integer(f.result.set_number); }, not_bootstrap, per_data_set},
    FrequencyColumn{"x", [](F f) { return integer(static_cast<std::int64_t>(f.x)); }},
    FrequencyColumn{"observed",
                    [](F f) {
                      // An x that no unit was counted at within the vector is a true 0; only an x
                      // past its end is NA.
                      const std::int64_t* observed = entry(f.result.table.observed, f.x);
                      return integer(observed != nullptr ? std::optional<std::int64_t>(*observed) : std::nullopt);
                    }},
    FrequencyColumn{"expected_bb", [](F f) { return real(f.result.table.expected_bb[f.x]); }},
    FrequencyColumn{"expected_binomial",
                    [](F f) {
                      // Same rule as for observed, but a real cell has no optional to leave empty.
                      const double* expected = entry(f.result.table.expected_binomial, f.x);
                      // not_available is the marker that a real cell carries for NA; a stored 0.0
                      // or an infinity passes through as a value.
                      return real(expected != nullptr ? *expected : not_available);
                    }},
    FrequencyColumn{"class_bb", [](F f) { return pooled_class(f.result.table.class_bb, f.x); }},
    FrequencyColumn{"class_binomial", [](F f) { return pooled_class(f.result.table.class_binomial, f.x); }},
};

using C = const ComparisonRow&;
using ComparisonColumn = Column<ComparisonRow>;

// Texts go through text_or_absent here, unlike those of the results table: an empty file, title or
// hypothesis becomes NA in CSV and null in JSON, where text would keep it as an empty string. The
// bootstrap columns are told by their flag, not by their place in the list.
constexpr std::array comparisons{
    ComparisonColumn{"kind", [](C r) { return text_or_absent(r.kind); }},
    ComparisonColumn{"hypothesis", [](C r) { return text_or_absent(r.hypothesis); }},
    ComparisonColumn{"data_sets", [](C r) { return integer(r.data_sets); }},
    ComparisonColumn{"file_a", [](C r) { return text_or_absent(r.file_a); }},
    ComparisonColumn{"set_a", [](C r) { return integer(r.set_a); }},
    ComparisonColumn{"title_a", [](C r) { return text_or_absent(r.title_a); }},
    ComparisonColumn{"file_b", [](C r) { return text_or_absent(r.file_b); }},
    ComparisonColumn{"set_b", [](C r) { return integer(r.set_b); }},
    ComparisonColumn{"title_b", [](C r) { return text_or_absent(r.title_b); }},
    ComparisonColumn{"p_common", [](C r) { return real(r.p_common); }},
    ComparisonColumn{"theta_common", [](C r) { return real(r.theta_common); }},
    ComparisonColumn{"lr_statistic", [](C r) { return real(r.lr_statistic); }},
    ComparisonColumn{"df", [](C r) { return integer(r.df); }},
    ComparisonColumn{"p_value", [](C r) { return real(r.p_value); }},
    ComparisonColumn{"p_value_holm", [](C r) { return real(r.p_value_holm); }},
    ComparisonColumn{"bootstrap_replicates", [](C r) { return integer(r.bootstrap_replicates); }, bootstrap_only},
    ComparisonColumn{"bootstrap_failures", [](C r) { return integer(r.bootstrap_failures); }, bootstrap_only},
    ComparisonColumn{"p_value_bootstrap", [](C r) { return real(r.p_value_bootstrap); }, bootstrap_only},
};

using L = const PowerLawFit&;
using PowerLawColumn = Column<PowerLawFit>;

// No entry sets a flag, so the same columns are written with or without the bootstrap. An empty
// message stays an empty text and does not turn into NA.
constexpr std::array power_law{
    PowerLawColumn{"data_sets", [](L f) { return integer(f.data_sets); }},
    PowerLawColumn{"excluded", [](L f) { return integer(f.excluded); }},
    PowerLawColumn{"ci_level", [](L f) { return real(f.ci_level); }},
    PowerLawColumn{"ln_a", [](L f) { return real(f.ln_a); }},
    PowerLawColumn{"se_ln_a", [](L f) { return real(f.se_ln_a); }},
    PowerLawColumn{"ln_a_ci_low", [](L f) { return real(f.ln_a_ci_low); }},
    PowerLawColumn{"ln_a_ci_high", [](L f) { return real(f.ln_a_ci_high); }},
    PowerLawColumn{"b", [](L f) { return real(f.b); }},
    PowerLawColumn{"se_b", [](L f) { return real(f.se_b); }},
    PowerLawColumn{"b_ci_low", [](L f) { return real(f.b_ci_low); }},
    PowerLawColumn{"b_ci_high", [](L f) { return real(f.b_ci_high); }},
    PowerLawColumn{"cov_ln_a_b", [](L f) { return real(f.cov_ln_a_b); }},
    PowerLawColumn{"residual_variance", [](L f) { return real(f.residual_variance); }},
    PowerLawColumn{"r_squared", [](L f) { return real(f.r_squared); }},
    PowerLawColumn{"residual_df", [](L f) { return integer(f.residual_df); }},
    PowerLawColumn{"p_value_b_equals_1", [](L f) { return real(f.p_value_b_equals_1); }},
    PowerLawColumn{"p_value_ln_a_equals_0", [](L f) { return real(f.p_value_ln_a_equals_0); }},
    PowerLawColumn{"message", [](L f) { return text(f.message); }},
};

using S = const SampleSizeRow&;
using SampleSizeColumn = Column<SampleSizeRow>;

// The unit counts are real cells although they count units, so they can hold a fraction, an
// infinity or not_available; n is the one integer cell.
constexpr std::array sample_sizes{
    SampleSizeColumn{"n", [](S s) { return integer(s.n); }},
    SampleSizeColumn{"p", [](S s) { return real(s.p); }},
    SampleSizeColumn{"cv", [](S s) { return real(s.cv); }},
    SampleSizeColumn{"units_power_law", [](S s) { return real(s.units_power_law); }},
    SampleSizeColumn{"units_beta_binomial", [](S s) { return real(s.units_beta_binomial); }},
    SampleSizeColumn{"theta_pooled", [](S s) { return real(s.theta_pooled); }},
};

}  // namespace

// These functions copy nothing: a span points at an array that lives as long as the program, so
// callers may keep it. Its length comes from the array, so a column added to a list needs no
// change here.
std::span<const Column<PowerLawFit>> power_law_columns() { return power_law; }
std::span<const Column<SampleSizeRow>> sample_size_columns() { return sample_sizes; }

std::span<const Column<DataSetResult>> result_columns() { return results; }
std::span<const Column<FrequencyRow>> frequency_columns() { return frequencies; }
std::span<const Column<ComparisonRow>> comparison_columns() { return comparisons; }

}  // namespace quillmere::fittool
