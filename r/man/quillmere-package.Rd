\name{quillmere-package}
\alias{quillmere-package}
\alias{quillmere}
\docType{package}
\title{Beta-binomial analysis of incidence data}
\description{
The analyses of the data tool \command{quillmere-fit} as R functions, computed by the tool's own C++
code, with its column names and values. Incidence data have, for each sampling unit, \code{x}
affected observations out of \code{n} (diseased plants out of the plants of a quadrat). The
beta-binomial distribution, with mean proportion \code{p} and dispersion \code{theta} (0 is the
binomial), describes units whose proportions vary more than the binomial allows.
\itemize{
  \item \code{\link{qm_fit}}: the results table, one row per data set;
  \item \code{\link{qm_tables}}: the frequency tables, one row per data set and x;
  \item \code{\link{qm_compare}}: likelihood-ratio comparisons of data sets.
}
The package's copy of a real data set, the dogwood anthracnose survey of 1990 and 1991 (plots of 10
trees), is \code{system.file("extdata", "dogwood.csv", package = "quillmere")}; its licence and the
publication to cite are in \code{system.file("DATA_LICENSE.md", package = "quillmere")}.

The option \code{quillmere.threads} sets the default number of threads (0, the default, is every
core the process may run on); no value depends on it.
}
\examples{
dogwood <- read.csv(system.file("extdata", "dogwood.csv", package = "quillmere"))
qm_fit(dogwood, set = "year", threads = 1)[, c("title", "p_ml", "theta_ml", "lr_p_value")]
}
