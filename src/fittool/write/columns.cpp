#include "fittool/write/columns.h"

#include <array>

namespace quillmere::fittool {

namespace {

ColumnValue text(std::string_view value) { return {ColumnValue::Kind::text, value, {}, not_available}; }
ColumnValue integer(std::optional<std::int64_t> value) { return {ColumnValue::Kind::integer, {}, value, not_available}; }
ColumnValue real(double value) { return {ColumnValue::Kind::real, {}, {}, value}; }

using R = const DataSetResult&;

// The order is the data dictionary's; a released name stays.
constexpr std::array columns{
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
    // with --bootstrap only
    ResultColumn{"bootstrap_replicates", [](R r) { return integer(r.bootstrap_replicates); }},
    ResultColumn{"bootstrap_failures", [](R r) { return integer(r.bootstrap_failures); }},
    ResultColumn{"lr_p_value_bootstrap", [](R r) { return real(r.lr_p_value_bootstrap); }},
    ResultColumn{"gof_bb_p_value_bootstrap", [](R r) { return real(r.gof_bb_p_value_bootstrap); }},
    ResultColumn{"gof_binomial_p_value_bootstrap", [](R r) { return real(r.gof_binomial_p_value_bootstrap); }},
};

constexpr std::size_t bootstrap_columns = 5;

}  // namespace

std::span<const ResultColumn> result_columns(bool bootstrap) {
  return {columns.data(), columns.size() - (bootstrap ? 0 : bootstrap_columns)};
}

}  // namespace quillmere::fittool
