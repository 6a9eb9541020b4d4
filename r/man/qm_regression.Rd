\name{qm_regression}
\alias{qm_regression}
\alias{coef.qm_regression}
\alias{vcov.qm_regression}
\alias{confint.qm_regression}
\alias{logLik.qm_regression}
\alias{nobs.qm_regression}
\alias{predict.qm_regression}
\alias{print.qm_regression}
\title{Beta-binomial regression of p and theta on covariates}
\description{
Fits \code{logit(p_i) = X_i b} and \code{log(theta_i) = Z_i g} by maximum likelihood, as
\command{quillmere-fit --p-model --theta-model} does, with the designs \code{X} and \code{Z} made by
R's own \code{\link[stats]{model.matrix}} (so factors, contrasts and column names are R's), and
returns the tool's tables of the fit: its coefficients with profile-likelihood intervals, the
likelihood-ratio tests of the terms, and the fitted values of each row.
}
\usage{
qm_regression(p = ~1, theta = ~1, data, x = "x", n = "n", counts = NULL, level = 0.95,
              intervals = TRUE, file = "")
\method{coef}{qm_regression}(object, parameter = c("both", "p", "theta"), ...)
\method{vcov}{qm_regression}(object, parameter = c("both", "p", "theta"), ...)
\method{confint}{qm_regression}(object, parm, level = object$level, parameter = c("both", "p", "theta"), ...)
\method{logLik}{qm_regression}(object, ...)
\method{nobs}{qm_regression}(object, ...)
\method{predict}{qm_regression}(object, newdata = NULL, parameter = c("p", "theta"),
        type = c("response", "link"), ...)
\method{print}{qm_regression}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{p, theta}{one-sided formulas of the models of logit(p) and log(theta), with an intercept
    (\code{~ seed * extract}, \code{~ log(dose) + factor(block)}).}
  \item{data}{a data frame with a row per unit (or per group of equal units with \code{counts}) and
    the columns the formulas use.}
  \item{x}{the name of the column of affected observations, as for \code{\link{qm_fit}}; in
    \code{print}, a fit of \code{qm_regression}.}
  \item{n, counts, file}{as for \code{\link{qm_fit}}.}
  \item{level, intervals}{the level of the profile-likelihood intervals; \code{FALSE} leaves them out.}
  \item{object}{a fit of \code{qm_regression}.}
  \item{parameter}{the side: \code{"p"}, \code{"theta"} or (\code{coef}, \code{vcov}, \code{confint})
    \code{"both"}, whose names are \code{"p:NAME"} and \code{"theta:NAME"}.}
  \item{parm}{the coefficients whose intervals are given, by name or number.}
  \item{newdata}{rows to predict for, with the columns the formulas use; \code{NULL} gives the data's
    own rows.}
  \item{type}{\code{"response"} (p or theta) or \code{"link"} (logit p or log theta).}
  \item{digits}{significant digits printed.}
  \item{...}{not used.}
}
\details{
Rows of equal covariates form one cell, fitted together. A term contained in another (a main effect
of an interaction) has no test of its own, as \code{drop1} leaves it. The intervals are those of the
fit's \code{level}: \code{confint} at another level asks for a fit at that level. A fit that does not
converge, or whose theta goes to 0, warns with the tool's message.
}
\value{
A list of class \code{"qm_regression"}: \code{model} (one row: \code{p_model}, \code{theta_model},
\code{model_parameters}, \code{loglik_model}, \code{aic_model}, \code{lr_model_statistic},
\code{lr_model_df}, \code{lr_model_p_value} against the fit without covariates,
\code{model_iterations}, \code{model_status}, \code{model_message}), \code{coefficients} (\code{file},
\code{set}, \code{title}, \code{parameter}, \code{name}, \code{term}, \code{level}, \code{estimate},
\code{se}, \code{z}, \code{p_value}, \code{ci_level}, \code{ci_low}, \code{ci_high}),
\code{term_tests} (\code{parameter}, \code{term}, \code{df}, \code{lr_statistic}, \code{p_value}),
\code{fitted} (per row of \code{data}: \code{line} its row number, \code{x}, \code{n}, \code{count},
\code{p_fitted}, \code{theta_fitted}, \code{expected_x}, \code{variance_x}, \code{pearson_residual}),
and \code{covariance}, the inverse of the observed information.
}
\seealso{\code{\link{qm_fit}}; \code{VGAM::vglm(..., betabinomial)} fits the same model, its
\code{logitlink(rho)} being \code{log(theta)}.}
\examples{
orobanche <- read.csv(system.file("extdata", "orobanche.csv", package = "quillmere"))
fit <- qm_regression(p = ~ seed * extract, data = orobanche, x = "germinated", n = "seeds")
fit
coef(fit, "p")
confint(fit)
AIC(fit)
predict(fit, newdata = data.frame(seed = "aegyptiaca75", extract = c("bean", "cucumber")))
}
