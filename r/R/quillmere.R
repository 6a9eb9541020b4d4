# The data tool's analyses as R functions: the units of a data frame in, the tool's tables out as data
# frames with its column names, computed by the tool's own C++ library.

qm_fail <- function(call, ...) stop(simpleError(sprintf(...), call))

# Column `column` of data for the argument, as numbers (an all-NA logical column is a column of NA).
qm_column <- function(data, argument, column, call) {
  if (!is.character(column) || length(column) != 1L || is.na(column)) {
    qm_fail(call, "%s must name a column of data (a single string)", argument)
  }
  values <- .subset2(data, column)
  if (is.numeric(values)) return(values)
  if (is.null(values)) qm_fail(call, "data has no column \"%s\" (argument %s)", column, argument)
  if (is.logical(values) && all(is.na(values))) return(as.integer(values))
  qm_fail(call, "column \"%s\" (argument %s) is %s, not numbers", column, argument, class(values)[1])
}

# How messages name a column: by the argument, and by the column too where the two differ.
qm_label <- function(argument, column) {
  if (is.null(column) || identical(argument, column)) argument else paste0(argument, " = \"", column, "\"")
}

# The units of data as the library takes them, or an error raised in call. data is a data frame (or
# a list of equal-length columns); x, n, counts and set name its columns; without set, the one data
# set is titled by the expression that gave data.
qm_units <- function(data, x, n, set, counts, expression, call) {
  if (!is.list(data)) qm_fail(call, "data must be a data frame or a list of columns (it is %s)", class(data)[1])
  units <- list(x = qm_column(data, "x", x, call), n = qm_column(data, "n", n, call),
                counts = if (!is.null(counts)) qm_column(data, "counts", counts, call),
                names = c(qm_label("x", x), qm_label("n", n), qm_label("counts", counts)),
                set_of_row = NULL, titles = NULL)
  if (is.null(set)) {
    units$titles <- qm_data_name(expression)
  } else {
    if (!is.character(set) || length(set) != 1L || is.na(set)) {
      qm_fail(call, "set must name a column of data (a single string)")
    }
    labels <- .subset2(data, set)
    if (is.null(labels)) qm_fail(call, "data has no column \"%s\" (argument set)", set)
    if (anyNA(labels)) qm_fail(call, "%s, row %d: missing (NA)", qm_label("set", set), which(is.na(labels))[1])
    first <- unique(labels)
    units$set_of_row <- match(labels, first) - 1L
    units$titles <- enc2utf8(as.character(first))
  }
  units
}

# A whole number of at least 0 for the argument, or an error raised in call.
qm_count <- function(value, argument, call) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value != floor(value) ||
      value > 2^53) {
    stop(simpleError(sprintf("%s must be a whole number, 0 or more", argument), call))
  }
  as.numeric(value)
}

qm_run <- function(units, file, level, intervals, min_expected, bootstrap, seed, threads, wanted, call) {
  if (!is.numeric(level) || length(level) != 1L) stop(simpleError("level must be a number between 0 and 1", call))
  if (!is.numeric(min_expected) || length(min_expected) != 1L) {
    stop(simpleError("min_expected must be a number above 0", call))
  }
  if (!is.logical(intervals) || length(intervals) != 1L || is.na(intervals)) {
    stop(simpleError("intervals must be TRUE or FALSE", call))
  }
  bootstrap <- qm_count(bootstrap, "bootstrap", call)
  seed <- qm_count(seed, "seed", call)
  threads <- qm_count(threads, "threads", call)
  out <- .qm_run(units$x, units$n, units$counts, units$set_of_row, units$titles, enc2utf8(file), units$names,
                 as.numeric(level), intervals, as.numeric(min_expected), bootstrap, seed, as.integer(threads), wanted)
  if (!is.null(out$error)) stop(simpleError(out$error, call))
  out
}

# The name of the data argument as the caller wrote it.
qm_data_name <- function(expression) {
  if (is.name(expression)) return(enc2utf8(as.character(expression)))
  name <- paste(deparse(expression, width.cutoff = 500L, nlines = 1L), collapse = "")
  enc2utf8(if (nchar(name) > 60L) "data" else name)
}

qm_file <- function(file, call) {
  if (!is.character(file) || length(file) != 1L || is.na(file)) stop(simpleError("file must be a single string", call))
  file
}

qm_fit <- function(data, x = "x", n = "n", set = NULL, counts = NULL, level = 0.95, intervals = TRUE,
                   bootstrap = 0, seed = 1, threads = getOption("quillmere.threads", 0L), min_expected = 5,
                   file = "") {
  call <- sys.call()
  units <- qm_units(data, x, n, set, counts, substitute(data), call)
  qm_run(units, qm_file(file, call), level, intervals, min_expected, bootstrap, seed, threads, "results",
         call)$results
}

qm_tables <- function(data, x = "x", n = "n", set = NULL, counts = NULL, level = 0.95, intervals = TRUE,
                      threads = getOption("quillmere.threads", 0L), min_expected = 5, file = "") {
  call <- sys.call()
  units <- qm_units(data, x, n, set, counts, substitute(data), call)
  qm_run(units, qm_file(file, call), level, intervals, min_expected, 0, 1, threads, "tables", call)$tables
}

qm_compare <- function(data, set, x = "x", n = "n", counts = NULL, level = 0.95, bootstrap = 0, seed = 1,
                       threads = getOption("quillmere.threads", 0L), min_expected = 5, file = "") {
  call <- sys.call()
  if (missing(set)) stop(simpleError("set must name the column that groups the units into data sets", call))
  units <- qm_units(data, x, n, set, counts, substitute(data), call)
  out <- qm_run(units, qm_file(file, call), level, TRUE, min_expected, bootstrap, seed, threads, "comparisons",
                call)
  for (why in out$left_out) warning(simpleWarning(paste("left out", why), call))
  if (nrow(out$comparisons) == 0L) {
    warning(simpleWarning("the comparisons need at least two data sets with a fit", call))
  }
  comparisons <- out$comparisons
  attr(comparisons, "left_out") <- out$left_out
  comparisons
}

qm_power_law <- function(data, set, x = "x", n = "n", counts = NULL, level = 0.95,
                         threads = getOption("quillmere.threads", 0L), min_expected = 5, file = "") {
  call <- sys.call()
  if (missing(set)) stop(simpleError("set must name the column that groups the units into data sets", call))
  units <- qm_units(data, x, n, set, counts, substitute(data), call)
  # the law takes each data set's p and variances alone, which need no intervals
  out <- qm_run(units, qm_file(file, call), level, FALSE, min_expected, 0, 1, threads, "power_law", call)
  for (why in out$power_law_left_out) warning(simpleWarning(paste("left out", why), call))
  if (nzchar(out$power_law_message)) warning(simpleWarning(out$power_law_message, call))
  law <- out$power_law
  attr(law, "data_sets") <- out$results[, c("file", "set", "title", "p_binomial", "var_observed", "var_binomial")]
  attr(law, "left_out") <- out$power_law_left_out
  law
}
