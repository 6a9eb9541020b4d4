\name{qm_fit}
\alias{qm_fit}
\title{Beta-binomial and binomial fits of incidence data: the results table}
\description{
Fits the beta-binomial and the binomial by maximum likelihood to each data set of \code{data}, with
profile-likelihood intervals, the likelihood-ratio test of the binomial, tests of variances and
goodness of fit, as \command{quillmere-fit} does, and returns its results table.
}
\usage{
qm_fit(data, x = "x", n = "n", set = NULL, counts = NULL, level = 0.95, intervals = TRUE,
       bootstrap = 0, seed = 1, threads = getOption("quillmere.threads", 0L), min_expected = 5,
       file = "")
}
\arguments{
  \item{data}{a data frame (or a list of columns) with a row per unit, or per group of equal units
    when \code{counts} is given.}
  \item{x, n}{the names of the columns holding the affected observations and the unit size: whole
    numbers (integer or double) with \code{0 <= x <= n} and \code{n >= 1}.}
  \item{set}{the name of a column whose values group the rows into data sets, in order of first
    appearance, each titled by its value; \code{NULL} makes \code{data} one data set.}
  \item{counts}{the name of a column of the number of units each row stands for, or \code{NULL}.}
  \item{level}{the confidence level of the profile-likelihood intervals, between 0 and 1.}
  \item{intervals}{\code{FALSE} leaves the intervals out (about three times faster; their columns
    are \code{NA}).}
  \item{bootstrap}{parametric bootstrap replicates per data set; 0 runs none. With replicates the
    table gains the columns \code{bootstrap_replicates}, \code{bootstrap_failures},
    \code{lr_p_value_bootstrap}, \code{gof_bb_p_value_bootstrap} and
    \code{gof_binomial_p_value_bootstrap}.}
  \item{seed}{the seed of the bootstrap's random streams (a whole number); the p-values depend on it
    and the data alone.}
  \item{threads}{threads working in parallel; 0 is every core the process may run on. No value
    depends on it.}
  \item{min_expected}{the smallest expected frequency of a goodness-of-fit class.}
  \item{file}{the name written in the \code{file} column. With \code{seed} and each data set's number
    it keys the bootstrap's random streams, as the file's name does in \command{quillmere-fit}: the
    name of the file the tool read gives the tool's bootstrap p-values.}
}
\details{
Rows with a missing value, a non-integer, \code{x > n} or \code{n < 1} are refused with an error
naming the argument and the row (\code{"x, row 3: 12 is above n (10)"}). A data set that cannot be
analysed (fewer than 2 units, ...) keeps its row, with \code{status} \code{"rejected"} and a
\code{message}, as in the tool's table.
}
\value{
A data frame with one row per data set and the columns of the tool's results table, in its order:
\code{file} (the argument \code{file}), \code{set} (the data set's number from 1), \code{title} (the
value of the \code{set} column, or without one the name of \code{data} as the call gives it), \code{layout} (\code{"units"} or \code{"counts"}), \code{units}, \code{observations},
\code{affected}, \code{n_min}, \code{n_max}, \code{n_mean}, \code{p_moment}, \code{theta_moment},
the maximum-likelihood estimates \code{p_ml}, \code{theta_ml}, \code{rho_ml} (theta / (1 + theta))
with \code{se_p}, \code{se_theta} and \code{cov_p_theta} from the observed information,
\code{ci_level} and the profile-likelihood intervals \code{p_ci_low}, \code{p_ci_high},
\code{theta_ci_low}, \code{theta_ci_high} (\code{Inf} for an end the profile never reaches), the
log-likelihoods \code{loglik_bb} and \code{loglik_binomial} (with the constant, as \code{logLik}
gives them), \code{p_binomial}, \code{aic_bb}, \code{aic_binomial}, the likelihood-ratio test
\code{lr_statistic}, \code{lr_p_value} (for a parameter on its boundary), the homogeneity test
\code{homogeneity_chisq}, \code{homogeneity_df}, \code{homogeneity_p_value}, the
\code{dispersion_index}, the C(alpha) test \code{calpha_z}, \code{calpha_p_value}, the pooled
goodness-of-fit tests \code{gof_bb_chisq}, \code{gof_bb_df}, \code{gof_bb_pooled_classes},
\code{gof_bb_p_value} and the same for the binomial (\code{gof_binomial_...}), \code{iterations},
\code{status} (\code{"converged"}, \code{"theta_at_zero"}, \code{"theta_not_identifiable"},
\code{"p_at_boundary"}, \code{"theta_at_infinity"}, \code{"not_converged"} or \code{"rejected"})
and \code{message}. Values that do not exist are \code{NA}.
}
\seealso{\code{\link{qm_tables}} for the frequencies, \code{\link{qm_compare}} to compare data sets.}
\examples{
dogwood <- read.csv(system.file("extdata", "dogwood.csv", package = "quillmere"))
fits <- qm_fit(dogwood, set = "year", threads = 1)
fits[, c("title", "p_ml", "p_ci_low", "p_ci_high", "theta_ml", "theta_ci_low", "theta_ci_high")]
# the binomial against the beta-binomial
fits[, c("title", "loglik_binomial", "loglik_bb", "lr_statistic", "lr_p_value")]
# bootstrap p-values of the tests, 99 replicates for the example's sake
qm_fit(subset(dogwood, year == 1990), bootstrap = 99, threads = 1)[, c("lr_p_value_bootstrap",
       "gof_bb_p_value_bootstrap", "gof_binomial_p_value_bootstrap")]
}
