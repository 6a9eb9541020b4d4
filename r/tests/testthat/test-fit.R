test_that("qm_fit gives the tool's results table, its columns in its order", {
  tool <- tool_table("dogwood_1990_results.csv")
  fit <- qm_fit(dogwood_1990, threads = 1)
  expect_identical(names(fit), names(tool))
  expect_identical(nrow(fit), 1L)
  tool$message[is.na(tool$message)] <- ""
  expect_same_columns(fit, tool, setdiff(names(tool), c("file", "title")))
})

test_that("qm_fit given the tool's file name gives its bootstrap p-values too", {
  tool <- tool_table("dogwood_years_results.csv")
  tool$message[is.na(tool$message)] <- ""
  for (year in 1990:1991) {
    file <- sprintf("dogwood_anthracnose_%d.dat", year)
    fit <- qm_fit(dogwood[dogwood$year == year, ], bootstrap = 999, seed = 1, threads = 2, file = file)
    expect_identical(names(fit), names(tool))
    # the classic files' layout is "equal"; the same units as rows are "units"
    expect_same_columns(fit, tool[tool$file == file, ], setdiff(names(tool), c("title", "layout")))
  }
})

test_that("a set column makes data sets numbered and titled in order of first appearance", {
  fits <- qm_fit(dogwood[order(-dogwood$year), ], set = "year", threads = 1)
  expect_identical(fits$set, 1:2)
  expect_identical(fits$title, c("1991", "1990"))
  expect_identical(fits$units, c(161L, 168L))
  expect_identical(qm_fit(dogwood_1990, threads = 1)$title, "dogwood_1990")
})

test_that("no value depends on the number of threads", {
  one <- qm_fit(dogwood, set = "year", bootstrap = 199, seed = 7, threads = 1)
  three <- qm_fit(dogwood, set = "year", bootstrap = 199, seed = 7, threads = 3)
  expect_identical(one, three)
})

test_that("the log-likelihoods are those of R's own fits", {
  fit <- qm_fit(dogwood_1990, threads = 1)
  binomial <- glm(cbind(x, n - x) ~ 1, family = binomial, data = dogwood_1990)
  # glm's deviance converges to about 1e-8; its log-likelihood includes the binomial constant too
  expect_equal(fit$loglik_binomial, as.numeric(logLik(binomial)), tolerance = 1e-10)
  expect_equal(fit$p_binomial, unname(plogis(coef(binomial))), tolerance = 1e-10)
  skip_if_not_installed("VGAM")
  beta_binomial <- VGAM::vglm(cbind(x, n - x) ~ 1, VGAM::betabinomial, data = dogwood_1990, trace = FALSE)
  # VGAM's Fisher scoring stops at a relative change of about 1e-7 in the deviance, and its rho is
  # theta / (1 + theta)
  expect_equal(fit$loglik_bb, as.numeric(logLik(beta_binomial)), tolerance = 1e-7)
  estimates <- VGAM::Coef(beta_binomial)
  expect_equal(fit$p_ml, unname(estimates["mu"]), tolerance = 1e-5)
  expect_equal(fit$rho_ml, unname(estimates["rho"]), tolerance = 1e-5)
})

test_that("counts stand for as many equal units", {
  counted <- aggregate(list(count = rep(1L, nrow(dogwood_1990))), dogwood_1990[, c("x", "n")], length)
  by_counts <- qm_fit(counted, counts = "count", threads = 1)
  by_units <- qm_fit(dogwood_1990, threads = 1)
  expect_identical(by_counts$layout, "counts")
  # the same sums over rows taken in another order: equal to a relative 1e-12
  for (column in c("units", "observations", "affected", "p_ml", "theta_ml", "loglik_bb", "gof_bb_chisq",
                   "homogeneity_chisq")) {
    expect_equal(by_counts[[column]], by_units[[column]], tolerance = 1e-12, label = column)
  }
})

test_that("data sets that cannot be analysed keep their row, with a status and a message", {
  data <- data.frame(site = c("a", "b", "b", "c", "c"), x = c(1, 0, 0, 2, 3), n = c(5, 5, 5, 5, 5))
  fits <- qm_fit(data, set = "site", threads = 1)
  expect_identical(fits$status, c("rejected", "p_at_boundary", "theta_at_zero"))
  expect_match(fits$message[1], "fewer than 2 units")
  expect_true(is.na(fits$p_ml[1]))
})
