/*
 * Turns the results of data sets into figures and delivers them as separate SVG, PNG and PDF
 * files, as sections of one HTML page, or both. Each result passes through three steps: place()
 * numbers it, draw() builds its output in memory, and write() stores that output; add() runs all
 * three in turn. Page parts gather in two scratch files, one for summary rows and one for
 * sections, until finish() joins them between head and tail. The overview figures draw on entries
 * that write() collects, so they come after the data sets and before finish(). The first error is
 * kept, and later output stops.
 */
#include "fittool/figures/figures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "fittool/figures/render.h"
#include "fittool/write/atomic_file.h"

namespace quillmere::fittool {

namespace {

// Empty text counts as written, since fwrite then returns 0 and the size is 0. Output is buffered,
// so a full disk may show only at the flush in copy_all.
bool write_all(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Appends the whole of a scratch file to the page.
bool copy_all(std::FILE* from, AtomicFile& to, std::string& error) {
  // The file was last written to, and stdio allows reading after writing only once it has been
  // flushed or repositioned. The seek also takes reading back to the first byte.
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) {
    error = std::string("cannot read back the page's parts: ") + std::strerror(errno);
    return false;
  }
  char block[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, from)) > 0) {
    if (!to.write(std::string_view(block, got), error)) return false;
  }
  // fread returns 0 both at the end of the file and on an error, so the loop's end alone does not
  // prove that everything was copied.
  if (std::ferror(from) != 0) {
    error = std::string("cannot read back the page's parts: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Lower-case ASCII letters and digits of the title, other runs as one hyphen, at most 40 characters.
std::string slug(const std::string& title) {
  std::string out;
  for (const char c : title) {
    const auto u = static_cast<unsigned char>(c);
    // Plain ranges instead of isalnum keep the names independent of the locale. The bytes of a
    // UTF-8 letter count as other characters, so "Größe 2" becomes "gr-e-2".
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      out += c;
    } else if (u >= 'A' && u <= 'Z') {
      out += static_cast<char>(u - 'A' + 'a');
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
    if (out.size() > 40) {
      // shortened at the last word that fits whole
      const std::size_t hyphen = out.rfind('-', 40);
      // Reached at 41 characters. Position 40 is included in the search, so a hyphen there keeps
      // the first 40 whole. "The number of eggs laid by each beetle in the jar" is cut back to end
      // in "beetle", 38 characters; a single word of 41 letters is cut at 40.
      out.resize(hyphen != std::string::npos && hyphen > 0 ? hyphen : 40);
      break;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A title with no ASCII letter or digit would otherwise leave an empty part in the file name.
  return out.empty() ? std::string("data-set") : out;
}

}  // namespace

// Errors met here are only recorded: they suppress the later writing and reach the caller through
// finish().
FigureWriter::FigureWriter(FigureOptions options) : options_(std::move(options)) {
  for (const std::string& file : options_.run.files) {
    struct stat status {};
    // Device and inode identify an input whatever path leads to it; write_file compares its
    // targets with them. Inputs that cannot be looked up are left out.
    if (file != "-" && ::stat(file.c_str(), &status) == 0) inputs_.emplace_back(status.st_dev, status.st_ino);
  }
  for (const std::string* folder : {&options_.svg_dir, &options_.png_dir, &options_.pdf_dir}) {
    if (folder->empty()) continue;
    std::error_code code;
    std::filesystem::create_directories(*folder, code);
    if (code) fail("cannot make the folder " + *folder + ": " + code.message());
  }
  if (!options_.png_dir.empty() || !options_.pdf_dir.empty()) prepare_rendering();
  // one creation date for every PDF of the run
  pdf_date_ = run_date("%Y-%m-%dT%H:%M:%SZ");
  if (!options_.html_path.empty()) {
    // the page's parts wait in TMPDIR: beside the page they could not be made where the page is a
    // device (--html /dev/null) or its folder may only be written by a rename
    rows_ = open_scratch_file();
    // A null sections_ stands for the failure of either file, and a non-null one means that both
    // are open; write() and finish() rely on this and test sections_ alone.
    sections_ = rows_ != nullptr ? open_scratch_file() : nullptr;
    if (sections_ == nullptr) fail("cannot create " + options_.html_path + ": " + std::strerror(errno));
  }
}

// Closes what finish() or discard() has not already closed. Without a call to finish() no page is
// written.
FigureWriter::~FigureWriter() {
  if (rows_ != nullptr) std::fclose(rows_);
  if (sections_ != nullptr) std::fclose(sections_);
}

// Keeps the first message, because later failures often follow from it. A non-empty error_ is also
// the signal by which the writing methods stop.
void FigureWriter::fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

// Zero padding makes an alphabetical listing follow the order of the run. Set 7 of file 2 among
// 12, titled "Leaf counts", gives "02-007-leaf-counts-profile.svg"; in a run of one file the "02-"
// is absent.
std::string FigureWriter::figure_file_name(int file_place, int files, std::int64_t set_number, int set_digits,
                                           const std::string& title, const char* kind, const char* extension) {
  const auto padded = [](long long value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
  };
  std::string name;
  if (files > 1) name = padded(file_place, static_cast<int>(std::to_string(files).size())) + "-";
  name += padded(static_cast<long long>(set_number), std::max(set_digits, 3));
  name += '-';
  name += slug(title);
  name += '-';
  name += kind;
  name += '.';
  name += extension;
  return name;
}

// A positive place overrides the file count that place() derives from the results. The digits come
// from the largest set number: with 1200 sets in the file, set 7 is written as 0007.
void FigureWriter::begin_file(int place, std::int64_t largest_set) {
  file_place_ = place;
  set_digits_ = static_cast<int>(std::to_string(std::max<std::int64_t>(largest_set, 1)).size());
}

void FigureWriter::add_section(PagePlace place, PageSection section) {
  (place == PagePlace::overview ? overview_ : closing_).push_back(std::move(section));
}

// Draws the figures once for files and once for the page, because the two need different contexts;
// a pass whose output was not asked for is skipped.
void FigureWriter::add_overview(const PowerLawFit& law, const SampleSizes& sizes, const std::vector<double>& p_grid,
                                const std::vector<double>& cvs) {
  if (!enabled() || finished_) return;
  for (const bool standalone : {true, false}) {
    if (standalone ? !files_wanted() : options_.html_path.empty()) continue;
    FigureContext context = options_.look;
    context.standalone = standalone;
    // on the page the section's captions name the figures
    if (!standalone) context.titles = false;
    std::vector<Figure> figures{power_law_figure(entries_, law, context),
                                forest_figure(entries_, ForestParameter::theta, context),
                                forest_figure(entries_, ForestParameter::p, context),
                                sample_size_figure(sizes, law, p_grid, cvs, context)};
    if (!standalone) {
      // Inserted at the front, so it precedes the sections given to add_section() even when those
      // were added earlier.
      overview_.insert(overview_.begin(), overview_section(law, sizes, figures));
      continue;
    }
    for (const Figure& figure : figures) {
      if (!figure.svg.empty()) write_figure_files(std::string("overview-") + figure.kind, figure.svg);
    }
  }
}

void FigureWriter::add_models(const std::vector<ModelOnPage>& models, bool with_bootstrap) {
  if (!enabled() || finished_ || models.empty()) return;
  if (!options_.html_path.empty()) closing_.push_back(regression_section(models, with_bootstrap, options_.look));
  if (!files_wanted()) return;
  // The larger of the files listed for the run and those recognised from results, so that the
  // count also holds when the run lists none.
  const int files = static_cast<int>(std::max(options_.run.files.size(), files_.size()));
  FigureContext context = options_.look;
  context.standalone = true;
  for (const ModelOnPage& model : models) {
    context.file_place = files > 1 ? model.file_place : 0;
    for (const Figure& figure : {coefficient_figure(model, context), fitted_figure(model, context)}) {
      if (figure.svg.empty()) continue;
      std::string name = figure_file_name(model.file_place, files, model.set_number, model.set_digits, model.title,
                                          figure.kind, "svg");
      // Drops the four characters of ".svg", since write_figure_files appends an extension for
      // each format.
      name.resize(name.size() - 4);
      write_figure_files(name, figure.svg);
    }
  }
}

void FigureWriter::write_figure_files(const std::string& name, const std::string& svg) {
  if (!error_.empty()) return;
  if (!options_.svg_dir.empty()) write_file(options_.svg_dir, name + ".svg", svg);
  std::string bytes, error;
  if (!options_.png_dir.empty()) {
    if (render_png(svg, options_.png_resolution, bytes, error)) write_file(options_.png_dir, name + ".png", bytes);
    else fail(name + ".png: " + error);
  }
  if (!options_.pdf_dir.empty()) {
    if (render_pdf(svg, pdf_date_, bytes, error)) write_file(options_.pdf_dir, name + ".pdf", bytes);
    else fail(name + ".pdf: " + error);
  }
}

void FigureWriter::write_file(const std::string& folder, const std::string& name, const std::string& bytes) {
  std::string error;
  const std::string path = (std::filesystem::path(folder) / name).string();
  // an input that happens to bear a figure's name (--svg . beside 1-001-a-frequencies.svg) stays
  struct stat status {};
  // A target that does not exist yet cannot be an input and passes. stat follows symbolic links,
  // so a link that leads to an input is caught too.
  if (::stat(path.c_str(), &status) == 0 &&
      std::find(inputs_.begin(), inputs_.end(), std::pair<std::uint64_t, std::uint64_t>(status.st_dev, status.st_ino)) !=
          inputs_.end()) {
    fail("cannot write " + path + ": it is an input file of the run");
    return;
  }
  // a run writes thousands of figure files: each is renamed into place unflushed, unlike the tables
  if (!write_file_atomically(path, bytes, error,
                             AtomicFile::Durability::unsynced))
    fail(error);
}

// Changes the counters, so it must be called once per result and in the order of the run. Set
// numbers 1, 2, 1, 2 under one name count as two files, because the third result does not exceed
// the second.
FigureWriter::Place FigureWriter::place(const DataSetResult& result) {
  ++ordinal_;
  // a new input file begins where the name changes or the set numbers start again (a file given twice)
  if (files_.empty() || files_.back() != result.file || result.set_number <= last_set_number_) {
    files_.push_back(result.file);
  }
  last_set_number_ = result.set_number;
  return Place{ordinal_, file_place_ > 0 ? file_place_ : static_cast<int>(files_.size()), set_digits_};
}

// Changes no member: markup, rendered bytes and the first rendering error all travel in the
// returned value, and write() puts them into effect.
FigureWriter::Drawn FigureWriter::draw(const DataSet& data, const DataSetResult& result, Place place) const {
  Drawn drawn;
  drawn.place = place;
  if (!enabled()) return drawn;
  drawn.overview = overview_entry(place.ordinal, result);
  const int files = static_cast<int>(std::max(options_.run.files.size(), files_.size()));
  if (files_wanted()) {
    FigureContext standalone = options_.look;
    standalone.standalone = true;
    standalone.ordinal = place.ordinal;
    standalone.file_place = files > 1 ? place.file_place : 0;
    for (Figure figure : {frequency_figure(result, standalone), profile_figure(result, standalone),
                          size_figure(data, result, standalone)}) {
      // A figure that cannot be drawn yields no file, while the page below receives all three,
      // with their reasons.
      if (figure.svg.empty()) continue;
      const auto name = [&](const char* extension) {
        return figure_file_name(place.file_place, files, result.set_number, place.set_digits, result.title,
                                figure.kind, extension);
      };
      std::string error;
      if (!options_.png_dir.empty()) {
        std::string png;
        if (render_png(figure.svg, options_.png_resolution, png, error)) drawn.png_files.emplace_back(name("png"), std::move(png));
        else if (drawn.error.empty()) drawn.error = name("png") + ": " + error;
      }
      if (!options_.pdf_dir.empty()) {
        std::string pdf;
        if (render_pdf(figure.svg, pdf_date_, pdf, error)) drawn.pdf_files.emplace_back(name("pdf"), std::move(pdf));
        else if (drawn.error.empty()) drawn.error = name("pdf") + ": " + error;
      }
      // The markup is moved out last, because the PNG and PDF are rendered from it.
      if (!options_.svg_dir.empty()) drawn.svg_files.emplace_back(name("svg"), std::move(figure.svg));
    }
  }
  if (!options_.html_path.empty()) {
    // on the page the section's heading names the data set, so the figures carry none of their own
    FigureContext inline_context = options_.look;
    inline_context.standalone = false;
    inline_context.ordinal = place.ordinal;
    inline_context.file_place = files > 1 ? place.file_place : 0;
    inline_context.titles = false;
    const std::vector<Figure> figures{frequency_figure(result, inline_context), profile_figure(result, inline_context),
                                      size_figure(data, result, inline_context)};
    append_summary_row(drawn.summary_row, place.ordinal, place.file_place, result);
    append_section(drawn.section, place.ordinal, place.file_place, files > 1, result, figures);
  }
  return drawn;
}

// The order of calls decides the order of the summary rows, the sections and the overview entries.
void FigureWriter::write(const Drawn& drawn) {
  if (!enabled() || finished_) return;
  entries_.push_back(drawn.overview);
  // Recorded before the loops, so a data set with one failed rendering writes none of its files
  // and adds nothing to the page.
  if (!drawn.error.empty()) fail(drawn.error);
  const std::pair<const std::string*, const std::vector<std::pair<std::string, std::string>>*> folders[] = {
      {&options_.svg_dir, &drawn.svg_files}, {&options_.png_dir, &drawn.png_files}, {&options_.pdf_dir, &drawn.pdf_files}};
  for (const auto& [folder, files] : folders) {
    if (folder->empty()) continue;
    for (const auto& [name, bytes] : *files) {
      if (error_.empty()) write_file(*folder, name, bytes);
    }
  }
  if (sections_ != nullptr && error_.empty()) {
    if (!write_all(rows_, drawn.summary_row)) fail("cannot write " + options_.html_path + ": " + std::strerror(errno));
    if (!write_all(sections_, drawn.section)) fail("cannot write " + options_.html_path + ": " + std::strerror(errno));
  }
}

void FigureWriter::add(const DataSet& data, const DataSetResult& result) {
  if (!enabled() || finished_) return;
  write(draw(data, result, place(result)));
}

// A second call only repeats the outcome of the first, and after discard() no page is made.
bool FigureWriter::finish(std::string& error) {
  if (finished_) {
    error = error_;
    return error_.empty();
  }
  finished_ = true;
  if (error_.empty() && sections_ != nullptr) {
    AtomicFile page;
    RunDescription run = options_.run;
    // A run that lists no files is described by the names found in its results.
    if (run.files.empty()) run.files = files_;
    std::string head;
    append_page_head(head, run, ordinal_, overview_, closing_);
    std::string middle;
    append_summary_end(middle);
    std::string tail;
    append_page_tail(tail, closing_);
    std::string failure;
    // The chain stops at the first step that fails, so commit is reached only when the head, rows,
    // middle, sections and tail have all been written.
    const bool written = page.open(options_.html_path, failure, options_.before_waiting) && page.write(head, failure) &&
                         copy_all(rows_, page, failure) && page.write(middle, failure) &&
                         copy_all(sections_, page, failure) && page.write(tail, failure) && page.commit(failure);
    if (!written) fail(failure.empty() ? "cannot write " + options_.html_path : failure);
  }
  discard();
  error = error_;
  return error_.empty();
}

// Setting finished_ turns later calls to add(), write() and the overview and model methods into
// no-ops. The pointers are nulled so that the destructor does not close the files again.
void FigureWriter::discard() {
  finished_ = true;
  if (rows_ != nullptr) std::fclose(rows_), rows_ = nullptr;
  if (sections_ != nullptr) std::fclose(sections_), sections_ = nullptr;
}

}  // namespace quillmere::fittool
