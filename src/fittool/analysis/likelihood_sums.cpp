#include "fittool/analysis/likelihood_sums.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <boost/math/special_functions/log1p.hpp>

namespace quillmere::fittool {

namespace {

// A running product is turned into its logarithm before it can leave the range of doubles: a factor
// c + j theta lies in [c, 1 + 2^31 theta], so products are kept within [2^-500, 2^500] and a base below
// 2^-400 is summed term by term.
constexpr double product_high = 0x1p500;
constexpr double product_low = 0x1p-500;
constexpr double smallest_base_for_products = 0x1p-400;

// Below this argument the functions below are their power series (eight terms: the first left out is
// below 1e-24 of the sum).
constexpr double series_below = 1e-3;
// h22 cancels in closed form for small w (a result of w^3 / 3 from terms of w^2): its series is used
// up to here, summed until its terms are negligible.
constexpr double h22_series_below = 0.5;

double log1pmx(double w) { return boost::math::log1pmx(w); }

// Antiderivatives of the per-value terms, as j^(k+1) h(j u) with h smooth at 0:
//   log1p(j u)          j   hL(w),   hL(w)  = log1p(w) + log1pmx(w) / w
//   1 / (1 + j u)       j   h01(w),  h01(w) = log1p(w) / w
//   j / (1 + j u)       j^2 h11(w),  h11(w) = -log1pmx(w) / w^2
//   1 / (1 + j u)^2     j   h02(w),  h02(w) = 1 / (1 + w)
//   j / (1 + j u)^2     j^2 h12(w),  h12(w) = log1pmx(w) / w^2 + 1 / (1 + w)
//   j^2 / (1 + j u)^2   j^3 h22(w),  h22(w) = (-2 log1pmx(w) / w - w / (1 + w)) / w^2
struct Antiderivatives {
  double hL, h01, h11, h02, h12, h22;
};

double h22_series(double w) {
  // sum_k (-1)^k w^k (k + 1) / (k + 3)
  double sum = 0.0;
  double power = 1.0;
  for (int k = 0; k < 80; ++k) {
    const double term = power * (k + 1.0) / (k + 3.0);
    sum += (k % 2 == 0) ? term : -term;
    if (term < 1e-18 * sum) break;
    power *= w;
  }
  return sum;
}

Antiderivatives antiderivatives(double w) {
  Antiderivatives a{};
  a.h02 = 1.0 / (1.0 + w);
  if (w < series_below) {
    // the series to w^7: sum_k (-1)^k w^k times 1/((k+1)(k+2)) (hL / w), 1/(k+1), 1/(k+2), (k+1)/(k+2)
    double power = 1.0;
    double hL = 0.0, h01 = 0.0, h11 = 0.0, h12 = 0.0;
    for (int k = 0; k < 8; ++k) {
      const double signed_power = (k % 2 == 0) ? power : -power;
      hL += signed_power / ((k + 1.0) * (k + 2.0));
      h01 += signed_power / (k + 1.0);
      h11 += signed_power / (k + 2.0);
      h12 += signed_power * (k + 1.0) / (k + 2.0);
      power *= w;
    }
    a.hL = w * hL;
    a.h01 = h01;
    a.h11 = h11;
    a.h12 = h12;
    a.h22 = h22_series(w);
    return a;
  }
  const double l = std::log1p(w);
  const double lm = log1pmx(w);
  a.hL = l + lm / w;
  a.h01 = l / w;
  a.h11 = -lm / (w * w);
  a.h12 = lm / (w * w) + a.h02;
  a.h22 = w < h22_series_below ? h22_series(w) : (-2.0 * lm / w - w * a.h02) / (w * w);
  return a;
}

// B_2i / (2i)!, i = 1..6.
constexpr std::array<double, 6> bernoulli_over_factorial{
    1.0 / 12.0, -1.0 / 720.0, 1.0 / 30240.0, -1.0 / 1209600.0, 1.0 / 47900160.0, -691.0 / 1307674368000.0};

// The six per-value sums' integrands at j and their odd derivatives 1, 3, ..., 11, in terms of
// t = 1 / (1 + j u) and z = u t (at most 1 / j, so no power of u is formed on its own): for
// g = j^m t^l, d^k g = sum_i C(k, i) m! / (m - i)! j^(m - i) (l)_(k-i) (-z)^(k-i) t^l; for
// log1p(j u), d^k = (-1)^(k-1) (k - 1)! z^k.
struct EndPoint {
  // [function][0] the value, [function][1..6] the derivatives of order 1, 3, ..., 11; functions in
  // the order L, 01, 11, 02, 12, 22.
  std::array<std::array<double, 7>, 6> at{};
  std::array<double, 6> integral{};  // the antiderivatives
};

EndPoint end_point(double j, double u) {
  EndPoint e;
  const double w = j * u;
  const double t = 1.0 / (1.0 + w);
  const double z = u * t;
  const Antiderivatives a = antiderivatives(w);
  e.integral = {j * a.hL, j * a.h01, j * j * a.h11, j * a.h02, j * j * a.h12, j * j * j * a.h22};

  std::array<double, 13> mz{};  // (-z)^r
  mz[0] = 1.0;
  for (std::size_t r = 1; r < mz.size(); ++r) mz[r] = -z * mz[r - 1];
  // rising factorials (l)_r for l = 1 (r!) and l = 2 ((r + 1)!)
  std::array<double, 13> factorial{};
  factorial[0] = 1.0;
  for (std::size_t r = 1; r < factorial.size(); ++r) factorial[r] = factorial[r - 1] * static_cast<double>(r);
  const auto rising = [&](int l, int r) { return l == 1 ? factorial[r] : factorial[r + 1]; };
  const auto power_term = [&](int m, int l, int k) {
    // d^k (j^m t^l)
    const double tl = l == 1 ? t : t * t;
    double sum = 0.0;
    double binomial = 1.0;  // C(k, i)
    double falling = 1.0;   // m! / (m - i)!
    double jpow = m == 0 ? 1.0 : (m == 1 ? j : j * j);  // j^(m - i)
    for (int i = 0; i <= std::min(k, m); ++i) {
      sum += binomial * falling * jpow * rising(l, k - i) * mz[static_cast<std::size_t>(k - i)];
      binomial = binomial * (k - i) / (i + 1.0);
      falling *= (m - i);
      jpow = (m - i - 1 == 1) ? j : 1.0;
    }
    return sum * tl;
  };
  e.at[0][0] = std::log1p(w);
  e.at[1][0] = t;
  e.at[2][0] = j * t;
  e.at[3][0] = t * t;
  e.at[4][0] = j * t * t;
  e.at[5][0] = j * j * t * t;
  constexpr int shapes[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}};
  for (int order = 1; order <= 6; ++order) {
    const int k = 2 * order - 1;
    // log1p: (-1)^(k-1) (k-1)! z^k; k is odd, so the sign is +
    e.at[0][static_cast<std::size_t>(order)] = factorial[static_cast<std::size_t>(k - 1)] * -mz[static_cast<std::size_t>(k)];
    for (std::size_t f = 1; f < 6; ++f) e.at[f][static_cast<std::size_t>(order)] = power_term(shapes[f][0], shapes[f][1], k);
  }
  return e;
}

// sum_{j = low}^{high - 1} of each integrand, by Euler-Maclaurin between the two end points.
std::array<double, 6> between(const EndPoint& low, const EndPoint& high) {
  std::array<double, 6> sums{};
  for (std::size_t f = 0; f < 6; ++f) {
    double s = high.integral[f] - low.integral[f] + 0.5 * (low.at[f][0] - high.at[f][0]);
    for (std::size_t i = 0; i < bernoulli_over_factorial.size(); ++i) {
      s += bernoulli_over_factorial[i] * (high.at[f][i + 1] - low.at[f][i + 1]);
    }
    sums[f] = s;
  }
  return sums;
}

// sum_{j = low}^{high - 1} ln((a + j) / (1 + j)) by Euler-Maclaurin: the antiderivative
// (j + a) ln(j + a) - (j + 1) ln(j + 1) = (j + 1) log1p((a - 1) / (j + 1)) + (a - 1) ln(j + a), whose
// second part is differenced as (a - 1) log1p((high - low) / (low + a)), so that no part is larger
// than the result; the derivatives are (-1)^(k-1) (k-1)! ((j + a)^-k - (j + 1)^-k).
struct RatioEnd {
  double j = 0.0;
  double integral = 0.0;  // the first part of the antiderivative
  std::array<double, 7> at{};
};

RatioEnd ratio_end(double j, double a) {
  RatioEnd e;
  e.j = j;
  const double shift = a - 1.0;
  e.at[0] = std::log1p(shift / (j + 1.0));
  e.integral = (j + 1.0) * e.at[0];
  const double ra = 1.0 / (j + a);
  const double r1 = 1.0 / (j + 1.0);
  double pa = ra, p1 = r1, factorial = 1.0;
  for (int k = 1; k <= 11; ++k) {
    if (k % 2 == 1) e.at[static_cast<std::size_t>((k + 1) / 2)] = factorial * (pa - p1);  // k odd: sign +
    pa *= ra;
    p1 *= r1;
    factorial *= k;
  }
  return e;
}

double ratio_between(const RatioEnd& low, const RatioEnd& high, double a) {
  double s = high.integral - low.integral + (a - 1.0) * std::log1p((high.j - low.j) / (low.j + a)) +
             0.5 * (low.at[0] - high.at[0]);
  for (std::size_t i = 0; i < bernoulli_over_factorial.size(); ++i) {
    s += bernoulli_over_factorial[i] * (high.at[i + 1] - low.at[i + 1]);
  }
  return s;
}

}  // namespace

