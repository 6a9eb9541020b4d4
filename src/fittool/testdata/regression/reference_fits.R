# Reference fits of the beta-binomial regression for the regression tests, computed apart from the
# data tool: logit(p) = X b, log(theta) = Z g, where theta = 1 / (alpha + beta) (glmmTMB's dispersion
# phi is 1 / theta, so its dispersion coefficients are -g).
#
# Route 1: the log-likelihood as the products over j < x of (p + j theta), over j < n - x of
# (1 - p + j theta) and over j < n of 1 / (1 + j theta), unit by unit, with its analytic gradient, maximised by nlminb to
# rel.tol 1e-15 and polished by Newton steps on a numerical Hessian of the analytic gradient (numDeriv);
# SEs from the inverse of that Hessian; profile-likelihood intervals by uniroot (tol 1e-12) on the
# profile maximised by nlminb.  Route 2: glmmTMB's fit of the same model, printed beside route 1 as a
# check.  Run: Rscript reference_fits.R > reference_fits.txt (in this folder).
suppressMessages({ library(glmmTMB); library(numDeriv) })

loglik_parts <- function(par, X, Z, x, n) {
  b <- par[seq_len(ncol(X))]; g <- par[ncol(X) + seq_len(ncol(Z))]
  p <- plogis(drop(X %*% b)); theta <- exp(drop(Z %*% g))
  ll <- sum(lchoose(n, x)); d_p <- numeric(length(x)); d_theta <- numeric(length(x))
  for (i in seq_along(x)) {
    j <- seq_len(x[i]) - 1; k <- seq_len(n[i] - x[i]) - 1; m <- seq_len(n[i]) - 1
    ll <- ll + sum(log(p[i] + j * theta[i])) + sum(log(1 - p[i] + k * theta[i])) - sum(log1p(m * theta[i]))
    d_p[i] <- sum(1 / (p[i] + j * theta[i])) - sum(1 / (1 - p[i] + k * theta[i]))
    d_theta[i] <- sum(j / (p[i] + j * theta[i])) + sum(k / (1 - p[i] + k * theta[i])) - sum(m / (1 + m * theta[i]))
  }
  grad <- c(drop(crossprod(X, d_p * p * (1 - p))), drop(crossprod(Z, d_theta * theta)))
  if (!is.finite(ll)) { ll <- -Inf; grad[] <- 0 }
  list(ll = ll, grad = grad)
}

maximise <- function(X, Z, x, n, start, fixed = NULL, fixed_value = NA) {
  free <- setdiff(seq_along(start), fixed)
  full <- function(q) { par <- start; par[free] <- q; if (!is.null(fixed)) par[fixed] <- fixed_value; par }
  f <- function(q) -loglik_parts(full(q), X, Z, x, n)$ll
  gr <- function(q) -loglik_parts(full(q), X, Z, x, n)$grad[free]
  fit <- nlminb(start[free], f, gr, control = list(rel.tol = 1e-15, x.tol = 1e-15, eval.max = 5000, iter.max = 5000))
  q <- fit$par
  for (k in 1:6) {  # Newton polish on the analytic gradient
    H <- jacobian(gr, q)
    step <- tryCatch(solve(H, gr(q)), error = function(e) rep(0, length(q)))
    q_new <- q - step
    if (f(q_new) <= f(q) + 1e-12) q <- q_new
  }
  list(par = full(q), ll = -f(q))
}

reference <- function(name, data, x, n, p_formula, theta_formula, level = 0.95) {
  X <- model.matrix(p_formula, data); Z <- model.matrix(theta_formula, data)
  xv <- data[[x]]; nv <- data[[n]]
  start <- c(qlogis(sum(xv) / sum(nv)), rep(0, ncol(X) - 1), log(0.1), rep(0, ncol(Z) - 1))
  fit <- maximise(X, Z, xv, nv, start)
  gr <- function(par) loglik_parts(par, X, Z, xv, nv)$grad
  info <- -jacobian(gr, fit$par)
  cov <- solve(info)
  se <- sqrt(diag(cov))
  cut <- qchisq(level, 1) / 2
  ends <- matrix(NA, length(se), 2)
  for (k in seq_along(se)) {
    # each profile maximum starts from the last two extrapolated to v: where a theta runs towards 0
    # the likelihood is flat in its direction, and a start that has not moved with v cannot climb back
    memory <- new.env()
    prof <- function(v) {
      start <- fit$par
      if (!is.null(memory$v2)) start <- memory$p2 + (v - memory$v2) * (memory$p2 - memory$p1) / (memory$v2 - memory$v1)
      else if (!is.null(memory$v1)) start <- memory$p1
      start[k] <- v
      if (!is.finite(loglik_parts(start, X, Z, xv, nv)$ll)) start <- fit$par
      m <- maximise(X, Z, xv, nv, start, k, v)
      from_fit <- maximise(X, Z, xv, nv, fit$par, k, v)
      if (from_fit$ll > m$ll) m <- from_fit
      memory$v1 <- memory$v2; memory$p1 <- memory$p2; memory$v2 <- v; memory$p2 <- m$par
      if (is.null(memory$v1)) { memory$v1 <- fit$par[k]; memory$p1 <- fit$par }
      fit$ll - m$ll - cut
    }
    for (side in 1:2) {
      memory$v1 <- NULL; memory$v2 <- NULL
      dir <- if (side == 1) -1 else 1
      far <- fit$par[k] + dir * 3 * se[k]
      while (prof(far) < 0 && abs(far - fit$par[k]) < 200 * se[k]) far <- fit$par[k] + 2 * (far - fit$par[k])
      ends[k, side] <- if (prof(far) < 0) dir * Inf else
        uniroot(prof, sort(c(fit$par[k], far)), tol = 1e-12)$root
    }
  }
  names_all <- c(paste0("p:", colnames(X)), paste0("theta:", colnames(Z)))
  # glmmTMB's fit of the same model, as a check of route 1
  data$.x <- xv; data$.f <- nv - xv
  tmb <- glmmTMB(update(p_formula, cbind(.x, .f) ~ .), dispformula = theta_formula, family = betabinomial,
                 data = data, control = glmmTMBControl(optCtrl = list(iter.max = 1e4, eval.max = 1e4, rel.tol = 1e-14)))
  tmb_par <- c(fixef(tmb)$cond, -fixef(tmb)$disp)
  cat(sprintf("# %s: p %s, theta %s; loglik %.15g (glmmTMB %.15g); largest |difference| of the coefficients from glmmTMB's %.3g\n",
              name, deparse(p_formula), deparse(theta_formula), fit$ll, as.numeric(logLik(tmb)), max(abs(tmb_par - fit$par))))
  for (k in seq_along(se))
    cat(sprintf("%s\t%s\t%.15g\t%.15g\t%.15g\t%.15g\n", name, names_all[k], fit$par[k], se[k], ends[k, 1], ends[k, 2]))
  invisible(fit)
}

