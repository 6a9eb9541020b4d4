// How closely the figure's curve of the theta profile follows the profile itself, and what its points
// cost: for every data set of the files read, the profile points the analysis keeps for figures are
// joined as the figure joins them (the smooth curve through them, the maximum and the interval's ends)
// and compared with the profile evaluated at 400 points across the figure's frame. Errors are in
// pixels of the frame's 280-pixel height, over the part of the curve inside the frame.
//
// Usage: profile_points [--profile-points K] FILE...

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/figures/chart.h"
#include "fittool/figures/figure_kinds.h"
#include "fittool/figures/figures.h"
#include "fittool/analysis/likelihood.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/figures/scales.h"

namespace {

using namespace quillmere::fittool;

// The curve as the figure draws it: a cubic between neighbours with the three-point tangents of
// draw_smooth_line (an affine map of the axes leaves them as they are, so data units serve).
double curve_at(const std::vector<Point>& p, double x) {
  const std::size_t count = p.size();
  const std::vector<double> tangent = smooth_tangents(p);
  std::size_t i = 0;
  while (i + 2 < count && p[i + 1].x < x) ++i;
  const double h = p[i + 1].x - p[i].x;
  const double t = std::clamp((x - p[i].x) / h, 0.0, 1.0);
  const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t), h01 = t * t * (3 - 2 * t),
               h11 = t * t * (t - 1);
  return h00 * p[i].y + h10 * h * tangent[i] + h01 * p[i + 1].y + h11 * h * tangent[i + 1];
}

}  // namespace

int main(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  int points = figure_profile_points;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--profile-points" && i + 1 < argc) points = std::stoi(argv[++i]);
    else files.push_back(argument);
  }
  AnalysisOptions with;
  with.profile_points = points;
  AnalysisOptions without;
  double time_with = 0.0, time_without = 0.0, worst = 0.0, total_error = 0.0;
  long long profiles = 0, starts_inside = 0;
  for (const std::string& file : files) {
    read_data_sets(file, file, ReadOptions{}, [&](DataSet&& data) {
      auto start = clock::now();
      const DataSetResult plain = analyse(data, without);
      time_without += std::chrono::duration<double>(clock::now() - start).count();
      start = clock::now();
      const DataSetResult r = analyse(data, with);
      time_with += std::chrono::duration<double>(clock::now() - start).count();
      if (r.profile.theta.size() < 2 || !std::isfinite(r.theta_ml)) return;
      const double cutoff = r.profile.cutoff;
      std::vector<Point> curve;
      for (std::size_t i = 0; i < r.profile.theta.size(); ++i) curve.push_back({r.profile.theta[i], r.profile.deviance[i]});
      curve.push_back({r.theta_ml, 0.0});
      if (r.theta_ci_low > 0.0 && std::isfinite(r.theta_ci_low)) curve.push_back({r.theta_ci_low, cutoff});
      if (std::isfinite(r.theta_ci_high)) curve.push_back({r.theta_ci_high, cutoff});
      std::sort(curve.begin(), curve.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
      const double too_close = 1e-4 * (curve.back().x - curve.front().x);
      curve.erase(std::unique(curve.begin(), curve.end(), [&](const Point& a, const Point& b) { return b.x - a.x <= too_close; }),
                  curve.end());
      if (curve.size() < 3) return;
      double top = 0.0;
      for (const Point& point : curve) top = std::max(top, point.y);
      top = std::clamp(top, 1.25 * cutoff, 3.0 * cutoff);
      const double y_top = nice_ticks(0.0, top, 5).values.back();
      std::size_t first = 0;
      while (first + 1 < curve.size() && curve[first + 1].y > y_top) ++first;
      if (curve[first].y <= y_top && curve[first].x > 0.0) ++starts_inside;
      const double low = curve[first].x, high = curve.back().x;
      const Likelihood likelihood(data.rows);
      double p = r.p_ml, error = 0.0;
      for (int k = 0; k <= 400; ++k) {
        const double theta = low + (high - low) * k / 400.0;
        const double exact = 2.0 * (r.loglik_bb - likelihood.profile_at_theta(theta, p));
        if (exact > y_top) continue;
        error = std::max(error, std::fabs(curve_at(curve, theta) - exact) / y_top * 280.0);
      }
      if (std::getenv("QF_SHOW") && error > std::atof(std::getenv("QF_SHOW"))) {
        std::printf("set %lld %s: theta %g [%g, %g] status %s error %.1f px; curve:", static_cast<long long>(r.set_number),
                    r.title.c_str(), r.theta_ml, r.theta_ci_low, r.theta_ci_high, status_word(r.status), error);
        for (const Point& c : curve) std::printf(" (%.4g, %.3g)", c.x, c.y);
        std::printf("\n");
      }
      worst = std::max(worst, error);
      total_error += error;
      ++profiles;
    });
  }
  std::printf("profiles %lld, points %d\nprofile per data set   %.1f us\nlargest error          %.3f px\n"
              "mean largest error     %.3f px\ncurves starting inside the frame (not at 0) %lld\n",
              profiles, points, 1e6 * (time_with - time_without) / static_cast<double>(std::max(profiles, 1LL)), worst,
              total_error / static_cast<double>(std::max(profiles, 1LL)), starts_inside);
}
