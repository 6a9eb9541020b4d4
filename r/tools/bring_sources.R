# What the package takes from the repository around it, and the files its build makes. Run from the
# package's folder:
#   Rscript tools/bring_sources.R bring REPOSITORY  brings in the C++ sources that the binding reaches
#       (every header it includes, transitively, and each header's .cpp) as src/core, the real data of
#       the examples as inst/extdata, and the data tool's own output on those data as
#       tests/testthat/tool for the tests to compare with, so that the folder is a self-contained
#       package for R CMD build (the CMake build's r_package does this in a copy of the folder);
#   Rscript tools/bring_sources.R configure  (configure, before R CMD INSTALL compiles) brings them in
#       from the repository above when they are missing (R CMD INSTALL of the repository's own r/),
#       then writes src/Makevars from src/Makevars.in: the objects of src/core, and the flag that keeps
#       the compiler from fusing multiplies and adds, as the data tool is compiled, where it takes it;
#   Rscript tools/bring_sources.R cleanup  (cleanup, which R CMD build runs before it packs the folder)
#       removes what configure and the compiler made, and refuses to let a package without its
#       sources be packed.

arguments <- commandArgs(trailingOnly = TRUE)
step <- arguments[1L]
if (is.na(step) || !step %in% c("bring", "configure", "cleanup") || (step == "bring") != (length(arguments) == 2L)) {
  stop("usage: bring_sources.R bring REPOSITORY | configure | cleanup")
}

have_sources <- function() file.exists(file.path("src", "core", "fittool", "api", "api.h"))

write_makevars <- function() {
  objects <- list.files(file.path("src", "core"), pattern = "[.]cpp$", recursive = TRUE)
  objects <- paste0("core/", sub("[.]cpp$", ".o", sort(objects)))
  compiler <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX20"), stdout = TRUE)
  probe <- tempfile(fileext = ".cpp")
  writeLines("int main() { return 0; }", probe)
  object <- sub("[.]cpp$", ".o", probe)
  accepted <- system(paste(compiler, "-ffp-contract=off -c", shQuote(probe), "-o", shQuote(object)),
                     ignore.stdout = TRUE, ignore.stderr = TRUE) == 0L
  unlink(c(probe, object))
  makevars <- readLines(file.path("src", "Makevars.in"))
  makevars <- sub("@FP_CONTRACT_OFF@", if (accepted) "-ffp-contract=off" else "", makevars, fixed = TRUE)
  makevars <- sub("@CORE_OBJECTS@", paste(objects, collapse = " \\\n  "), makevars, fixed = TRUE)
  writeLines(makevars, file.path("src", "Makevars"))
}

if (step == "cleanup") {
  made <- list.files("src", pattern = "[.](o|so)$", recursive = TRUE, full.names = TRUE)
  unlink(c(made, file.path("src", "Makevars")))
  if (!have_sources()) {
    stop("the package has no C++ sources in src/core: build it with the CMake build's target r_package ",
         "(cmake --build BUILD --target r_package), which brings them in from the repository")
  }
  quit(save = "no", status = 0)
}
repository <- if (step == "bring") arguments[2L] else ".."
if (step == "configure" && (have_sources() || !file.exists(file.path(repository, "src", "fittool", "api", "api.h")))) {
  if (!have_sources()) stop("the package has no C++ sources in src/core and is not inside the repository")
  write_makevars()
  quit(save = "no", status = 0)
}
repository <- normalizePath(repository, mustWork = TRUE)
source_dir <- file.path(repository, "src")

# Includes of a file, as paths under src/: an include names a path from src/ or from the file's folder.
includes <- function(path) {
  lines <- readLines(file.path(source_dir, path), warn = FALSE)
  named <- sub('^#include "([^"]+)".*$', "\\1", grep('^#include "', lines, value = TRUE))
  vapply(named, function(name) {
    if (file.exists(file.path(source_dir, name))) name else file.path(dirname(path), name)
  }, "", USE.NAMES = FALSE)
}

binding_includes <- sub('^#include "([^"]+)".*$', "\\1",
                        grep('^#include "', readLines(file.path("src", "quillmere_r.cpp")), value = TRUE))
# The implementations of a header: the .cpp files of its folder (tests and mains aside) of the same
# name, or that include it and no other header of the folder.
implementations <- function(path) {
  folder <- dirname(path)
  candidates <- list.files(file.path(source_dir, folder), pattern = "[.]cpp$")
  candidates <- file.path(folder, candidates[!grepl("(_test|^main)[.]cpp$", candidates)])
  Filter(function(candidate) {
    same_folder <- Filter(function(included) dirname(included) == folder, includes(candidate))
    sub("[.]cpp$", ".h", candidate) == path || identical(unique(same_folder), path)
  }, candidates)
}

