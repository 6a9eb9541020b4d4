# The data tool's analyses as R functions: the units of a data frame in, the tool's tables out as data
# frames with its column names, computed by the tool's own C++ library.

# The units of data as the library takes them, or an error raised in call. data is a data frame (or
# a list of equal-length columns); x, n, counts and set name its columns.
qm_units <- function(data, x, n, set, counts, name, call) {
  fail <- function(...) stop(simpleError(sprintf(...), call))
  if (!is.list(data)) fail("data must be a data frame or a list of columns (it is %s)", class(data)[1])
  column_name <- function(argument, column) {
    if (!is.character(column) || length(column) != 1L || is.na(column)) {
      fail("%s must name a column of data (a single string)", argument)
    }
    column
  }
  column <- function(argument, column, numeric = TRUE) {
    if (is.null(column)) return(NULL)
    column <- column_name(argument, column)
    if (!column %in% names(data)) fail("data has no column \"%s\" (argument %s)", column, argument)
    values <- data[[column]]
    if (numeric && !is.numeric(values) && !(is.logical(values) && all(is.na(values)))) {
      fail("column \"%s\" (argument %s) is %s, not numbers", column, argument, class(values)[1])
    }
    if (numeric && is.logical(values)) values <- as.integer(values)
    values
  }
  # how messages name a column: by the argument, and by the column where the two differ
  label <- function(argument, column) {
    if (is.null(column) || identical(argument, column)) argument else sprintf("%s = \"%s\"", argument, column)
  }
  units <- list(x = column("x", x), n = column("n", n), counts = column("counts", counts),
                names = c(label("x", x), label("n", n), label("counts", counts)))
  if (is.null(set)) {
    units$set_of_row <- NULL
    units$titles <- name
  } else {
    labels <- column("set", set, numeric = FALSE)
    if (anyNA(labels)) fail("%s, row %d: missing (NA)", label("set", set), which(is.na(labels))[1])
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
  name <- paste(deparse(expression, width.cutoff = 500L, nlines = 1L), collapse = "")
  if (nchar(name) > 60L) "data" else name
}

qm_file <- function(file, call) {
  if (!is.character(file) || length(file) != 1L || is.na(file)) stop(simpleError("file must be a single string", call))
  file
}

qm_fit <- function(data, x = "x", n = "n", set = NULL, counts = NULL, level = 0.95, intervals = TRUE,
                   bootstrap = 0, seed = 1, threads = getOption("quillmere.threads", 0L), min_expected = 5,
                   file = "") {
  call <- match.call()
  units <- qm_units(data, x, n, set, counts, qm_data_name(substitute(data)), call)
  qm_run(units, qm_file(file, call), level, intervals, min_expected, bootstrap, seed, threads, "results",
         call)$results
}

qm_tables <- function(data, x = "x", n = "n", set = NULL, counts = NULL, level = 0.95, intervals = TRUE,
                      threads = getOption("quillmere.threads", 0L), min_expected = 5, file = "") {
  call <- match.call()
  units <- qm_units(data, x, n, set, counts, qm_data_name(substitute(data)), call)
  qm_run(units, qm_file(file, call), level, intervals, min_expected, 0, 1, threads, "tables", call)$tables
}

qm_compare <- function(data, set, x = "x", n = "n", counts = NULL, level = 0.95, bootstrap = 0, seed = 1,
                       threads = getOption("quillmere.threads", 0L), min_expected = 5, file = "") {
  call <- match.call()
  if (missing(set)) stop(simpleError("set must name the column that groups the units into data sets", call))
  units <- qm_units(data, x, n, set, counts, qm_data_name(substitute(data)), call)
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
