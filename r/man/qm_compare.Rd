\name{qm_compare}
\alias{qm_compare}
\title{Likelihood-ratio comparisons of data sets of incidence data}
\description{
Tests across the data sets of \code{data} (treatments, fields, years), as \command{quillmere-fit
--compare} does: a common \code{p} with a \code{theta} of each data set's own, a common \code{theta}
with \code{p}'s of their own, one beta-binomial for all, and each pair's common \code{p} with Holm's
adjustment over the pairs.
}
\usage{
qm_compare(data, set, x = "x", n = "n", counts = NULL, level = 0.95, bootstrap = 0, seed = 1,
           threads = getOption("quillmere.threads", 0L), min_expected = 5,
           file = "")
}
\arguments{
  \item{data, x, n, counts, level, threads, min_expected, file}{as for \code{\link{qm_fit}}.}
  \item{set}{the name of the column whose values group the rows into data sets (in order of first
    appearance, each titled by its value).}
  \item{bootstrap, seed}{with replicates, each overall test also gets a parametric bootstrap p-value
    from data simulated under its hypothesis, and the table gains the columns
    \code{bootstrap_replicates}, \code{bootstrap_failures} and \code{p_value_bootstrap}.}
}
\details{
Only data sets whose own fit converged or ended with theta at 0 are compared; each one left out
gives a warning saying why, and so do fewer than two data sets to compare.
}
\value{
A data frame with one row per test: \code{kind} (\code{"overall"} or \code{"pairwise"}),
\code{hypothesis} (\code{"common_p"}, \code{"common_theta"} or \code{"common_model"}),
\code{data_sets}, the pair's \code{file_a}, \code{set_a}, \code{title_a}, \code{file_b},
\code{set_b}, \code{title_b} (\code{NA} in overall rows), the estimates under the hypothesis
\code{p_common} and \code{theta_common}, \code{lr_statistic}, \code{df}, \code{p_value} and, in
pairwise rows, \code{p_value_holm}. The attribute \code{left_out} holds a sentence for each data set
left out.
}
\seealso{\code{\link{qm_fit}}.}
\examples{
dogwood <- read.csv(system.file("extdata", "dogwood.csv", package = "quillmere"))
qm_compare(dogwood, set = "year", threads = 1)[, c("hypothesis", "lr_statistic", "df", "p_value")]
}
