\name{qm_tables}
\alias{qm_tables}
\title{Observed and expected frequencies of incidence data: the frequency tables}
\description{
The numbers of units with \code{x} affected, observed and expected under the fitted beta-binomial
and under the binomial, with the goodness-of-fit classes each \code{x} was pooled into, for each data
set of \code{data}: the tool's frequency tables.
}
\usage{
qm_tables(data, x = "x", n = "n", set = NULL, counts = NULL, level = 0.95, intervals = TRUE,
          threads = getOption("quillmere.threads", 0L), min_expected = 5,
          file = "")
}
\arguments{
  \item{data, x, n, set, counts, level, intervals, threads, min_expected, file}{as for \code{\link{qm_fit}}.}
}
\value{
A data frame with one row per data set and \code{x} = 0, 1, ..., largest \code{n}: \code{file},
\code{set}, \code{x}, \code{observed}, \code{expected_bb}, \code{expected_binomial} (at the
binomial's own estimate \code{p_binomial}), \code{class_bb} and \code{class_binomial} (the pooled
class of each goodness-of-fit test that \code{x} went into, numbered from 1; \code{NA} where it went
into none).
}
\seealso{\code{\link{qm_fit}}.}
\examples{
dogwood <- read.csv(system.file("extdata", "dogwood.csv", package = "quillmere"))
frequencies <- qm_tables(subset(dogwood, year == 1990), threads = 1)
frequencies[, c("x", "observed", "expected_bb", "expected_binomial")]
}
