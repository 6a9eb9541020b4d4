// The input reader: a header record and 999 observation records, read and converted.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench_data.h"
#include "io/input.h"

namespace quillmere::bench {
namespace {

// A data file of one data set (title, header, 999 observation records), written once.
class DataFile {
 public:
  DataFile() {
    std::array<char, 64> name{};
    std::snprintf(name.data(), name.size(), "/tmp/quillmere_bench_XXXXXX");
    fd_ = ::mkstemp(name.data());
    path_ = name.data();
    const UnitObservations& units = benchmark_units();
    std::string text = "Benchmark data set, 999 units of 199\n";
    text += "999199  0  0  0  0                  \n";
    for (std::int32_t i = 0; i < table_units; ++i) {
      std::array<char, 8> record{};
      std::snprintf(record.data(), record.size(), "%3d\n", units.affected_counts[static_cast<std::size_t>(i)]);
      text += record.data();
    }
    bytes_ = text.size();
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  }
  ~DataFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int descriptor() const { return fd_; }
  std::size_t bytes() const { return bytes_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::size_t bytes_ = 0;
};

void read_header_and_999_records(benchmark::State& state) {
  static const DataFile file;
  std::optional<RecordReader> reader;
  std::int64_t checksum = 0;
  for (auto _ : state) {
    // a fresh reader at the start of the file; making it (a 64 KiB block) happens once in a run
    state.PauseTiming();
    ::lseek(file.descriptor(), 0, SEEK_SET);
    reader.emplace(file.descriptor());
    state.ResumeTiming();
    reader->next_record();
    TextField title{};
    FieldCursor(reader->record()).text(title);
    reader->next_record();
    DataSetHeader header;
    read_header_fields(reader->record(), header);
    std::array<std::int32_t, 1> x{};
    for (std::int32_t i = 0; i < header.unit_count; ++i) {
      reader->next_record();
      read_observation_fields(reader->record(), x);
      checksum += x[0];
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file.bytes()) * state.iterations());
  state.SetItemsProcessed(1001 * state.iterations());
}
BENCHMARK(read_header_and_999_records);

}  // namespace
}  // namespace quillmere::bench