LikelihoodColumn::LikelihoodColumn(std::span<const std::pair<std::int32_t, std::int64_t>> values, SumForm form) {
  if (values.empty()) return;
  largest_ = values.back().first;
  const auto above_head = static_cast<std::int64_t>(
      values.end() - std::upper_bound(values.begin(), values.end(), std::pair<std::int32_t, std::int64_t>{head_rows, INT64_MAX}));
  const bool per_value = form == SumForm::per_value ? largest_ > head_rows
                         : form == SumForm::tail_counts ? false
                                                        : per_value_form_pays(largest_, above_head);
  const std::int32_t rows = per_value ? head_rows : largest_;
  // units with m > j for j < rows: the units of each value counted at min(m, rows) - 1, then summed
  // from the top
  weights_.assign(static_cast<std::size_t>(rows), 0.0);
  for (const auto& [m, units] : values) {
    weights_[static_cast<std::size_t>(std::min(m, rows) - 1)] += static_cast<double>(units);
    if (per_value && m > head_rows) tails_.emplace_back(static_cast<double>(m), static_cast<double>(units));
  }
  for (std::size_t j = weights_.size() - 1; j-- > 0;) weights_[j] += weights_[j + 1];
}

void LikelihoodColumn::sums(double c, double theta, SumOrder order, ColumnSums& out) const {
  out = ColumnSums{};
  const std::size_t rows = weights_.size();
  if (order == SumOrder::ratio_value) {
    // ln((c + j theta) / ((1 + j) theta)): the ratio of two running products, a logarithm where the
    // weight changes or a product nears the end of the range (the factors lie within
    // [min(c, theta), 2^31 max(1, theta)] of 1 and their ratio within a like range).
    double value = 0.0;
    double top = 1.0;
    double bottom = 1.0;
    double weight = rows > 0 ? weights_[0] : 0.0;
    const bool products = std::min(c, theta) >= smallest_base_for_products;
    for (std::size_t j = 0; j < rows; ++j) {
      const double w = weights_[j];
      const double jd = static_cast<double>(j);
      if (!products) {
        value += w * std::log((c + jd * theta) / ((1.0 + jd) * theta));
        continue;
      }
      if (w != weight) {
        value += weight * std::log(top / bottom);
        top = bottom = 1.0;
        weight = w;
      }
      top *= c + jd * theta;
      bottom *= (1.0 + jd) * theta;
      if (top > product_high || top < product_low || bottom > product_high || bottom < product_low) {
        value += weight * std::log(top / bottom);
        top = bottom = 1.0;
      }
    }
    if (products) value += weight * std::log(top / bottom);
    if (!tails_.empty()) {
      const double a = c / theta;
      const RatioEnd head = ratio_end(static_cast<double>(rows), a);
      for (const auto& [m, units] : tails_) value += units * ratio_between(head, ratio_end(m, a), a);
    }
    out.value = value;
    return;
  }

  const bool want_value = order == SumOrder::value;
  const bool want_derivatives = order != SumOrder::value;
  // The tail counts, in one pass.
  double value = 0.0;
  double d1 = 0.0, e1 = 0.0, d2 = 0.0, e2 = 0.0, f2 = 0.0;
  if (want_value && c >= smallest_base_for_products) {
    double product = 1.0;
    double weight = rows > 0 ? weights_[0] : 0.0;
    for (std::size_t j = 0; j < rows; ++j) {
      const double w = weights_[j];
      const double a = c + static_cast<double>(j) * theta;
      if (w != weight) {
        value += weight * std::log(product);
        product = 1.0;
        weight = w;
      }
      product *= a;
      if (product > product_high || product < product_low) {
        value += weight * std::log(product);
        product = 1.0;
      }
    }
    if (product != 1.0) value += weight * std::log(product);
  } else if (want_value) {
    for (std::size_t j = 0; j < rows; ++j) value += weights_[j] * std::log(c + static_cast<double>(j) * theta);
  } else if (order == SumOrder::ratio_derivatives) {
    for (std::size_t j = 0; j < rows; ++j) {
      const double r = 1.0 / (c + static_cast<double>(j) * theta);
      const double wr = weights_[j] * r;
      d1 += wr;
      d2 += wr * r;
    }
  } else {
    for (std::size_t j = 0; j < rows; ++j) {
      const double jd = static_cast<double>(j);
      const double r = 1.0 / (c + jd * theta);
      const double wr = weights_[j] * r;
      const double wr2 = wr * r;
      d1 += wr;
      e1 += jd * wr;
      d2 += wr2;
      e2 += jd * wr2;
      f2 += jd * jd * wr2;
    }
  }

  // The values above the head, each in closed form.
  if (!tails_.empty()) {
    const double u = theta / c;
    const double log_c = std::log(c);
    const EndPoint head = end_point(static_cast<double>(rows), u);
    std::array<double, 6> total{};
    double terms = 0.0;  // sum of units * (m - rows)
    for (const auto& [m, units] : tails_) {
      const std::array<double, 6> sum = between(head, end_point(m, u));
      for (std::size_t f = 0; f < 6; ++f) total[f] += units * sum[f];
      terms += units * (m - static_cast<double>(rows));
    }
    if (want_value) value += terms * log_c + total[0];
    if (want_derivatives) {
      const double rc = 1.0 / c;
      d1 += total[1] * rc;
      e1 += total[2] * rc;
      d2 += total[3] * rc * rc;
      e2 += total[4] * rc * rc;
      f2 += total[5] * rc * rc;
    }
  }
  out.value = value;
  out.d1 = d1;
  out.e1 = e1;
  out.d2 = d2;
  out.e2 = e2;
  out.f2 = f2;
}

}  // namespace quillmere::fittool
