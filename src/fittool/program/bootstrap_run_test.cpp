// The bootstrap and the comparisons through the data tool's run: the bytes of the output never depend
// on the number of threads, nor on the other data sets of the file or of the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fittool/program/options.h"
#include "fittool/program/run.h"
#include "fittool/resample/random.h"

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

// Gives each test a new temporary folder, removed afterwards with all it holds, and calls the
// program's run() in this process with its files there. Outputs are read back as raw bytes, so
// that two runs can be compared exactly.
class BootstrapRun : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillmere-bootstrap-XXXXXX").string();
    // mkdtemp writes the folder's real name over the six X's in place, so pattern has to be a
    // modifiable string and is copied to folder_ only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Replaces a file already there under that name. The stream is a temporary that closes at the
  // end of its statement, so the text is on disk before the path is returned.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A file that cannot be opened reads as an empty string, so equal bytes alone do not show that
  // anything was written; the tests check the numbers of lines as well.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs the options with the results table in results.csv and returns its bytes.
  std::string results_of(RunOptions options, int expected_status = exit_analysed) const {
    // options is a copy, so the caller's output setting stays as it was. Each call writes to the
    // same results.csv, which is why the bytes are returned rather than the path.
    options.output = (folder_ / "results.csv").string();
    const std::string error_path = (folder_ / "stderr").string();
    Streams streams;
    // The run's error stream goes to a file so that its text can be shown when the status is not
    // the expected one.
    streams.error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int status = run(options, streams);
    ::close(streams.error);
    EXPECT_EQ(status, expected_status) << read(error_path);
    return read(options.output);
  }

  fs::path folder_;
};

// Three fields in one delimited file: the first strongly over-dispersed, the second near binomial,
// the third small (12 units, where the pooled tests have hardly any classes).
const char* const three_fields =
    "set,n,x\n"
    "north,8,0\nnorth,8,0\nnorth,8,1\nnorth,8,7\nnorth,8,8\nnorth,8,2\nnorth,8,0\nnorth,8,5\nnorth,8,0\nnorth,8,6\n"
    "north,8,1\nnorth,8,0\nnorth,8,3\nnorth,8,8\nnorth,8,0\nnorth,8,1\nnorth,8,0\nnorth,8,4\nnorth,8,0\nnorth,8,7\n"
    "south,8,2\nsouth,8,3\nsouth,8,1\nsouth,8,2\nsouth,8,4\nsouth,8,2\nsouth,8,3\nsouth,8,1\nsouth,8,2\nsouth,8,3\n"
    "south,8,2\nsouth,8,1\nsouth,8,3\nsouth,8,2\nsouth,8,4\nsouth,8,0\nsouth,8,2\nsouth,8,3\nsouth,8,2\nsouth,8,1\n"
    "east,5,0\neast,5,1\neast,5,0\neast,5,3\neast,5,5\neast,5,0\neast,5,1\neast,5,2\neast,5,0\neast,5,4\neast,5,0\neast,5,1\n";

// getline drops the newline, and one at the very end adds no empty line, so a table's size here is
// its header plus its rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(BootstrapRun, writes_the_same_bytes_for_1_2_and_8_threads) {
  RunOptions options;
  options.files = {write("fields.csv", three_fields)};
  options.bootstrap = 199;
  options.seed = 2026;
  options.compare_output = (folder_ / "compare.csv").string();
  options.compare = true;
  std::vector<std::string> tables, comparisons;
  for (const unsigned threads : {1u, 2u, 8u}) {
    options.threads = threads;
    tables.push_back(results_of(options));
    // Read inside the loop, because the next run writes to the same path.
    comparisons.push_back(read(options.compare_output));
  }
  // The run with one thread is the reference for the other two.
  EXPECT_EQ(tables[1], tables[0]);
  EXPECT_EQ(tables[2], tables[0]);
  EXPECT_EQ(comparisons[1], comparisons[0]);
  EXPECT_EQ(comparisons[2], comparisons[0]);

  const std::vector<std::string> rows = lines_of(tables[0]);
  ASSERT_EQ(rows.size(), 4u);
  // One search for the joined names checks the five columns' spelling, their order and that
  // nothing stands between them.
  EXPECT_NE(rows[0].find(",bootstrap_replicates,bootstrap_failures,lr_p_value_bootstrap,gof_bb_p_value_bootstrap,"
                         "gof_binomial_p_value_bootstrap"),
            std::string::npos);
  // Three overall rows and three pairs.
  EXPECT_EQ(lines_of(comparisons[0]).size(), 7u);
}

