#pragma once
// Figures of a run: the results page (--html FILE) and standalone SVG files (--svg DIR), fed data sets
// in input order by the run loop (drawn on its threads a batch at a time). Memory stays that of a
// batch: the page's summary rows and sections go to unnamed temporary files beside the page and are put
// together when the run ends.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fittool/figures/figure_kinds.h"
#include "fittool/figures/overview.h"
#include "fittool/figures/regression_section.h"
#include "fittool/figures/results_page.h"
#include "fittool/model/across_data_sets.h"
#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

struct FigureOptions {
  std::string html_path;  // the page to write; empty for none
  std::string svg_dir;    // the folder for SVG files (made if missing); empty for none
  std::string png_dir;    // the same figures as PNG and as PDF, rendered from the SVG
  std::string pdf_dir;
  double png_resolution = 300.0;  // dots per inch
  RunDescription run;     // what the page's header says of the run
  // How every figure is drawn: its size, whether it has a heading, the names of units and
  // observations (standalone and ordinal are set for each figure).
  FigureContext look;
  // Called before the page's open waits for the reader of a FIFO that no program reads yet.
  std::function<void()> before_waiting;
};

// The theta profile points the analysis should keep when figures are asked for; with the maximum and
// the interval's ends, which the figure adds, the smooth curve through them stays within about a pixel
// of the profile itself (bench/profile_points measures it). Each is a maximisation over p, about 20 µs
// on a data set of a thousand units of size 150.
inline constexpr int figure_profile_points = 15;
// The unit sizes at which the analysis computes the band of the size figure, at most.
inline constexpr int figure_band_sizes = 240;

class FigureWriter {
 public:
  // Makes the figure folders if missing and the page's unnamed scratch files beside it; a problem (a
  // folder that cannot be made) is kept in error() and reported again by finish.
  explicit FigureWriter(FigureOptions options);
  ~FigureWriter();
  FigureWriter(const FigureWriter&) = delete;
  FigureWriter& operator=(const FigureWriter&) = delete;

  // Whether any figures are asked for.
  bool enabled() const { return !options_.html_path.empty() || files_wanted(); }

  // The data sets of the input file at place (its place on the command line, from 1) come next, with
  // set numbers up to largest_set: figure files are named by that place and padded to that number's
  // digits. Without it, a new file is seen where the file name changes or set numbers start again.
  void begin_file(int place, std::int64_t largest_set);

  // The figures of one data set: its section and summary row on the page, its SVG files.
  void add(const DataSet& data, const DataSetResult& result);

  // A section of the page beyond the data sets' own (an overview above the summary, the comparisons
  // after the data sets), in the order added at each place; before finish.
  void add_section(PagePlace place, PageSection section);

  // The overview across the data sets written so far, from what the run found across them: its
  // figures to the SVG folder (overview-KIND.svg) and a section above the summary on the page, first
  // among the overview sections. After the last data set's write, before finish.
  void add_overview(const PowerLawFit& law, const SampleSizes& sizes, const std::vector<double>& p_grid,
                    const std::vector<double>& cvs);

  // The models' section of the page (closing, in the order of sections added) and each model's
  // figures to the figure folders, named as the data set's own ("003-seeds-coefficients.svg",
  // "003-seeds-fitted.svg"). After the last data set's write, before finish.
  void add_models(const std::vector<ModelOnPage>& models, bool with_bootstrap);

  // add in two steps, so that figures can be drawn on several threads and written in order: place
  // (in input order) gives a data set its number on the page and its input file's place; draw (on any
  // thread, touching nothing of the writer's) makes its markup; write (in input order, after place)
  // writes it.
  struct Place {
    long long ordinal = 0;
    int file_place = 0;
    int set_digits = 3;
  };
  struct Drawn {
    Place place;
    OverviewEntry overview;  // what the overview shows of the data set
    // name and bytes, for the SVG, PNG and PDF folders
    std::vector<std::pair<std::string, std::string>> svg_files;
    std::vector<std::pair<std::string, std::string>> png_files;
    std::vector<std::pair<std::string, std::string>> pdf_files;
    std::string error;  // a figure that could not be rendered
    std::string summary_row;
    std::string section;
  };
  Place place(const DataSetResult& result);
  Drawn draw(const DataSet& data, const DataSetResult& result, Place place) const;
  void write(const Drawn& drawn);

  // Writes the page under a temporary name in its folder and renames it into place. False with a
  // message naming the file when something could not be written; then no page is left half-written.
  bool finish(std::string& error);
  // Ends the run without writing the page (its input had errors); figure files written stay.
  void discard();

  // A problem met so far (a folder for the figures that cannot be made), or empty.
  const std::string& error() const { return error_; }

  // The name of a data set's figure file of a kind: with several input files the file's place
  // ("2-", zero-padded to the digits of the number of files), the set number zero-padded to
  // set_digits (at least 3), a slug of the title and the kind, as "003-dogwood-1990-profile.svg", so
  // that the names sort in the run's order.
  static std::string figure_file_name(int file_place, int files, std::int64_t set_number, int set_digits,
                                      const std::string& title, const char* kind, const char* extension = "svg");

 private:
  bool files_wanted() const {
    return !options_.svg_dir.empty() || !options_.png_dir.empty() || !options_.pdf_dir.empty();
  }
  void fail(const std::string& message);
  void write_file(const std::string& folder, const std::string& name, const std::string& bytes);
  // A figure as NAME.svg, NAME.png and NAME.pdf in the folders asked for; nothing once a problem was met.
  void write_figure_files(const std::string& name, const std::string& svg);

  FigureOptions options_;
  // The input files as the system knows them (device, inode): a figure file never replaces one.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> inputs_;
  std::string error_;
  std::FILE* rows_ = nullptr;      // summary rows, in order
  std::FILE* sections_ = nullptr;  // sections, in order
  std::vector<std::string> files_;  // the input files seen, in order (small: one name per file)
  std::vector<PageSection> overview_;
  std::vector<PageSection> closing_;
  std::vector<OverviewEntry> entries_;  // every data set's estimates for the overview (a few numbers each)
  long long ordinal_ = 0;
  std::int64_t last_set_number_ = 0;
  std::string pdf_date_;
  int file_place_ = 0;  // given by begin_file, or 0
  int set_digits_ = 3;
  bool finished_ = false;
};

}  // namespace quillmere::fittool
