/*
 * Runs read_data_sets on whole texts and paths and checks both the data sets delivered and the
 * summary. The cases follow a reading's course: opening the file, looking at its first bytes,
 * choosing a format, then reading the rows. Expected errors are compared as complete lists, so a
 * changed wording, a changed place or one extra diagnostic fails a test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fittool/model/unit_lists.h"
#include "fittool/read/detect_format.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/read/read_test_files.h"

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = QUILLMERE_SOURCE_DIR;

// A spreadsheet export of thousands of columns has a header row longer than the first block read:
// the detection reads on to the end of the first data row, so it still finds x and n at the far end.
TEST(read_data_sets, a_header_row_longer_than_a_block_is_read_whole_for_the_detection) {
  std::string header;
  std::string row;
  // The names come to 100,890 bytes, against a detection block of 65,536, so x and n lie in the
  // second block.
  for (int column = 0; column < 6000; ++column) {
    header += "measurement_" + std::to_string(column) + ",";
    row += "0,";
  }
  // Guards the premise: with a header that fits in one block, the test would pass without reading
  // on.
  ASSERT_GT(header.size(), std::size_t{1} << 16);
  std::string text = header + "x,n\n";
  for (int unit = 0; unit < 3; ++unit) text += row + std::to_string(unit) + ",5\n";
  // Run on the whole text first, so that a failure here lies in the detection rule and not in how
  // the file's start is read.
  EXPECT_EQ(detect_format(text), InputFormat::delimited);
  const ReadResult read = read_text(text);
  EXPECT_TRUE(read.summary.errors.empty()) << read.summary.errors.front();
  ASSERT_EQ(read.data_sets.size(), 1u);
  ASSERT_EQ(read.data_sets[0].rows.size(), 3u);
  for (int unit = 0; unit < 3; ++unit) {
    EXPECT_EQ(read.data_sets[0].rows[unit].x, unit);
    EXPECT_EQ(read.data_sets[0].rows[unit].n, 5);
  }
}

TEST(read_data_sets, the_format_given_overrides_the_detection) {
  const std::string text = "x,n\n1,2\n";
  ReadOptions fixed;
  fixed.format = InputFormat::fixed;
  const ReadResult as_fixed = read_text(text, "a.csv", fixed);
  // read by the classic rules: title "x,n", header N = 1 and n = 2, then the file ends
  EXPECT_EQ(as_fixed.summary.errors,
            std::vector<std::string>{"a.csv:3: the file ends where observation record 1 of 1 was expected (a record for "
                                     "each unit that the header on line 2 announces)"});
  // The same text without a format given: the first line names x and n, so it is a header here and
  // no title, and the one row left is a unit.
  const ReadResult automatic = read_text(text, "a.csv");
  ASSERT_EQ(automatic.data_sets.size(), 1u);
  EXPECT_EQ(automatic.data_sets[0].layout, "units");
}

TEST(read_data_sets, unreadable_files_give_the_system_reason) {
  // This one fails at open itself. The reasons expected here are the system's own wording of its
  // error codes.
  const ReadResult missing = read_path("/nonexistent/quillmere/data.csv", "data.csv");
  EXPECT_TRUE(missing.summary.unreadable);
  EXPECT_EQ(missing.summary.errors, std::vector<std::string>{"data.csv: cannot read: No such file or directory"});

  const fs::path folder = fs::temp_directory_path() / ("fittool-folder-" + std::to_string(::getpid()));
  fs::create_directory(folder);
  // A directory can be opened for reading, so it is refused only by the check of its type that
  // follows.
  const ReadResult directory = read_path(folder.string(), "folder");
  EXPECT_TRUE(directory.summary.unreadable);
  EXPECT_EQ(directory.summary.errors, std::vector<std::string>{"folder: cannot read: Is a directory"});
  fs::remove(folder);

  // The FIFO has no writer, so a blocking open would hang the test here instead of failing it.
  const fs::path fifo = fs::temp_directory_path() / ("fittool-fifo-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ReadResult pipe = read_path(fifo.string(), "pipe");
  EXPECT_TRUE(pipe.summary.unreadable);
  EXPECT_EQ(pipe.summary.errors, std::vector<std::string>{"pipe: cannot read: not a regular file (a pipe or device is "
                                                          "read by copying it to a file first)"});
  fs::remove(fifo);

  const TemporaryFile locked("x,n\n1,2\n");
  ::chmod(locked.path().c_str(), 0);
  // Mode 0 does not stop the superuser, for whom the file would read normally, so the case is left
  // out then.
  if (::access(locked.path().c_str(), R_OK) != 0) {  // not so for the superuser
    const ReadResult denied = read_path(locked.path(), "locked.csv");
    EXPECT_TRUE(denied.summary.unreadable);
    EXPECT_EQ(denied.summary.errors, std::vector<std::string>{"locked.csv: cannot read: Permission denied"});
  }
}

TEST(read_data_sets, utf16_text_is_refused_as_a_whole) {
  // The length is given because the text holds zero bytes: without it the string would end after
  // the "x", at 3 bytes instead of 10.
  const ReadResult result = read_text(std::string("\xFF\xFEx\0\t\0n\0\n\0", 10), "export.txt");
  EXPECT_EQ(result.summary.errors, std::vector<std::string>{"export.txt: the file is UTF-16 text (UTF-8 or ASCII text, "
                                                            "as a spreadsheet's CSV export writes it)"});
  EXPECT_TRUE(result.data_sets.empty());
}

TEST(read_data_sets, two_readings_of_a_file_give_the_same_data_sets) {
  // the caller reads every file twice: once for its errors, once to analyse it
  const std::string text = read_whole(source_dir / "examples" / "plant_disease" / "data.dat");
  const TemporaryFile file(text);
  const ReadResult first = read_path(file.path(), "data.dat");
  const ReadResult second = read_path(file.path(), "data.dat");
  // The loop indexes both lists by the first one's size, so unequal sizes must end the test here.
  ASSERT_EQ(first.data_sets.size(), second.data_sets.size());
  // Two empty readings would also be equal; this makes sure there is something to compare.
  EXPECT_GT(first.data_sets.size(), 10u);
  for (std::size_t k = 0; k < first.data_sets.size(); ++k) {
    EXPECT_EQ(unit_x(first.data_sets[k]), unit_x(second.data_sets[k]));
    EXPECT_EQ(unit_n(first.data_sets[k]), unit_n(second.data_sets[k]));
    EXPECT_EQ(first.data_sets[k].title, second.data_sets[k].title);
  }
}

}  // namespace
}  // namespace quillmere::fittool
