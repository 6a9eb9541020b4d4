// The sizes of the data tool's tests: the share of data sets simulated under each test's null
// hypothesis whose p-value is at most alpha = 0.05, with its binomial standard error. The README's
// section on how far to trust the p-values quotes these figures.
//
// Usage: test_sizes [REPLICATES [BOOTSTRAP]]   (defaults 20000 and 199, the README's figures, about a
// minute; BOOTSTRAP B > 0 measures the bootstrap p-values, from B replicates each, on a tenth of the
// data sets, and 0 leaves them out)
//
// Every design is simulated with the tool's own random streams from a fixed seed, so the figures are
// the same on every run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/resample/bootstrap.h"
#include "fittool/resample/random.h"
#include "fittool/resample/worker_pool.h"

namespace {

using namespace quillmere::fittool;

constexpr double alpha = 0.05;

struct Design {
  const char* name;
  int units;
  int n_low, n_high;  // unit sizes drawn uniformly from n_low..n_high
  double p;
  double theta;       // 0 simulates the binomial, the null hypothesis of every test
};

// A share and its binomial standard error.
struct Share {
  std::int64_t hits = 0;
  std::int64_t trials = 0;
  void add(bool hit) {
    hits += hit ? 1 : 0;
    ++trials;
  }
  void print(const char* what) const {
    if (trials == 0) return;
    const double share = static_cast<double>(hits) / static_cast<double>(trials);
    std::printf("  %-48s %.3f (se %.3f, of %lld)\n", what, share,
                std::sqrt(share * (1.0 - share) / static_cast<double>(trials)), static_cast<long long>(trials));
  }
};

bool significant(double p_value) { return std::isfinite(p_value) && p_value <= alpha; }

void measure(const Design& design, std::int64_t replicates, std::int64_t bootstrap, WorkerPool& pool) {
  Xoshiro256StarStar engine(20261224);
  Share theta_zero, lr, gof_bb, gof_bb_at_zero, gof_bb_inside, gof_binomial, homogeneity, calpha;
  Share lr_boot, gof_bb_boot, gof_bb_boot_at_zero;
  const AnalysisOptions options{0.95, false, 0};
  for (std::int64_t r = 0; r < replicates; ++r) {
    DataSet data;
    data.file = design.name;
    data.set_number = r + 1;
    data.layout = "units";
    for (int i = 0; i < design.units; ++i) {
      const auto n = static_cast<std::int32_t>(design.n_low + static_cast<int>(uniform(engine) * (design.n_high - design.n_low + 1)));
      data.rows.push_back({beta_binomial_variate(engine, n, design.p, design.theta), n, 1});
    }
    DataSetResult result = analyse(data, options);
    if (result.status != FitStatus::converged && result.status != FitStatus::theta_at_zero) continue;
    const bool at_zero = result.status == FitStatus::theta_at_zero;
    theta_zero.add(at_zero);
    lr.add(significant(result.lr_p_value));
    homogeneity.add(significant(result.homogeneity_p_value));
    calpha.add(significant(result.calpha_p_value));
    gof_binomial.add(significant(result.gof_binomial.p_value));
    if (std::isfinite(result.gof_bb.p_value)) {
      gof_bb.add(significant(result.gof_bb.p_value));
      (at_zero ? gof_bb_at_zero : gof_bb_inside).add(significant(result.gof_bb.p_value));
    }
    if (bootstrap > 0 && r % 10 == 0) {
      bootstrap_data_set(data, result, BootstrapOptions{bootstrap, 1}, pool);
      lr_boot.add(significant(result.lr_p_value_bootstrap));
      if (std::isfinite(result.gof_bb_p_value_bootstrap)) {
        gof_bb_boot.add(significant(result.gof_bb_p_value_bootstrap));
        if (at_zero) gof_bb_boot_at_zero.add(significant(result.gof_bb_p_value_bootstrap));
      }
    }
  }
  std::printf("%s: N = %d, n %d to %d, p = %g, theta = %g\n", design.name, design.units, design.n_low,
              design.n_high, design.p, design.theta);
  theta_zero.print("share with theta_ml = 0");
  lr.print("LR test, lr_p_value <= 0.05");
  lr_boot.print("LR test, bootstrap");
  homogeneity.print("homogeneity test");
  calpha.print("C(alpha) test");
  gof_binomial.print("binomial goodness of fit");
  gof_bb.print("beta-binomial goodness of fit");
  gof_bb_at_zero.print("  of data sets with theta_ml = 0");
  gof_bb_inside.print("  of data sets with theta_ml > 0");
  gof_bb_boot.print("beta-binomial goodness of fit, bootstrap");
  gof_bb_boot_at_zero.print("  of data sets with theta_ml = 0");
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t replicates = argc > 1 ? std::atoll(argv[1]) : 20000;
  const std::int64_t bootstrap = argc > 2 ? std::atoll(argv[2]) : 199;
  // the bootstrap's p-values do not depend on the number of threads
  WorkerPool pool(4);
  // The binomial (theta = 0) is the null hypothesis of the LR, homogeneity and C(alpha) tests and of
  // the binomial's goodness of fit; the beta-binomial's goodness of fit holds under it too.
  const Design designs[] = {
      {"20 units of 10, p 0.1", 20, 10, 10, 0.1, 0.0},
      {"20 units of 10, p 0.3", 20, 10, 10, 0.3, 0.0},
      {"100 units of 10, p 0.3", 100, 10, 10, 0.3, 0.0},
      {"200 units of 1 to 30, p 0.1", 200, 1, 30, 0.1, 0.0},
      {"200 units of 1 to 30, p 0.02", 200, 1, 30, 0.02, 0.0},
      {"50 units of 20, p 0.2", 50, 20, 20, 0.2, 0.0},
  };
  for (const Design& design : designs) measure(design, replicates, bootstrap, pool);
}