pending <- binding_includes
files <- character()
while (length(pending) > 0L) {
  path <- pending[1L]
  pending <- pending[-1L]
  if (path %in% files) next
  if (!file.exists(file.path(source_dir, path))) stop("the sources have no ", path)
  files <- c(files, path)
  reached <- includes(path)
  if (grepl("[.]h$", path)) reached <- c(reached, implementations(path))
  pending <- c(pending, setdiff(reached, files))
}
files <- sort(unique(files))

core <- file.path("src", "core")
unlink(core, recursive = TRUE)
for (path in files) {
  dir.create(file.path(core, dirname(path)), recursive = TRUE, showWarnings = FALSE)
  file.copy(file.path(source_dir, path), file.path(core, path), overwrite = TRUE, copy.date = TRUE)
}

# The dogwood data of 1990 and 1991 as one table with a column of the year: 1990 from the CSV that the
# data tool's examples read, 1991 from the classic file (a title, a header whose first two fields are
# the number of units and their size, then each unit's x).
examples <- file.path(repository, "examples")
dogwood_1990 <- utils::read.csv(file.path(examples, "fit_tool_dogwood_csv", "dogwood_anthracnose_1990.csv"))
classic <- readLines(file.path(examples, "fit_tool_compare_dogwood_years", "dogwood_anthracnose_1991.dat"))
header <- as.integer(strsplit(trimws(classic[2L]), "[[:space:]]+")[[1L]])
x_1991 <- as.integer(unlist(strsplit(trimws(classic[-(1:2)]), "[[:space:]]+")))[seq_len(header[1L])]
dogwood <- rbind(data.frame(year = 1990L, plot = dogwood_1990$plot, n = dogwood_1990$n, x = dogwood_1990$x),
                 data.frame(year = 1991L, plot = seq_along(x_1991), n = header[2L], x = x_1991))
dir.create(file.path("inst", "extdata"), recursive = TRUE, showWarnings = FALSE)
utils::write.csv(dogwood, file.path("inst", "extdata", "dogwood.csv"), row.names = FALSE, quote = FALSE)
# Crowder's germination of Orobanche seeds on plates, by variety and root extract, as the data tool's
# regression example reads it.
invisible(file.copy(file.path(examples, "fit_tool_regression_orobanche", "orobanche.csv"),
                    file.path("inst", "extdata", "orobanche.csv"), overwrite = TRUE))
# The 1928 tomato spotted wilt field, quadrats of six plants at each of 24 dates and plots, as the
# data tool's power-law example reads it.
invisible(file.copy(file.path(examples, "fit_tool_power_law_tomato", "tomato_tswv_1928_quadrats.csv"),
                    file.path("inst", "extdata", "tomato_tswv_1928.csv"), overwrite = TRUE))
invisible(file.copy(file.path(examples, "DATA_LICENSE.md"), file.path("inst", "DATA_LICENSE.md"), overwrite = TRUE))

# The data tool's tables of those data (its end-to-end cases' expected files, checked against
# reference analyses made elsewhere).
tool <- file.path("tests", "testthat", "tool")
dir.create(tool, recursive = TRUE, showWarnings = FALSE)
expected <- c(dogwood_1990_results.csv = "fit_tool_dogwood_csv/stdout.expected",
              dogwood_1990_tables.csv = "fit_tool_dogwood_csv/tables.csv.expected",
              dogwood_years_results.csv = "fit_tool_compare_dogwood_years/stdout.expected",
              dogwood_years_comparisons.csv = "fit_tool_compare_dogwood_years/comparisons.csv.expected",
              orobanche_results.csv = "fit_tool_regression_orobanche/results.csv.expected",
              orobanche_coefficients.csv = "fit_tool_regression_orobanche/coefficients.csv.expected",
              orobanche_term_tests.csv = "fit_tool_regression_orobanche/term_tests.csv.expected",
              orobanche_fitted.csv = "fit_tool_regression_orobanche/fitted.csv.expected",
              tomato_power_law.csv = "fit_tool_power_law_tomato/stdout.expected")
for (name in names(expected)) {
  invisible(file.copy(file.path(examples, expected[[name]]), file.path(tool, name), overwrite = TRUE))
}

if (step == "configure") write_makevars()
