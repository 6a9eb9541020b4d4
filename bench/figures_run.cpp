// Times the figures of a whole run: every data set of the files read, analysed with the theta profile
// the figures draw, and handed to the figure writer; the writer's share is timed apart.
//
// Usage: figures_run [--html PAGE] [--svg DIR] [--profile-points K] FILE...

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/figures/figures.h"
#include "fittool/read/read_data_sets.h"

int main(int argc, char** argv) {
  using namespace quillmere::fittool;
  using clock = std::chrono::steady_clock;
  FigureOptions figure_options;
  int profile_points = figure_profile_points;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--html" && i + 1 < argc) {
      figure_options.html_path = argv[++i];
    } else if (argument == "--profile-points" && i + 1 < argc) {
      profile_points = std::stoi(argv[++i]);
    } else if (argument == "--svg" && i + 1 < argc) {
      figure_options.svg_dir = argv[++i];
    } else {
      files.push_back(argument);
    }
  }
  AnalysisOptions options;
  options.profile_points = profile_points;
  options.band_sizes = figure_band_sizes;
  const auto start = clock::now();
  clock::duration writing{};
  long long data_sets = 0;
  FigureWriter writer(figure_options);
  for (const std::string& file : files) {
    read_data_sets(file, file, ReadOptions{}, [&](DataSet&& data) {
      const DataSetResult result = analyse(data, options);
      const auto before = clock::now();
      writer.add(data, result);
      writing += clock::now() - before;
      ++data_sets;
    });
  }
  const auto before = clock::now();
  std::string error;
  const bool written = writer.finish(error);
  writing += clock::now() - before;
  const double total = std::chrono::duration<double>(clock::now() - start).count();
  const double figures = std::chrono::duration<double>(writing).count();
  std::printf("data sets        %lld\nwhole run        %.3f s\nfigure writing   %.3f s\n", data_sets, total, figures);
  if (!written) std::fprintf(stderr, "figures_run: %s\n", error.c_str());
  return written ? 0 : 1;
}