TEST_F(BootstrapRun, gives_a_data_set_the_same_row_alone_and_among_others) {
  RunOptions options;
  options.bootstrap = 99;
  options.seed = 7;
  options.threads = 3;
  const std::string fields = write("fields.csv", three_fields);
  const std::string other = write("other.csv", "n,x\n10,1\n10,4\n10,0\n10,9\n10,2\n10,2\n");

  options.files = {fields};
  const std::vector<std::string> whole = lines_of(results_of(options));
  // The other file comes first, so the three fields move one place along in the run; with the seed
  // unchanged, their bootstrap results must not depend on that place.
  options.files = {other, fields};
  const std::vector<std::string> after_another = lines_of(results_of(options));
  ASSERT_EQ(whole.size(), 4u);
  ASSERT_EQ(after_another.size(), 5u);
  // Row 0 is the header and the other file's single data set takes row 1, so north, whole[1], is
  // found at after_another[2].
  for (std::size_t k = 1; k < whole.size(); ++k) EXPECT_EQ(after_another[k + 1], whole[k]);

  // The first field alone in its file, under the same name: the same row as inside the larger file.
  const std::string text = three_fields;
  // Cutting the text at the first "south," keeps the header and north's 20 units, and the shorter
  // file replaces the one read before.
  write("fields.csv", text.substr(0, text.find("south,")));
  options.files = {fields};
  const std::vector<std::string> alone = lines_of(results_of(options));
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[1], whole[1]);
}

TEST_F(BootstrapRun, puts_the_comparisons_in_the_json_document_as_in_the_csv) {
  RunOptions options;
  options.files = {write("fields.csv", three_fields)};
  options.bootstrap = 49;
  options.threads = 2;
  options.compare = true;
  options.compare_output = (folder_ / "compare.csv").string();
  options.json = (folder_ / "results.json").string();
  results_of(options);
  // The ordered kind of JSON keeps keys as they stand in the document; the default kind sorts
  // them, and the header built from them below could not match the CSV's.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(read(options.json));
  const std::vector<std::string> csv = lines_of(read(options.compare_output));
  ASSERT_EQ(document.at("data_sets").size(), 3u);
  EXPECT_EQ(document.at("data_sets")[0].at("bootstrap_replicates"), 49);
  const nlohmann::ordered_json& rows = document.at("comparisons");
  // The CSV has a header line and the JSON array has none. The check stops the test before rows
  // and csv are indexed on a wrong length.
  ASSERT_EQ(rows.size() + 1, csv.size());
  std::string header;
  for (const auto& [key, value] : rows[0].items()) header += (header.empty() ? "" : ",") + key;
  EXPECT_EQ(header, csv[0]);
  EXPECT_EQ(rows[0].at("hypothesis"), "common_p");
  EXPECT_TRUE(rows[0].at("file_a").is_null());
  // Rows 0 to 2 are the overall ones, so row 3 is the first pair, north with south.
  EXPECT_EQ(rows[3].at("title_b"), "south");
  // An overall row has no quoted field: its twelfth field is the LR statistic, the same double.
  std::vector<std::string> fields;
  std::istringstream row(csv[1]);
  for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
  ASSERT_GT(fields.size(), 11u);
  // Compared without a tolerance: both texts must carry enough digits to read back as the same
  // double.
  EXPECT_EQ(rows[0].at("lr_statistic").get<double>(), std::stod(fields[11]));
  EXPECT_TRUE(document.at("comparisons_left_out").empty());
}

