// The regression against fits computed apart from it (testdata/regression/reference_fits.R: R, the
// likelihood unit by unit, nlminb, uniroot on the profile, with glmmTMB's fit as a check), the
// likelihood's derivatives against finite differences, the intercept-only model against the one-sample
// fit, and the design faults.

#include "fittool/regression/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "fittool/analysis/likelihood.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/read/read_test_files.h"

namespace quillmere::fittool {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// The path is built from the source directory given at compile time, so the tests do not depend on
// the working directory. The intercept-only test reaches the neighbouring reference folder through
// parent_path().
const std::filesystem::path data_folder =
    std::filesystem::path(QUILLMERE_SOURCE_DIR) / "src" / "fittool" / "testdata" / "regression";

// Estimates and ends are on the scale of the linear predictors, logit(p) or log(theta). The
// standard error also serves as the unit of the tolerances.
struct ReferenceCoefficient {
  const char* parameter;
  const char* name;
  double estimate, se, ci_low, ci_high;
};
// One file can serve several fits (lirat and lirat_theta), so name, not file, is the key that the
// rows of reference_tests look up. x and n are the headers of the count columns.
struct ReferenceFit {
  const char* name;
  const char* file;
  const char* x;
  const char* n;
  const char* p_model;
  const char* theta_model;
  // In the order of the design's columns, the p side first and then the theta side, because the
  // test pairs them with the result by position.
  std::vector<ReferenceCoefficient> coefficients;
};
struct ReferenceTest {
  const char* fit;
  const char* parameter;  // "" for the whole model
  const char* term;
  std::int64_t df;
  double lr_statistic, p_value;
};

// An interval end of -infinity on a theta intercept means that the profile never rules out theta =
// 0, the binomial, where log(theta) has no lower limit.
const ReferenceFit reference_fits[] = {
    {"lirat", "lirat", "R", "N", "hb + factor(grp)", "1",
     {
         {"p", "(Intercept)", 2.12912440229348, 0.867487083334106, 0.411952098511663, 3.84576885366546},
         {"p", "hb", -0.169294023687052, 0.177236014518253, -0.511206599221691, 0.192223141757666},
         {"p", "factor(grp)2", -2.44030335035823, 0.85068168380139, -4.21678344730864, -0.814423528012369},
         {"p", "factor(grp)3", -2.83681839559791, 1.32907838987319, -5.67180908913978, -0.359790737118329},
         {"p", "factor(grp)4", -2.28655654810524, 1.81690511451455, -6.07599957550298, 1.15869750682131},
         {"theta", "(Intercept)", -1.17718127668259, 0.335457190991479, -1.85259403444985, -0.523112435161128},
     }},
    {"lirat_theta", "lirat", "R", "N", "hb + factor(grp)", "log(hb)",
     {
         {"p", "(Intercept)", 1.67859850060944, 0.893896336659095, -0.115362672562478, 3.42806383153807},
         {"p", "hb", -0.110624530145192, 0.171070426641086, -0.439483544890803, 0.244391760018575},
         {"p", "factor(grp)2", -2.77245807634903, 0.774725796073009, -4.42653331025838, -1.29325939946766},
         {"p", "factor(grp)3", -3.59497339178434, 1.27304354857622, -6.34950831854454, -1.22716525616955},
         {"p", "factor(grp)4", -3.08712433690563, 1.67593744111306, -6.66755800238131, 0.0659288395659106},
         {"theta", "(Intercept)", 3.44503605009893, 1.87377739339817, 0.190726499948993, 7.76783884589916},
         {"theta", "log(hb)", -2.74223856892415, 1.13146546173803, -5.48602205468043, -0.843106933157373},
     }},
    {"orobanche", "orobanche", "germinated", "seeds", "seed * extract", "1",
     {
         {"p", "(Intercept)", -0.444559980520493, 0.218255643343164, -0.910030380453214, -0.0207826488008522},
         {"p", "seedaegyptiaca75", -0.0973905697012562, 0.273668596334942, -0.63687418038605, 0.48468461948081},
         {"p", "extractcucumber", 0.522143549220709, 0.29682271298851, -0.0836658784137112, 1.12323450478462},
         {"p", "seedaegyptiaca75:extractcucumber", 0.797924712383655, 0.377954821257463, 0.0308427689663393, 1.58283768851926},
         {"theta", "(Intercept)", -4.3807799323266, 0.929795182846549, -infinity, -2.9598528641889},
     }},
    {"orobanche_theta", "orobanche", "germinated", "seeds", "seed + extract", "extract",
     {
         {"p", "(Intercept)", -0.778067648731736, 0.216526574001284, -1.26036870809786, -0.364389792774733},
         {"p", "seedaegyptiaca75", 0.430357930367704, 0.221262760943987, -0.031356427140693, 0.887120118047767},
         {"p", "extractcucumber", 1.0246013603797, 0.204907505315124, 0.591701236989624, 1.44685147888068},
         {"theta", "(Intercept)", -3.36959439399088, 0.872042435522469, -6.90807357164217, -1.8259706222012},
         {"theta", "extractcucumber", -1.48138254974904, 1.98791213927869, -infinity, 2.73896266717667},
     }},
    {"toxop", "toxop", "positive", "ssize", "rainfall", "1",
     {
         {"p", "(Intercept)", -0.118259962965024, 1.36735354578661, -2.90742709050526, 2.64384736442919},
         {"p", "rainfall", 5.09794584109179e-07, 0.000708243122903006, -0.00143970476929738, 0.0014383428984199},
         {"theta", "(Intercept)", -2.7570045554611, 0.51042397401191, -3.96260323333252, -1.8462406728386},
     }},
    {"prats", "prats", "alive", "size", "factor(treatment)", "factor(treatment)",
     {
         {"p", "(Intercept)", 2.17493484142753, 0.287743410453249, 1.57699615533596, 2.78953509054432},
         {"p", "factor(treatment)1", -1.12893117714648, 0.462327031092381, -2.06496852518438, -0.215838014379178},
         {"theta", "(Intercept)", -3.88184533435613, 2.45306920118454, -infinity, -1.47913536510511},
         {"theta", "factor(treatment)1", 3.11626417294806, 2.50706379890888, 0.432135549074944, infinity},
     }},
};
// A factor's df is its levels less one, so the four groups of lirat give 3. A model row counts the
// coefficients of both sides without the intercepts: prats has 1 + 1 = 2. For orobanche only
// seed:extract has a row among the terms, since it contains seed and extract.
const ReferenceTest reference_tests[] = {
    {"lirat", "p", "hb", 1, 0.881645851045789, 0.34775129006766},
    {"lirat", "p", "factor(grp)", 3, 12.2622204096715, 0.00653681566618278},
    {"lirat", "", "model", 4, 60.6202979723679, 2.14859560878821e-12},
    {"orobanche", "p", "seed:extract", 1, 4.13013592791715, 0.0421259669719708},
    {"orobanche", "", "model", 3, 21.4990391247941, 8.29166718806583e-05},
    {"orobanche_theta", "theta", "extract", 1, 0.706906599112131, 0.400472662703068},
    {"orobanche_theta", "p", "seed", 1, 3.38244017016153, 0.0658944278454672},
    {"prats", "theta", "factor(treatment)", 1, 5.64600790107437, 0.0174951568087577},
    {"prats", "", "model", 2, 7.71774245015644, 0.0210917939793215},
};

// Uses EXPECT, not ASSERT, because a fatal assertion can only stand in a function that returns
// void. A text that does not parse fails the test and yields an empty Formula.
Formula formula(const std::string& text) {
  std::string error;
  const std::optional<Formula> f = parse_formula(text, error);
  EXPECT_TRUE(f.has_value()) << error;
  return f.value_or(Formula{});
}

// Returns the first data set of the file, or an empty one if the reader delivered none. The reader
// gets both the path to open and a short name.
DataSet read_one(const std::string& file, const std::string& x, const std::string& n,
                 const std::vector<std::string>& covariates) {
  ReadOptions options;
  options.x_column = x;
  options.n_column = n;
  options.covariates = covariates;
  std::vector<DataSet> sets;
  const ReadSummary summary = read_data_sets((data_folder / (file + ".csv")).string(), file + ".csv", options,
                                             [&](DataSet&& d) { sets.push_back(std::move(d)); });
  // The streamed operand is evaluated only when the expectation fails, that is when errors has an
  // element, so front() is never called on an empty list.
  EXPECT_TRUE(summary.errors.empty()) << summary.errors.front();
  return sets.empty() ? DataSet{} : sets.front();
}

// The union of both sides' columns in order of first use, so that a column used on both, such as
// treatment in prats, is asked for once.
std::vector<std::string> columns_of(const Formula& a, const Formula& b) {
  std::vector<std::string> names = a.columns();
  for (const std::string& c : b.columns())
    if (std::find(names.begin(), names.end(), c) == names.end()) names.push_back(c);
  return names;
}

// The comparison is by content, since name is a std::string. A name that matches nothing gets the
// first entry, lirat, so a row of reference_tests has to spell its fit exactly.
const ReferenceFit& reference(const std::string& name) {
  for (const ReferenceFit& f : reference_fits)
    if (f.name == name) return f;
  return reference_fits[0];
}

// Both formulas are parsed before the file is read, because they decide which covariates the
// reader is asked for. The default options give 95% intervals and no bootstrap.
RegressionResult fit_reference(const ReferenceFit& r) {
  const Formula p = formula(r.p_model);
  const Formula theta = formula(r.theta_model);
  const DataSet data = read_one(r.file, r.x, r.n, columns_of(p, theta));
  return fit_regression(data, p, theta, RegressionOptions{});
}

TEST(regression, agrees_with_the_fits_computed_in_r) {
  for (const ReferenceFit& r : reference_fits) {
    SCOPED_TRACE(r.name);
    const RegressionResult result = fit_reference(r);
    EXPECT_EQ(result.status, FitStatus::converged) << result.message;
    // Fatal, because the loop indexes the result by the reference's count and would run past the
    // end of a shorter result.
    ASSERT_EQ(result.coefficients.size(), r.coefficients.size());
    for (std::size_t k = 0; k < r.coefficients.size(); ++k) {
      const ReferenceCoefficient& want = r.coefficients[k];
      const Coefficient& got = result.coefficients[k];
      SCOPED_TRACE(got.name);
      EXPECT_EQ(got.parameter, want.parameter);
      EXPECT_EQ(got.name, want.name);
      // the two maxima agree to about 1e-8 of the coefficients' errors; R's SEs come from a numerical
      // Hessian (about 1e-8 relative), its profile ends from uniroot at 1e-12 on inner maxima of nlminb
      EXPECT_NEAR(got.estimate, want.estimate, 1e-7 * want.se);
      // Scaling by the standard error makes the check independent of a covariate's units: for
      // toxop the intercept's error may differ by 1.4e-6, the rainfall slope's by only 7.1e-10.
      EXPECT_NEAR(got.se, want.se, 1e-6 * want.se);
      for (const auto& [end, expected] : {std::pair{got.ci_low, want.ci_low}, std::pair{got.ci_high, want.ci_high}}) {
        // The difference of two equal infinities is NaN, so an open end is compared by equality,
        // which also checks its sign.
        if (std::isinf(expected)) EXPECT_EQ(end, expected);
        else EXPECT_NEAR(end, expected, 1e-6 * want.se);
      }
    }
  }
}

TEST(regression, term_tests_and_the_whole_model_agree_with_r) {
  for (const ReferenceTest& t : reference_tests) {
    SCOPED_TRACE(std::string(t.fit) + " " + t.term);
    const RegressionResult result = fit_reference(reference(t.fit));
    // Start values that no reference row holds: if the result lacks the term, df stays -1 and the
    // check below fails instead of passing unnoticed.
    double statistic = not_available;
    std::int64_t df = -1;
    double p_value = not_available;
    if (std::string(t.term) == "model") {
      statistic = result.lr_model_statistic;
      df = result.lr_model_df.value_or(-1);
      p_value = result.lr_model_p_value;
    }
    for (const TermTest& test : result.term_tests) {
      // Both parts of the key are needed, because the same label can stand on both sides: prats
      // has factor(treatment) for p and for theta.
      if (test.parameter != t.parameter || test.term != t.term) continue;
      statistic = test.lr_statistic;
      df = test.df;
      p_value = test.p_value;
    }
    EXPECT_EQ(df, t.df);
    // each statistic is a difference of two maxima, each to about 1e-10
    EXPECT_NEAR(statistic, t.lr_statistic, 1e-7);
    // The relative part governs ordinary p-values (3.5e-8 for hb's 0.348). For lirat's model, p =
    // 2.1e-12, it would be 2.1e-19, so there the absolute 1e-12 decides.
    EXPECT_NEAR(p_value, t.p_value, 1e-7 * t.p_value + 1e-12);
  }
}

// Numeric, factor and interaction designs on both sides, at points away from the maximum; central
// differences of step h err by O(h^2) times the third derivative, about 1e-6 relative here.
TEST(regression, gradient_and_hessian_agree_with_finite_differences) {
  struct Case {
    const char* file;
    const char* x;
    const char* n;
    const char* p_model;
    const char* theta_model;
  };
  const Case cases[] = {
      {"lirat", "R", "N", "hb + factor(grp)", "log(hb)"},
      {"orobanche", "germinated", "seeds", "seed * extract", "extract"},
      {"toxop", "positive", "ssize", "log(rainfall)", "1"},
      {"prats", "alive", "size", "factor(treatment)", "factor(treatment)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Formula p = formula(c.p_model);
    const Formula theta = formula(c.theta_model);
    const DataSet data = read_one(c.file, c.x, c.n, columns_of(p, theta));
    RegressionDesign design;
    std::string error;
    ASSERT_TRUE(build_regression_design(data, p, theta, design, error)) << error;
    const std::size_t size = design.p_columns.size() + design.theta_columns.size();
    std::vector<double> b(size);
    // Alternating signs and shrinking sizes: 0.3, -0.1, 0.1, -0.05 and so on. At a maximum the
    // gradient is 0, and a wrong sign or factor in it would not show.
    for (std::size_t j = 0; j < size; ++j) b[j] = (j % 2 == 0 ? 0.3 : -0.2) / (1.0 + static_cast<double>(j));
    // The first theta column is the intercept and follows the p side's columns. At -1.5 it puts
    // theta near 0.22 before the other theta terms act.
    b[design.p_columns.size()] = -1.5;
    std::vector<double> gradient;
    std::vector<double> hessian;
    regression_log_likelihood(data, design, b, &gradient, &hessian);
    // A much smaller step would lose digits in the difference of two nearly equal values, and a
    // larger one would add truncation error.
    constexpr double h = 1e-5;
    for (std::size_t j = 0; j < size; ++j) {
      std::vector<double> up = b;
      std::vector<double> down = b;
      up[j] += h;
      down[j] -= h;
      std::vector<double> g_up;
      std::vector<double> g_down;
      // Asking for the gradient here lets one pair of evaluations check both entry j of the
      // gradient and column j of the Hessian.
      const double l_up = regression_log_likelihood(data, design, up, &g_up, nullptr);
      const double l_down = regression_log_likelihood(data, design, down, &g_down, nullptr);
      EXPECT_NEAR(gradient[j], (l_up - l_down) / (2 * h), 1e-6 * (1.0 + std::abs(gradient[j])));
      // Row k, column j is the change of gradient entry k with coefficient j. All size * size
      // entries are compared, so both halves of the symmetric matrix are checked.
      for (std::size_t k = 0; k < size; ++k)
        EXPECT_NEAR(hessian[k * size + j], (g_up[k] - g_down[k]) / (2 * h), 1e-6 * (1.0 + std::abs(hessian[k * size + j])));
    }
  }
}

// The parametric bootstrap of a term test: a share of B + 1 fixed by the seed and the data set, near
// the chi-square p-value where the asymptotics hold (orobanche's seed:extract, chi-square p = 0.042;
// with B = 199 the bootstrap p-value's standard error is about 0.014).
TEST(regression, bootstrap_p_values_of_the_term_tests) {
  const ReferenceFit& r = reference("orobanche");
  const Formula p = formula(r.p_model);
  const Formula theta = formula(r.theta_model);
  const DataSet data = read_one(r.file, r.x, r.n, columns_of(p, theta));
  RegressionOptions options;
  // Only the term tests are read here, so the profile intervals are left out to save their refits.
  options.intervals = false;
  options.bootstrap = 199;
  options.seed = 7;
  const RegressionResult first = fit_regression(data, p, theta, options);
  const RegressionResult again = fit_regression(data, p, theta, options);
  // seed and extract are contained in seed:extract and get no test of their own, so exactly one is
  // left. Fatal, because element 0 is read next.
  ASSERT_EQ(first.term_tests.size(), 1u);
  const double p_value = first.term_tests[0].p_value_bootstrap;
  EXPECT_EQ(p_value, again.term_tests[0].p_value_bootstrap);
  EXPECT_GT(p_value, 0.0);
  // About three and a half of the bootstrap's standard errors of 0.014.
  EXPECT_LT(std::abs(p_value - first.term_tests[0].p_value), 0.05);
  // With a denominator of 200, a p-value of 0.04 gives exactly 8. With 199 instead, 8/199 would
  // give 8.04 and fail.
  const double reached = p_value * 200.0;
  EXPECT_NEAR(reached, std::round(reached), 1e-9);
  options.seed = 8;
  // The p-values lie on a grid of 0.005, so two seeds can agree by chance. A change of seed, B or
  // random stream may call for another pair of seeds here.
  EXPECT_NE(fit_regression(data, p, theta, options).term_tests[0].p_value_bootstrap, p_value);
}

TEST(regression, the_intercept_only_model_is_the_one_sample_fit) {
  const std::filesystem::path folder = data_folder.parent_path() / "reference";
  for (const char* name : {"budworm", "carrots", "dogwood_anthracnose_1990", "pyrethrum_ray_blight", "tobacco_viruses"}) {
    SCOPED_TRACE(name);
    std::vector<DataSet> sets;
    read_data_sets((folder / (std::string(name) + ".csv")).string(), name, ReadOptions{},
                   [&](DataSet&& d) { sets.push_back(std::move(d)); });
    ASSERT_EQ(sets.size(), 1u);
    const MaximumLikelihood ml = Likelihood(sets[0].rows).maximise();
    const RegressionResult r = fit_regression(sets[0], formula("1"), formula("1"), RegressionOptions{});
    // Fatal, because the checks below index the coefficients and take logs, which need p strictly
    // between 0 and 1 and theta above 0.
    ASSERT_EQ(r.status, FitStatus::converged) << r.message;
    // both maxima are converged to relative steps of 1e-10
    EXPECT_NEAR(r.coefficients[0].estimate, std::log(ml.p / (1.0 - ml.p)), 1e-9);
    // The regression holds theta as its log, so an absolute difference of 1e-8 here is a relative
    // one of 1e-8 in theta itself.
    EXPECT_NEAR(r.coefficients[1].estimate, std::log(ml.theta), 1e-8);
    // Agreement this close also requires both likelihoods to include the same constant, the sum of
    // ln C(n, x).
    EXPECT_NEAR(r.log_likelihood, ml.log_likelihood, 1e-9 * std::abs(ml.log_likelihood));
    // With intercepts alone there is nothing to drop. An optional without a value does not equal
    // 0, so this also checks that the df is set.
    EXPECT_EQ(r.lr_model_df, 0);
  }
}

TEST(regression, a_fault_of_the_design_names_its_term) {
  struct Case {
    const char* what;
    const char* text;
    const char* p_model;
    const char* theta_model;
    const char* message;
  };
  const Case cases[] = {
      {"a factor of one level", "x,n,g,h\n1,5,A,1\n2,5,A,2\n", "g", "1",
       "f.csv: data set 1 \"f\": --p-model term g: a factor with one level, A (a factor of 2 or more levels)"},
      {"the log of 0", "x,n,g,h\n1,5,A,1\n2,5,B,0\n", "1", "log(h)",
       "f.csv:3: --theta-model term log(h): h is 0 (a value above 0 for a logarithm)"},
      {"linearly dependent columns", "x,n,g,h\n1,5,A,1\n2,5,B,2\n2,6,B,2\n", "g + h", "1",
       "f.csv: data set 1 \"f\": --p-model term h: column h is a linear combination of the columns before it (a "
       "design whose columns are linearly independent)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Formula p = formula(c.p_model);
    const Formula theta = formula(c.theta_model);
    ReadOptions options;
    options.covariates = columns_of(p, theta);
    const TemporaryFile file(c.text);
    std::vector<DataSet> sets;
    // The messages carry the name f.csv and not the temporary path, so the expected texts stay
    // fixed.
    read_data_sets(file.path(), "f.csv", options, [&](DataSet&& d) { sets.push_back(std::move(d)); });
    // The reader accepts these data; the fault has to come from building the design.
    ASSERT_EQ(sets.size(), 1u);
    const RegressionResult r = fit_regression(sets[0], p, theta, RegressionOptions{});
    EXPECT_EQ(r.status, FitStatus::rejected);
    // The whole sentence is compared, so a change of wording where the design is built must be
    // made here too.
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(formula, terms_in_r_order_with_interactions_expanded) {
  struct Case {
    const char* text;
    const char* labels;  // the terms' labels, joined by " + "
  };
  // Terms are ordered by the number of variables in them, then by first appearance: a:b + a puts a
  // first, and a*b*c lists the main effects, the pairs, then the triple. A repeated term is kept
  // once, and the intercept is no term, so "1" gives an empty list.
  const Case cases[] = {
      {"1", ""},
      {"hb + factor(grp)", "hb + factor(grp)"},
      {"seed*extract", "seed + extract + seed:extract"},
      {"a:b + a", "a + a:b"},
      {"a*b*c", "a + b + c + a:b + a:c + b:c + a:b:c"},
      {"log(rain) + log(rain)", "log(rain)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string labels;
    // terms is a data member of the returned Formula, so the loop's reference keeps that temporary
    // alive to the end of the loop. Reached through a getter returning a reference, it would not
    // be kept so before C++23.
    for (const Term& t : formula(c.text).terms) labels += (labels.empty() ? "" : " + ") + t.label();
    EXPECT_EQ(labels, c.labels);
  }
  std::string error;
  EXPECT_FALSE(parse_formula("sqrt(a)", error).has_value());
  // Characters are counted from 1, so 5 is the opening parenthesis, where the name before it is
  // known to be a function.
  EXPECT_EQ(error, "unknown function sqrt (factor and log are known) at character 5 of \"sqrt(a)\"");
}

}  // namespace
}  // namespace quillmere::fittool
