test_that("qm_tables gives the tool's frequency table", {
  tool <- tool_table("dogwood_1990_tables.csv")
  tables <- qm_tables(dogwood_1990, threads = 1)
  expect_identical(names(tables), names(tool))
  expect_same_columns(tables, tool, setdiff(names(tool), "file"))
})

test_that("qm_compare gives the tool's comparisons, bootstrap included", {
  tool <- tool_table("dogwood_years_comparisons.csv")
  comparisons <- qm_compare(dogwood, set = "year", bootstrap = 999, seed = 1, threads = 2)
  expect_identical(names(comparisons), names(tool))
  # the tool's data sets are set 1 of each of two files, these sets 1 and 2 of one data frame; their
  # bootstrap streams differ, so their p-values agree to within the bootstrap's own error (a standard
  # error of at most sqrt(0.5 * 0.5 / 1000) = 0.016)
  differ <- c("file_a", "file_b", "set_a", "set_b", "title_a", "title_b", "p_value_bootstrap")
  expect_same_columns(comparisons, tool, setdiff(names(tool), differ))
  expect_identical(is.na(comparisons$p_value_bootstrap), is.na(tool$p_value_bootstrap))
  expect_lt(max(abs(comparisons$p_value_bootstrap - tool$p_value_bootstrap), na.rm = TRUE), 0.05)
  expect_identical(comparisons$title_b[comparisons$kind == "pairwise"], "1991")
})

test_that("qm_compare warns of the data sets it leaves out", {
  data <- rbind(dogwood, data.frame(year = 1992L, plot = 1:3, n = 10L, x = 0L))
  expect_warning(comparisons <- qm_compare(data, set = "year", threads = 1), "left out .*1992.*p_at_boundary")
  expect_identical(unique(comparisons$data_sets), 2L)
  expect_length(attr(comparisons, "left_out"), 1L)
  expect_warning(qm_compare(dogwood_1990, set = "year", threads = 1), "at least two data sets")
})

test_that("qm_power_law gives the tool's power law of the same data sets", {
  tomato <- utils::read.csv(system.file("extdata", "tomato_tswv_1928.csv", package = "quillmere"))
  law <- qm_power_law(tomato, set = "set", threads = 2)
  tool <- tool_table("tomato_power_law.csv")
  tool$message[is.na(tool$message)] <- ""
  expect_identical(names(law), names(tool))
  expect_same_columns(law, tool, names(tool))
  points <- attr(law, "data_sets")
  expect_identical(nrow(points), 24L)
  # the law is the least-squares line of ln V_obs on ln V_bin: R's lm on the same points
  line <- lm(log(var_observed) ~ log(var_binomial), data = points)
  expect_equal(unname(coef(line)), c(law$ln_a, law$b), tolerance = 1e-12)
  expect_equal(summary(line)$r.squared, law$r_squared, tolerance = 1e-12)
})

test_that("qm_power_law warns of the data sets it leaves out", {
  data <- rbind(dogwood, data.frame(year = 1992L, plot = 1:3, n = 10L, x = 0L))
  expect_warning(expect_warning(law <- qm_power_law(data, set = "year", threads = 1), "left out .*1992"), "3 data sets")
  expect_identical(law$excluded, 1L)
  expect_true(is.na(law$b))
})
