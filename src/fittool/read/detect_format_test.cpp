#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fittool/read/detect_format.h"
#include "fittool/read/read_test_files.h"

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = QUILLMERE_SOURCE_DIR;

TEST(detect_format, from_the_first_lines) {
  struct Case {
    const char* text;
    InputFormat format;
    char delimiter;
  };
  const Case cases[] = {
      {"unit,n,x\n1,10,2\n", InputFormat::delimited, ','},
      {"\xEF\xBB\xBF\"Unit\";\"N\";\"X\"\r\n1;10;2\r\n", InputFormat::delimited, ';'},
      {"x\tn\n", InputFormat::delimited, '\t'},
      {"\n\n  X , N  \n", InputFormat::delimited, ','},
      {"set;x;n;weight\n1;2;3;4,5\n", InputFormat::delimited, ';'},
      // a header without x or n, before rows of integers: delimited, so that its missing column is said
      {"plot,size,diseased\n1,10,2\n", InputFormat::delimited, ','},
      {"plot;size\n\"1\";10\n", InputFormat::delimited, ';'},
      // a header that names neither x nor n, over a row that is not all integers, or over no row
      {"plot,diseased,n\nP1,0,8\n", InputFormat::delimited, ','},
      {"site;date;sick\nA;2020-01-02;3\n", InputFormat::delimited, ';'},
      {"plot,diseased\n", InputFormat::delimited, ','},
      // classic files, commas in their titles and records included
      {"Equal sizes example\n  5 10\n  0\n", InputFormat::fixed, ','},
      {"Dogwood, 1990\n  5 10\n", InputFormat::fixed, ','},
      {"Dogwood, plot 3, 1990\n  3,10\n", InputFormat::fixed, ','},
      {"Varying\n  2  0\n 3,12\n", InputFormat::fixed, ','},
      {"x,n", InputFormat::delimited, ','},
      {"x n\n1 2\n", InputFormat::fixed, ','},
      {"", InputFormat::fixed, ','},
      {"1,2\n3,4\n", InputFormat::fixed, ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_format(c.text), c.format);
    EXPECT_EQ(choose_delimiter(c.text), c.delimiter);
  }
}

TEST(detect_format, every_classic_file_of_the_repository_reads_as_fixed_and_every_csv_as_delimited) {
  int classic = 0;
  int delimited = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source_dir)) {
    const std::string relative = fs::relative(entry.path(), source_dir).string();
    if (relative.starts_with("build") || relative.starts_with(".git")) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".dat" && extension != ".csv") continue;
    // the fuzz corpora hold hostile files on purpose
    if (relative.starts_with("fuzz/") && !relative.starts_with("fuzz/corpus_delimited/reference_")) continue;
    SCOPED_TRACE(relative);
    const bool is_csv = extension == ".csv";
    EXPECT_EQ(detect_format(read_whole(entry.path())), is_csv ? InputFormat::delimited : InputFormat::fixed);
    ++(is_csv ? delimited : classic);
  }
  EXPECT_GT(classic, 20);
  EXPECT_GE(delimited, 7);
}

}  // namespace
}  // namespace quillmere::fittool
