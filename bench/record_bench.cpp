// The record engine (the reference the program's writes are tested against): rendering F, G and I
// fields; and a table row written to the console and the report by the code made for its layout, as
// the program writes it, and by the engine.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "bench_data.h"
#include "distrib/bbd_frequencies.h"
#include "io/output.h"
#include "io/record_layout.h"
#include "io/record_render.h"

namespace quillmere::bench {
namespace {

constexpr Layout fixed_fields{R"L(2( 8X, F6.2 ), 5X, F12.3, 4X, F8.5)L"};
constexpr Layout general_field{R"L(11X, "Convergence threshold=", G10.3)L"};
constexpr Layout integer_fields{R"L(1X, I3, 2X, I6, 10X, " df= ", I4)L"};
constexpr Layout table_row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ))L"};

// Expected frequencies of the benchmark's size: realistic F6.2 values, large and tiny.
const std::array<double, class_capacity_of_tables>& expected_frequencies() {
  static const std::array<double, class_capacity_of_tables> table = [] {
    std::array<double, class_capacity_of_tables> t{};
    bbd_expected_frequencies(0.3, 0.2, table_unit_size, table_units, t);
    return t;
  }();
  return table;
}

void render_fixed_fields(benchmark::State& state) {
  const auto& expected = expected_frequencies();
  RecordBatch batch;
  std::size_t x = 0;
  for (auto _ : state) {
    const double e = expected[x];
    const Value values[] = {e, expected[table_unit_size - x], -1234.5678 * e, static_cast<double>(0.07f) * e};
    render_records(fixed_fields, values, batch);
    benchmark::DoNotOptimize(batch);
    x = x == table_unit_size ? 0 : x + 1;
  }
  state.SetItemsProcessed(4 * state.iterations());
}
BENCHMARK(render_fixed_fields);

void render_general_field(benchmark::State& state) {
  const std::array<Value, 6> thresholds{static_cast<double>(0.01f), static_cast<double>(0.1f), 0.001, 1e-5,
                                        9.9996, 1234.0};
  RecordBatch batch;
  std::size_t k = 0;
  for (auto _ : state) {
    render_records(general_field, std::span<const Value>(&thresholds[k], 1), batch);
    benchmark::DoNotOptimize(batch);
    k = k + 1 == thresholds.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(render_general_field);

void render_integer_fields(benchmark::State& state) {
  RecordBatch batch;
  std::int32_t x = 0;
  for (auto _ : state) {
    const Value values[] = {x, 999 - x, x - 500};
    render_records(integer_fields, values, batch);
    benchmark::DoNotOptimize(batch);
    x = x == 999 ? 0 : x + 1;
  }
  state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(render_integer_fields);

// One row of the frequency table written to the console and the report file as the program writes
// it: by the code made for the layout at compile time.
void write_table_row(benchmark::State& state) {
  const auto& expected = expected_frequencies();
  ReportToNowhere out;
  ReportWriter& report = out.report;
  std::int32_t x = 0;
  for (auto _ : state) {
    const auto at = static_cast<std::size_t>(x);
    report.write<table_row>(x, 5 * x, expected[at], expected[table_unit_size - at]);
    x = x == table_unit_size ? 0 : x + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(write_table_row);

// The same row through the record engine, which follows the layout's items at run time, and its
// records written as a report writer writes them.
void write_table_row_through_the_engine(benchmark::State& state) {
  const auto& expected = expected_frequencies();
  ReportToNowhere out;
  RecordBatch batch;
  std::int32_t x = 0;
  for (auto _ : state) {
    const auto at = static_cast<std::size_t>(x);
    const Value values[] = {x, 5 * x, expected[at], expected[table_unit_size - at]};
    render_records(table_row, values, batch);
    for (int r = 0; r < batch.record_count(); ++r) {
      out.report_file.write_record(batch.record(r));
      out.console.write_record(batch.record(r));
    }
    x = x == table_unit_size ? 0 : x + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(write_table_row_through_the_engine);

}  // namespace
}  // namespace quillmere::bench
