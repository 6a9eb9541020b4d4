orobanche <- utils::read.csv(system.file("extdata", "orobanche.csv", package = "quillmere"))

test_that("qm_regression on R's design gives the tool's tables of its own design", {
  fit <- qm_regression(p = ~ seed * extract, data = orobanche, x = "germinated", n = "seeds", file = "orobanche.csv")
  tool <- tool_table("orobanche_coefficients.csv")
  expect_identical(names(fit$coefficients), names(tool))
  tool$level[is.na(tool$level)] <- ""
  # the same fit of the same cells; R builds the design, the tool its own, and their columns agree
  # to the last bit, so every value does
  expect_same_columns(fit$coefficients, tool, setdiff(names(tool), "title"))
  tests <- tool_table("orobanche_term_tests.csv")
  expect_identical(names(fit$term_tests), names(tests))
  expect_same_columns(fit$term_tests, tests, setdiff(names(tests), "title"))
  fitted <- tool_table("orobanche_fitted.csv")
  expect_identical(names(fit$fitted), names(fitted))
  # the tool's line is the file's (after its header), qm_regression's the data frame's row
  expect_identical(fit$fitted$line, fitted$line - 1L)
  expect_same_columns(fit$fitted, fitted, setdiff(names(fitted), "line"))
  results <- tool_table("orobanche_results.csv")
  results$model_message[is.na(results$model_message)] <- ""
  results$theta_model <- as.character(results$theta_model)
  expect_same_columns(fit$model, results, names(fit$model))
})

test_that("the methods read the fit as R's model functions do", {
  fit <- qm_regression(p = ~ seed * extract, data = orobanche, x = "germinated", n = "seeds")
  expect_identical(names(coef(fit, "p")), colnames(model.matrix(~ seed * extract, orobanche)))
  expect_identical(length(coef(fit)), 5L)
  expect_equal(unname(sqrt(diag(vcov(fit)))), fit$coefficients$se, tolerance = 1e-15)
  expect_identical(unname(confint(fit)[, 1]), fit$coefficients$ci_low)
  expect_error(confint(fit, level = 0.9), "level = 0.9")
  expect_identical(attr(logLik(fit), "df"), 5L)
  expect_equal(AIC(fit), -2 * as.numeric(logLik(fit)) + 2 * 5, tolerance = 1e-15)
  expect_identical(nobs(fit), 21L)
  # predict at the data's own rows is the fitted p; at new rows it is the model's p of their cell
  expect_identical(predict(fit), fit$fitted$p_fitted)
  new <- predict(fit, newdata = orobanche[c(1, 21), c("seed", "extract")])
  expect_equal(unname(new), fit$fitted$p_fitted[c(1, 21)], tolerance = 1e-14)
  expect_equal(predict(fit, newdata = orobanche[1, ], type = "link"), qlogis(fit$fitted$p_fitted[1]),
               tolerance = 1e-14, ignore_attr = TRUE)
  expect_equal(predict(fit, parameter = "theta"), rep(exp(coef(fit, "theta")[[1]]), 21), tolerance = 1e-14)
  expect_output(print(fit), "seed:extract")
})

test_that("qm_regression is VGAM's and glmmTMB's beta-binomial regression", {
  skip_if_not_installed("VGAM")
  fit <- qm_regression(p = ~ seed * extract, data = orobanche, x = "germinated", n = "seeds")
  vgam <- VGAM::vglm(cbind(germinated, seeds - germinated) ~ seed * extract, VGAM::betabinomial,
                     data = orobanche, trace = FALSE, epsilon = 1e-12, maxit = 100)
  # VGAM's second linear predictor, an intercept alone, is logit(rho) = logit(theta / (1 + theta)) =
  # log(theta); its Fisher scoring stops about 1e-7 from the maximum in the coefficients
  coefficients <- VGAM::coef(vgam)
  expect_equal(unname(coef(fit, "p")), unname(coefficients[c(1, 3, 4, 5)]), tolerance = 1e-6)
  expect_equal(unname(coef(fit, "theta")), unname(coefficients[2]), tolerance = 1e-6)
  expect_equal(as.numeric(logLik(fit)), as.numeric(VGAM::logLik(vgam)), tolerance = 1e-10)
  skip_if_not_installed("glmmTMB")
  # theta on a covariate: glmmTMB's dispersion phi is 1 / theta, so its dispersion coefficients are
  # ours with their sign turned; its optimiser stops within about 1e-6 of the maximum's coefficients
  fit <- qm_regression(p = ~ seed * extract, theta = ~ extract, data = orobanche, x = "germinated", n = "seeds")
  tmb <- glmmTMB::glmmTMB(cbind(germinated, seeds - germinated) ~ seed * extract, dispformula = ~ extract,
                          family = glmmTMB::betabinomial, data = orobanche)
  expect_equal(unname(coef(fit, "p")), unname(glmmTMB::fixef(tmb)$cond), tolerance = 1e-5)
  expect_equal(unname(coef(fit, "theta")), unname(-glmmTMB::fixef(tmb)$disp), tolerance = 1e-5)
  expect_equal(as.numeric(logLik(fit)), as.numeric(logLik(tmb)), tolerance = 1e-9)
})

test_that("faults of the model are errors naming the model and the column", {
  data <- orobanche
  data$dose <- seq_len(nrow(data))
  data$twice <- 2 * data$dose
  data$gap <- data$dose
  data$gap[4] <- NA
  cases <- list(
    list(quote(qm_regression(p = ~ seed, data = data, x = "germinated", n = "seeds")), NA),
    list(quote(qm_regression(p = ~ colour, data = data, x = "germinated", n = "seeds")),
         "the p model names colour, which data does not have"),
    list(quote(qm_regression(p = germinated ~ seed, data = data, x = "germinated", n = "seeds")),
         "p must be a one-sided formula"),
    list(quote(qm_regression(p = ~ 0 + seed, data = data, x = "germinated", n = "seeds")),
         "the p model has no intercept"),
    list(quote(qm_regression(theta = ~ dose + twice, data = data, x = "germinated", n = "seeds")),
         "the theta model's column twice is a combination of the others"),
    list(quote(qm_regression(p = ~ gap, data = data, x = "germinated", n = "seeds")),
         "the p model's column gap, row 4: missing"),
    list(quote(qm_regression(p = ~ seed, data = data, x = "germinated", n = "plate")),
         "x = \"germinated\", row 1: 10 is above n = \"plate\" \\(1\\)")
  )
  for (case in cases) {
    if (is.na(case[[2]])) expect_no_error(eval(case[[1]]))
    else expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})
