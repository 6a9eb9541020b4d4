# The beta-binomial regression of p and theta on covariates, with the designs made by R's own
# model.matrix (so factors, contrasts and names are R's) and fitted by the data tool's C++ regression.

# One side's design: the model frame's matrix with R's assign, each column's levels, and the side's
# terms with whether another term contains each.
qm_design <- function(formula, data, side, call) {
  fail <- function(...) stop(simpleError(sprintf(...), call))
  if (!inherits(formula, "formula") || length(formula) != 2L) {
    fail("%s must be a one-sided formula, such as ~ seed * extract", side)
  }
  terms <- stats::terms(formula, data = data)
  if (attr(terms, "intercept") != 1L) fail("the %s model has no intercept (it needs one)", side)
  missing_columns <- setdiff(all.vars(formula), names(data))
  if (length(missing_columns)) fail("the %s model names %s, which data does not have", side, missing_columns[1])
  frame <- stats::model.frame(terms, data, na.action = stats::na.pass, drop.unused.levels = TRUE)
  matrix <- stats::model.matrix(terms, frame)
  missing_rows <- which(!stats::complete.cases(matrix))
  if (length(missing_rows)) {
    column <- colnames(matrix)[!stats::complete.cases(t(matrix[missing_rows[1], , drop = FALSE]))][1]
    fail("the %s model's column %s, row %d: missing (NA)", side, column, missing_rows[1])
  }
  rank <- qr(matrix)$rank
  if (rank < ncol(matrix)) {
    dependent <- colnames(matrix)[qr(matrix)$pivot[ncol(matrix)]]
    fail("the %s model's column %s is a combination of the others (linearly dependent)", side, dependent)
  }
  labels <- attr(terms, "term.labels")
  factors <- attr(terms, "factors")
  contained <- vapply(seq_along(labels), function(t) {
    mine <- factors[, t] > 0
    any(vapply(seq_along(labels)[-t], function(u) all(factors[mine, u] > 0), TRUE))
  }, TRUE)
  # the level of each column: for the factors of its term, the column name's part after the variable
  factor_variables <- names(attr(matrix, "contrasts"))
  assign <- attr(matrix, "assign")
  levels <- vapply(seq_len(ncol(matrix)), function(column) {
    if (assign[column] == 0L) return("")
    variables <- rownames(factors)[factors[, assign[column]] > 0]
    parts <- strsplit(colnames(matrix)[column], ":", fixed = TRUE)[[1L]]
    if (length(parts) != length(variables)) return("")
    chosen <- variables %in% factor_variables
    if (!any(chosen)) return("")
    paste(substring(parts[chosen], nchar(variables[chosen]) + 1L), collapse = ":")
  }, "")
  list(matrix = matrix, assign = as.integer(assign), levels = levels, labels = labels, contained = contained,
       terms = terms, xlevels = stats::.getXlevels(terms, frame), contrasts = attr(matrix, "contrasts"),
       text = paste(deparse(formula[[2L]], width.cutoff = 500L), collapse = ""))
}

qm_regression <- function(p = ~1, theta = ~1, data, x = "x", n = "n", counts = NULL, level = 0.95,
                          intervals = TRUE, file = "") {
  call <- sys.call()
  if (missing(data)) stop(simpleError("data must be given: the data frame of the units and their covariates", call))
  units <- qm_units(data, x, n, NULL, counts, substitute(data), call)
  name <- units$titles
  if (!is.numeric(level) || length(level) != 1L) stop(simpleError("level must be a number between 0 and 1", call))
  if (!is.logical(intervals) || length(intervals) != 1L || is.na(intervals)) {
    stop(simpleError("intervals must be TRUE or FALSE", call))
  }
  data <- as.data.frame(data)
  p_design <- qm_design(p, data, "p", call)
  theta_design <- qm_design(theta, data, "theta", call)
  out <- .qm_regression(units$x, units$n, units$counts, units$names,
                        p_design$matrix, p_design$assign, p_design$levels, p_design$labels, p_design$contained,
                        theta_design$matrix, theta_design$assign, theta_design$levels, theta_design$labels,
                        theta_design$contained, p_design$text, theta_design$text, name, qm_file(file, call),
                        as.numeric(level), intervals)
  if (!is.null(out$error)) stop(simpleError(out$error, call))
  coefficients <- out$coefficients
  names <- paste0(coefficients$parameter, ":", coefficients$name)
  covariance <- matrix(out$covariance, length(names), length(names), dimnames = list(names, names))
  if (length(out$covariance) == 0L) covariance[] <- NA_real_
  if (out$model$model_status != "converged") {
    warning(simpleWarning(paste0("the regression ended ", out$model$model_status, ": ", out$model$model_message), call))
  }
  structure(list(model = out$model, coefficients = coefficients, term_tests = out$term_tests, fitted = out$fitted,
                 covariance = covariance, level = level,
                 units = if (is.null(units$counts)) length(units$x) else sum(units$counts),
                 p = p_design[c("terms", "xlevels", "contrasts")],
                 theta = theta_design[c("terms", "xlevels", "contrasts")], call = call),
            class = "qm_regression")
}

