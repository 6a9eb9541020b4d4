test_that("faults of the arguments are errors that name the argument and the row", {
  good <- data.frame(x = c(1, 2, 3), n = c(10, 10, 10), group = c("a", "a", "b"))
  changed <- function(column, row, value) {
    data <- good
    data[[column]][row] <- value
    data
  }
  cases <- list(
    list(quote(qm_fit(changed("x", 2, 12))), "x, row 2: 12 is above n \\(10\\)"),
    list(quote(qm_fit(changed("x", 3, 2.5))), "x, row 3: 2.5 is not a whole number"),
    list(quote(qm_fit(changed("x", 1, -1))), "x, row 1: -1 is negative"),
    list(quote(qm_fit(changed("n", 1, NA))), "n, row 1: missing \\(NA\\)"),
    list(quote(qm_fit(changed("n", 2, 0))), "n, row 2: 0 is below 1"),
    list(quote(qm_fit(good, x = "diseased")), "data has no column \"diseased\" \\(argument x\\)"),
    list(quote(qm_fit(good, n = "group")), "column \"group\" \\(argument n\\) is character, not numbers"),
    list(quote(qm_fit(transform(good, total = n, n = NULL), n = "total")), NA),
    list(quote(qm_fit(changed("x", 2, 11), n = "n", x = "x")), "x, row 2: 11 is above n"),
    list(quote(qm_fit(transform(good, d = c(1, 12, 3)), x = "d")), "x = \"d\", row 2: 12 is above n \\(10\\)"),
    list(quote(qm_fit(changed("group", 2, NA), set = "group")), "set = \"group\", row 2: missing"),
    list(quote(qm_fit(transform(good, k = c(1, 0, 2)), counts = "k")), "counts = \"k\", row 2: 0 is below 1"),
    list(quote(qm_fit(good, level = 1.5)), "level is 1.5 \\(a number between 0 and 1\\)"),
    list(quote(qm_fit(good, bootstrap = -1)), "bootstrap must be a whole number"),
    list(quote(qm_fit(good, threads = 1.5)), "threads must be a whole number"),
    list(quote(qm_fit(1:3)), "data must be a data frame or a list of columns \\(it is integer\\)"),
    list(quote(qm_compare(good)), "set must name the column")
  )
  for (case in cases) {
    if (is.na(case[[2]])) {
      expect_no_error(eval(case[[1]]))
    } else {
      expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
    }
  }
  # the error is the caller's call, not an internal one
  error <- tryCatch(qm_fit(changed("x", 2, 12)), error = identity)
  expect_identical(conditionCall(error)[[1]], as.name("qm_fit"))
})
