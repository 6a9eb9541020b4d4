#pragma once
// Fixed data shared by the microbenchmarks.

#include <array>
#include <cstdint>

#include "data/observations.h"
#include "io/output.h"

namespace quillmere::bench {

// Units of the benchmark table, and their common size.
constexpr std::int32_t table_units = 999;
constexpr std::int32_t table_unit_size = 199;

// 999 units of size 199 drawn from a beta-binomial distribution (p about 0.3, theta about 0.2)
// with a fixed seed, so every run measures the same data.
const UnitObservations& benchmark_units();

// A descriptor of /dev/null, opened once, for output the benchmarks throw away.
int null_descriptor();

// A report writer whose console and report file are the null device.
struct ReportToNowhere {
  OutputChannel console_bytes{null_descriptor()};
  OutputChannel report_bytes{null_descriptor()};
  ConsoleWriter console{console_bytes};
  ReportFile report_file{report_bytes};
  ReportWriter report{console, report_file};
};

}  // namespace quillmere::bench
