# The package's copy of the dogwood data, and the data tool's own tables of them.
dogwood <- utils::read.csv(system.file("extdata", "dogwood.csv", package = "quillmere"))
dogwood_1990 <- dogwood[dogwood$year == 1990, ]
tool_table <- function(name) utils::read.csv(test_path("tool", name), stringsAsFactors = FALSE)

# Columns of a and b compared: texts and integers exactly, reals to a relative 1e-15, as R's own
# conversion of the tool's shortest round-trip decimals may differ from strtod's in the last bit.
expect_same_columns <- function(a, b, columns) {
  for (column in columns) {
    if (is.double(a[[column]]) || is.double(b[[column]])) {
      expect_equal(a[[column]], b[[column]], tolerance = 1e-15, label = column)
    } else {
      expect_identical(as.vector(a[[column]]), as.vector(b[[column]]), label = column)
    }
  }
}
