\name{qm_power_law}
\alias{qm_power_law}
\title{The binary power law across data sets}
\description{
Fits the binary power law \code{ln(V_obs) = ln(A) + b ln(V_bin)} (Hughes and Madden 1992) across the
data sets of \code{data} by least squares, as \command{quillmere-fit --power-law} does: \code{V_obs}
is the variance of a data set's units' proportions \code{x / n}, \code{V_bin} the variance binomial
units would have (\code{p (1 - p) / n}, with the harmonic mean of the unit sizes). \code{b} above 1
says that aggregation grows with incidence; \code{A} above 1 with \code{b} = 1, that it is the same
at every incidence.
}
\usage{
qm_power_law(data, set, x = "x", n = "n", counts = NULL, level = 0.95,
             threads = getOption("quillmere.threads", 0L), min_expected = 5, file = "")
}
\arguments{
  \item{data, x, n, counts, threads, min_expected, file}{as for \code{\link{qm_fit}}.}
  \item{set}{the name of the column whose values group the rows into data sets.}
  \item{level}{the level of the t-intervals of \code{ln_a} and \code{b}.}
}
\details{
Data sets with p of 0 or 1, or with V_obs of 0, are left out of the fit, each with a warning; the
fit needs 3 data sets whose V_bin differ, and otherwise its reals are \code{NA} with a
\code{message} saying why (also a warning).
}
\value{
A data frame of one row with the columns of the tool's power-law table: \code{data_sets},
\code{excluded}, \code{ci_level}, \code{ln_a}, \code{se_ln_a}, \code{ln_a_ci_low},
\code{ln_a_ci_high}, \code{b}, \code{se_b}, \code{b_ci_low}, \code{b_ci_high}, \code{cov_ln_a_b},
\code{residual_variance}, \code{r_squared}, \code{residual_df}, \code{p_value_b_equals_1},
\code{p_value_ln_a_equals_0} and \code{message}. The attribute \code{data_sets} holds each data
set's \code{file}, \code{set}, \code{title}, \code{p_binomial}, \code{var_observed} and
\code{var_binomial}; \code{left_out} the sentences of those left out.
}
\seealso{\code{\link{qm_fit}}, whose table has each data set's \code{var_observed} and
\code{var_binomial} too.}
\examples{
tomato <- read.csv(system.file("extdata", "tomato_tswv_1928.csv", package = "quillmere"))
law <- qm_power_law(tomato, set = "set", threads = 1)
law[, c("data_sets", "ln_a", "ln_a_ci_low", "ln_a_ci_high", "b", "b_ci_low", "b_ci_high", "r_squared")]
points <- attr(law, "data_sets")
plot(log(var_observed) ~ log(var_binomial), data = points)
abline(law$ln_a, law$b)
abline(0, 1, lty = 2)
}