drop_test <- function(name, data, x, n, p_full, theta_full, p_reduced, theta_reduced, term) {
  ll <- function(pf, tf) {
    X <- model.matrix(pf, data); Z <- model.matrix(tf, data)
    xv <- data[[x]]; nv <- data[[n]]
    start <- c(qlogis(sum(xv) / sum(nv)), rep(0, ncol(X) - 1), log(0.1), rep(0, ncol(Z) - 1))
    c(maximise(X, Z, xv, nv, start)$ll, ncol(X) + ncol(Z))
  }
  full <- ll(p_full, theta_full); reduced <- ll(p_reduced, theta_reduced)
  lr <- 2 * (full[1] - reduced[1]); df <- full[2] - reduced[2]
  cat(sprintf("%s\ttest\t%s\t%d\t%.15g\t%.15g\n", name, term, df, lr, pchisq(lr, df, lower.tail = FALSE)))
}

lirat <- read.csv("lirat.csv"); orob <- read.csv("orobanche.csv"); toxop <- read.csv("toxop.csv")
prats <- read.csv("prats.csv")
cat("# data set\tcoefficient\testimate\tse\tci_low\tci_high (95 % profile)\n")
reference("lirat", lirat, "R", "N", ~ hb + factor(grp), ~ 1)
reference("lirat_theta", lirat, "R", "N", ~ hb + factor(grp), ~ log(hb))
reference("orobanche", orob, "germinated", "seeds", ~ seed * extract, ~ 1)
reference("orobanche_theta", orob, "germinated", "seeds", ~ seed + extract, ~ extract)
reference("toxop", toxop, "positive", "ssize", ~ rainfall, ~ 1)
reference("prats", prats, "alive", "size", ~ factor(treatment), ~ factor(treatment))
cat("# data set\ttest\tterm\tdf\tlr_statistic\tp_value\n")
drop_test("lirat", lirat, "R", "N", ~ hb + factor(grp), ~ 1, ~ factor(grp), ~ 1, "p:hb")
drop_test("lirat", lirat, "R", "N", ~ hb + factor(grp), ~ 1, ~ hb, ~ 1, "p:factor(grp)")
drop_test("lirat", lirat, "R", "N", ~ hb + factor(grp), ~ 1, ~ 1, ~ 1, "model")
drop_test("orobanche", orob, "germinated", "seeds", ~ seed * extract, ~ 1, ~ seed + extract, ~ 1, "p:seed:extract")
drop_test("orobanche", orob, "germinated", "seeds", ~ seed * extract, ~ 1, ~ 1, ~ 1, "model")
drop_test("orobanche_theta", orob, "germinated", "seeds", ~ seed + extract, ~ extract, ~ seed + extract, ~ 1, "theta:extract")
drop_test("orobanche_theta", orob, "germinated", "seeds", ~ seed + extract, ~ extract, ~ extract, ~ extract, "p:seed")
drop_test("prats", prats, "alive", "size", ~ factor(treatment), ~ factor(treatment), ~ factor(treatment), ~ 1, "theta:factor(treatment)")
drop_test("prats", prats, "alive", "size", ~ factor(treatment), ~ factor(treatment), ~ 1, ~ 1, "model")
# timing of glmmTMB's fit alone on lirat's model with one numeric and one four-level factor covariate
lirat$.x <- lirat$R; lirat$.f <- lirat$N - lirat$R
t <- system.time(for (i in 1:20) glmmTMB(cbind(.x, .f) ~ hb + factor(grp), family = betabinomial, data = lirat))
cat(sprintf("# glmmTMB fit of lirat, hb + factor(grp): %.1f ms per fit (20 fits)\n", 1000 * t[["elapsed"]] / 20))