TEST_F(BootstrapRun, writes_only_the_comparisons_to_standard_output_when_they_go_there) {
  RunOptions options;
  options.files = {write("fields.csv", three_fields)};
  options.compare = true;
  options.compare_output = "-";
  const std::string output_path = (folder_ / "stdout").string();
  Streams streams;
  // The run writes to the descriptors in Streams, so a file can stand in for standard output and
  // the test's own output is left alone.
  streams.output = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  streams.error = ::open((folder_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(run(options, streams), exit_analysed);
  ::close(streams.output);
  ::close(streams.error);
  const std::vector<std::string> lines = lines_of(read(output_path));
  // The header, three overall rows and three pairs: a results table written to the same stream
  // would add lines.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].rfind("kind,hypothesis,", 0), 0u) << lines[0];
}

TEST_F(BootstrapRun, writes_many_pairs_as_they_come_with_the_same_bytes_for_any_threads) {
  // 60 fields of 20 units: 1,770 pairs, more than the outputs hand on at once and than the page lists
  std::string text = "set,n,x\n";
  for (int k = 1; k <= 60; ++k) {
    // Each field is drawn from a stream seeded with its own number, so the data are the same each
    // time the test runs.
    Xoshiro256StarStar stream(static_cast<std::uint64_t>(k));
    // p goes from 0.1 to 0.4 in steps of 0.025 and starts again every 13 fields: k = 1 gives
    // 0.125, k = 12 gives 0.4 and k = 13 gives 0.1.
    const double p = 0.1 + 0.3 * (k % 13) / 12.0;
    for (int i = 0; i < 20; ++i)
      text += "field " + std::to_string(k) + ",9," + std::to_string(beta_binomial_variate(stream, 9, p, 0.25)) + "\n";
  }
  ::setenv("SOURCE_DATE_EPOCH", "1766534400", 1);
  RunOptions options;
  options.files = {write("fields.csv", text)};
  options.compare = true;
  options.compare_output = (folder_ / "compare.csv").string();
  options.json = (folder_ / "results.json").string();
  options.html = (folder_ / "page.html").string();
  std::vector<std::string> comparisons, documents, pages;
  for (const unsigned threads : {1u, 4u}) {
    options.threads = threads;
    results_of(options);
    comparisons.push_back(read(options.compare_output));
    documents.push_back(read(options.json));
    pages.push_back(read(options.html));
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
  // SOURCE_DATE_EPOCH was held fixed over both runs, as a time taken from the clock could differ
  // between them. It belongs to the whole process, so it is unset before the checks, where a
  // failed ASSERT would leave the test early.
  EXPECT_EQ(comparisons[1], comparisons[0]);
  EXPECT_EQ(documents[1], documents[0]);
  EXPECT_EQ(pages[1], pages[0]);
  const std::vector<std::string> lines = lines_of(comparisons[0]);
  // A header, three overall rows and 60 * 59 / 2 = 1,770 pairs.
  ASSERT_EQ(lines.size(), 1u + 3u + 1770u);
  // 1 << 17 is 131,072 bytes, a floor that keeps this table a large one if the fields above are
  // changed.
  EXPECT_GT(comparisons[0].size(), std::size_t{1} << 17);
  EXPECT_EQ(lines[4].rfind("pairwise,common_p,2," + options.files[0] + ",1,field 1," + options.files[0] + ",2,field 2,", 0),
            0u)
      << lines[4];
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(documents[0]);
  EXPECT_EQ(document.at("comparisons").size(), 3u + 1770u);
  // The array has no header, so its 1,773 entries end at index 1772, the last pair.
  EXPECT_EQ(document.at("comparisons")[1772].at("title_b"), "field 60");
  EXPECT_NE(pages[0].find("Of the 1770 pairs"), std::string::npos);
}

// options.bootstrap is left at its default here, and the header must then name no bootstrap
// column.
TEST_F(BootstrapRun, adds_no_columns_without_the_bootstrap) {
  RunOptions options;
  options.files = {write("fields.csv", three_fields)};
  const std::vector<std::string> rows = lines_of(results_of(options));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].find("bootstrap"), std::string::npos) << rows[0];
  // The text after the last comma is the last column's name, so this also shows that nothing
  // follows message.
  EXPECT_EQ(rows[0].substr(rows[0].rfind(',') + 1), "message");
}

}  // namespace
}  // namespace quillmere::fittool
