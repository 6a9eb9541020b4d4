#include "fittool/resample/random.h"

#include <cmath>

namespace quillmere::fittool {

namespace {

std::uint64_t rotate_left(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// The SplitMix64 output function applied to value: a bijection of 64-bit words.
std::uint64_t mix(std::uint64_t value) { return SplitMix64(value).next(); }

// Below this mean of the smaller tail the inversion's expected search of about n p + 1 steps is cheaper
// than a beta split.
constexpr double inversion_mean_limit = 30.0;

// Inversion for 0 < p <= 1/2 and n p < inversion_mean_limit, so q^n stays far above the underflow.
std::int32_t binomial_by_inversion(Xoshiro256StarStar& engine, std::int32_t n, double p) {
  const double q = 1.0 - p;
  const double ratio = p / q;
  const double step = (static_cast<double>(n) + 1.0) * ratio;
  const double first = std::exp(static_cast<double>(n) * std::log1p(-p));
  for (;;) {
    double u = uniform(engine);
    double probability = first;
    std::int32_t x = 0;
    while (u >= probability) {
      u -= probability;
      ++x;
      if (x > n) break;
      probability *= step / static_cast<double>(x) - ratio;
    }
    // Past n only through rounding of the summed pmf (a chance near 1e-15): draw again.
    if (x <= n) return x;
  }
}

}  // namespace

std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

Xoshiro256StarStar::Xoshiro256StarStar(const std::uint64_t (&state)[4]) : s_{state[0], state[1], state[2], state[3]} {}

Xoshiro256StarStar::Xoshiro256StarStar(std::uint64_t seed) : s_{} {
  SplitMix64 seeder(seed);
  for (std::uint64_t& word : s_) word = seeder.next();
}

std::uint64_t Xoshiro256StarStar::next() {
  const std::uint64_t result = rotate_left(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotate_left(s_[3], 45);
  return result;
}

std::uint64_t fnv1a_64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

Xoshiro256StarStar replicate_stream(std::uint64_t seed, std::string_view file, std::int64_t set_number,
                                    StreamPurpose purpose, std::int64_t replicate) {
  std::uint64_t key = mix(seed);
  key = mix(key ^ fnv1a_64(file));
  key = mix(key ^ static_cast<std::uint64_t>(set_number));
  key = mix(key ^ static_cast<std::uint64_t>(purpose));
  key = mix(key ^ static_cast<std::uint64_t>(replicate));
  return Xoshiro256StarStar(key);
}

double uniform(Xoshiro256StarStar& engine) { return static_cast<double>(engine.next() >> 11) * 0x1.0p-53; }

double normal(Xoshiro256StarStar& engine) {
  for (;;) {
    const double u = 2.0 * uniform(engine) - 1.0;
    const double v = 2.0 * uniform(engine) - 1.0;
    const double s = u * u + v * v;
    if (s >= 1.0 || s == 0.0) continue;
    return u * std::sqrt(-2.0 * std::log(s) / s);
  }
}

double log_gamma_variate(Xoshiro256StarStar& engine, double shape) {
  if (shape < 1.0) {
    // 1 - U lies in (0, 1], so its logarithm is finite.
    const double log_u = std::log(1.0 - uniform(engine));
    return log_gamma_variate(engine, shape + 1.0) + log_u / shape;
  }
  const double d = shape - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    double x = 0.0;
    double v = 0.0;
    do {
      x = normal(engine);
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * v * v;
    const double u = 1.0 - uniform(engine);
    const double x2 = x * x;
    // The squeeze first: it accepts about 98 % of the draws without a logarithm.
    if (u < 1.0 - 0.0331 * x2 * x2) return std::log(d * v);
    if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) return std::log(d * v);
  }
}

double beta_variate(Xoshiro256StarStar& engine, double a, double b) {
  const double log_ga = log_gamma_variate(engine, a);
  const double log_gb = log_gamma_variate(engine, b);
  // G_a / (G_a + G_b) = 1 / (1 + exp(ln G_b - ln G_a)): no overflow or 0/0 for tiny shapes.
  return 1.0 / (1.0 + std::exp(log_gb - log_ga));
}

std::int32_t binomial_variate(Xoshiro256StarStar& engine, std::int32_t n, double p) {
  std::int32_t offset = 0;
  for (;;) {
    if (n == 0 || p <= 0.0) return offset;
    if (p >= 1.0) return offset + n;
    const double smaller = p <= 0.5 ? p : 1.0 - p;
    if (static_cast<double>(n) * smaller < inversion_mean_limit) {
      const std::int32_t x = binomial_by_inversion(engine, n, smaller);
      return offset + (p <= 0.5 ? x : n - x);
    }
    const std::int32_t a = n / 2 + 1;
    const std::int32_t b = n + 1 - a;
    const double y = beta_variate(engine, static_cast<double>(a), static_cast<double>(b));
    if (y >= p) {
      // Of the a - 1 uniforms below the a-th smallest, each is below p with chance p / y.
      n = a - 1;
      p = p / y;
    } else {
      // The a smallest are below p; of the b - 1 above the a-th, each is below p with chance (p - y) / (1 - y).
      offset += a;
      n = b - 1;
      p = (p - y) / (1.0 - y);
    }
  }
}

std::int32_t beta_binomial_variate(Xoshiro256StarStar& engine, std::int32_t n, double p, double theta) {
  if (theta <= 0.0 || p <= 0.0 || p >= 1.0) return binomial_variate(engine, n, p);
  // The limit as theta grows without end: the unit is all affected with chance p, else all unaffected.
  if (std::isinf(theta)) return uniform(engine) < p ? n : 0;
  return binomial_variate(engine, n, beta_variate(engine, p / theta, (1.0 - p) / theta));
}

}  // namespace quillmere::fittool