# The coefficients of one side or both: both are named "p:NAME" and "theta:NAME", one side by its
# names alone.
qm_side <- function(object, parameter) {
  parameter <- match.arg(parameter, c("both", "p", "theta"))
  chosen <- if (parameter == "both") rep(TRUE, nrow(object$coefficients)) else object$coefficients$parameter == parameter
  names <- if (parameter == "both") rownames(object$covariance) else object$coefficients$name
  list(chosen = chosen, names = names[chosen])
}

coef.qm_regression <- function(object, parameter = c("both", "p", "theta"), ...) {
  side <- qm_side(object, parameter)
  stats::setNames(object$coefficients$estimate[side$chosen], side$names)
}

vcov.qm_regression <- function(object, parameter = c("both", "p", "theta"), ...) {
  side <- qm_side(object, parameter)
  covariance <- object$covariance[side$chosen, side$chosen, drop = FALSE]
  dimnames(covariance) <- list(side$names, side$names)
  covariance
}

confint.qm_regression <- function(object, parm, level = object$level, parameter = c("both", "p", "theta"), ...) {
  if (!isTRUE(all.equal(level, object$level))) {
    stop(sprintf("the profile-likelihood intervals were computed at level %s: fit again with level = %s",
                 format(object$level), format(level)), call. = FALSE)
  }
  side <- qm_side(object, parameter)
  coefficients <- object$coefficients[side$chosen, , drop = FALSE]
  ends <- cbind(coefficients$ci_low, coefficients$ci_high)
  tails <- c((1 - level) / 2, 1 - (1 - level) / 2)
  dimnames(ends) <- list(side$names, paste(format(100 * tails, trim = TRUE, scientific = FALSE, digits = 3), "%"))
  if (!missing(parm)) ends <- ends[parm, , drop = FALSE]
  ends
}

logLik.qm_regression <- function(object, ...) {
  structure(object$model$loglik_model, df = object$model$model_parameters, nobs = object$units, class = "logLik")
}

nobs.qm_regression <- function(object, ...) object$units

# Fitted p or theta of the data's rows (newdata NULL) or of new rows, on the scale of the parameter
# ("response") or of its link (logit p, log theta).
predict.qm_regression <- function(object, newdata = NULL, parameter = c("p", "theta"),
                                  type = c("response", "link"), ...) {
  parameter <- match.arg(parameter)
  type <- match.arg(type)
  if (is.null(newdata)) {
    fitted <- object$fitted[[paste0(parameter, "_fitted")]]
    if (type == "response") return(fitted)
    return(if (parameter == "p") stats::qlogis(fitted) else log(fitted))
  }
  side <- object[[parameter]]
  terms <- stats::delete.response(side$terms)
  frame <- stats::model.frame(terms, as.data.frame(newdata), na.action = stats::na.pass, xlev = side$xlevels)
  matrix <- stats::model.matrix(terms, frame, contrasts.arg = side$contrasts)
  link <- drop(matrix %*% coef(object, parameter))
  if (type == "link") return(link)
  if (parameter == "p") stats::plogis(link) else exp(link)
}

print.qm_regression <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Beta-binomial regression: logit(p) ~ ", x$model$p_model, ", log(theta) ~ ", x$model$theta_model, "\n", sep = "")
  cat(x$units, " units, log-likelihood ", format(x$model$loglik_model, digits = digits), ", AIC ",
      format(x$model$aic_model, digits = digits), ", ", x$model$model_status, "\n\n", sep = "")
  shown <- x$coefficients[, c("parameter", "name", "estimate", "se", "z", "p_value", "ci_low", "ci_high")]
  print(shown, digits = digits, row.names = FALSE)
  if (nrow(x$term_tests)) {
    cat("\nLikelihood-ratio tests of the terms:\n")
    print(x$term_tests[, c("parameter", "term", "df", "lr_statistic", "p_value")], digits = digits, row.names = FALSE)
  }
  if (nzchar(x$model$model_message)) cat("\n", x$model$model_message, "\n", sep = "")
  invisible(x)
}
