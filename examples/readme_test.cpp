// The README is the users' manual; this test keeps what it shows true. A code block preceded by one
// of these comments is checked:
//   <!-- file: PATH -->      the block is the whole file (a report's CR LF shown as line ends)
//   <!-- excerpt: PATH -->   each run of lines between "..." lines stands, in order, in the file
//   <!-- session: DIR -->    the block is a session at a terminal: commands, then "$ quillmere" and
//                            the console of the case in DIR with its replies typed below the prompts
//   <!-- shell: DIR -->      the "$ " lines run in bash in a copy of the case's input files, with the
//                            program on the PATH; the other lines are their output
//   <!-- reads: DIR -->      a ```r or ```python block, run by Rscript or python3 in a copy of the
//                            case's input files after the "$ " commands of every checked block on DIR
//                            or a file in it that comes before it in the README, in order, as a reader
//                            would have typed them; it must succeed and print the title of the first
//                            data set of results.csv (skipped where the language or a library it
//                            imports is missing, unless QUILLMERE_REQUIRE_R is set for R)
//   <!-- install: LANG -->   (LANG r or python) the "$ " lines install the R package or the Python
//                            module: run in bash, in a folder that holds the build folder as build/
//                            and the source's r/, python/ and examples/, with a home of its own, in
//                            README order and before the package blocks; each must succeed
//   <!-- package: LANG -->   a ```r or ```python block run by Rscript or python3 there, with what the
//                            install blocks installed; it must succeed (the bindings' blocks are
//                            skipped where the package was not built, unless QUILLMERE_REQUIRE_R or
//                            QUILLMERE_REQUIRE_PYTHON is set)
// A leading "$ " line of a file or excerpt block is the command that shows it and is not compared;
// when it runs quillmere-fit on an end-to-end case of the data tool, it is that case's own command.
// Every path named in a command line of a checked block must exist.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "case_files.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = fs::path(QUILLMERE_EXAMPLES_DIR).parent_path();

// Lines without their line ends; a CR before the LF is dropped as a code block cannot show it.
std::vector<std::string> lines_without_cr(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool is_command(const std::string& line) { return line.rfind("$ ", 0) == 0; }

struct CheckedBlock {
  std::string kind;
  std::string path;
  int line_number = 0;  // of the marker in the README
  std::vector<std::string> lines;
  std::string language;  // of a reads block: what follows its opening ```
};

std::vector<CheckedBlock> checked_blocks() {
  const std::regex marker(R"(^<!-- (file|excerpt|session|shell|reads|install|package): (\S+) -->$)");
  const std::vector<std::string> readme = lines_without_cr(read_file(source_dir / "README.md"));
  std::vector<CheckedBlock> blocks;
  for (std::size_t i = 0; i < readme.size(); ++i) {
    std::smatch match;
    if (!std::regex_match(readme[i], match, marker)) continue;
    CheckedBlock block{match[1], match[2], static_cast<int>(i + 1), {}, {}};
    const bool fenced = i + 1 < readme.size() && readme[i + 1].rfind("```", 0) == 0;
    if (fenced) block.language = readme[i + 1].substr(3);
    const bool program_text = block.kind == "reads" || block.kind == "package";
    if (!fenced || program_text == block.language.empty()) {
      ADD_FAILURE() << "README line " << block.line_number << ": the marker is not followed by a code block";
      continue;
    }
    std::size_t j = i + 2;
    for (; j < readme.size() && readme[j] != "```"; ++j) block.lines.push_back(readme[j]);
    if (j == readme.size()) ADD_FAILURE() << "README line " << block.line_number << ": the code block does not end";
    blocks.push_back(block);
    i = j;
  }
  return blocks;
}

// Shows the first line where the README and the program's side part.
void expect_same_lines(const CheckedBlock& block, const std::vector<std::string>& expected,
                       const std::vector<std::string>& shown) {
  if (expected == shown) return;
  std::size_t i = 0;
  while (i < expected.size() && i < shown.size() && expected[i] == shown[i]) ++i;
  ADD_FAILURE() << "README line " << block.line_number << " (" << block.kind << ": " << block.path
                << "): block line " << i + 1 << "\n  README shows: "
                << (i < shown.size() ? "[" + shown[i] + "]" : "<end>") << "\n  expected:     "
                << (i < expected.size() ? "[" + expected[i] + "]" : "<end>");
}

void expect_named_paths_exist(const CheckedBlock& block) {
  const std::regex named_path(R"(examples/[A-Za-z0-9_./-]+)");
  for (const std::string& line : block.lines) {
    if (!is_command(line)) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), named_path), end; it != end; ++it)
      EXPECT_TRUE(fs::exists(source_dir / it->str()))
          << "README line " << block.line_number << " names " << it->str() << ", which does not exist";
  }
}

std::vector<std::string> without_leading_command(const std::vector<std::string>& lines) {
  if (!lines.empty() && is_command(lines.front())) return {lines.begin() + 1, lines.end()};
  return lines;
}

// A block showing what the data tool wrote in one of its end-to-end cases shows the case's command, so
// the block and the case's run are the same.
void expect_the_case_command(const CheckedBlock& block) {
  if (block.lines.empty() || !block.lines.front().starts_with("$ quillmere-fit")) return;
  const fs::path case_dir = (source_dir / block.path).parent_path();
  ASSERT_TRUE(fs::exists(case_dir / "arguments")) << "README line " << block.line_number << ": " << block.path
                                                  << " is not a file of a case of the data tool";
  std::string command = "$ quillmere-fit";
  // an argument that the shell would split or expand is shown in single quotes, as it is typed
  for (const std::string& argument : lines_without_cr(read_file(case_dir / "arguments"))) {
    const bool plain = !argument.empty() && argument.find_first_of(" \t*?[]()'\"$&;|<>") == std::string::npos;
    command += " " + (plain ? argument : "'" + argument + "'");
  }
  EXPECT_EQ(block.lines.front(), command) << "README line " << block.line_number;
}

void check_file(const CheckedBlock& block) {
  ASSERT_TRUE(fs::exists(source_dir / block.path)) << block.path;
  expect_the_case_command(block);
  expect_same_lines(block, lines_without_cr(read_file(source_dir / block.path)), without_leading_command(block.lines));
}

void check_excerpt(const CheckedBlock& block) {
  ASSERT_TRUE(fs::exists(source_dir / block.path)) << block.path;
  expect_the_case_command(block);
  const std::vector<std::string> file = lines_without_cr(read_file(source_dir / block.path));
  const std::vector<std::string> lines = without_leading_command(block.lines);
  std::size_t from = 0;  // where the next run may start in the file
  std::size_t run_start = 0;
  while (run_start < lines.size()) {
    std::size_t run_end = run_start;
    while (run_end < lines.size() && lines[run_end] != "...") ++run_end;
    const std::vector<std::string> run(lines.begin() + run_start, lines.begin() + run_end);
    bool found = false;
    for (std::size_t at = from; !run.empty() && at + run.size() <= file.size() && !found; ++at) {
      if (std::equal(run.begin(), run.end(), file.begin() + at)) {
        found = true;
        from = at + run.size();
      }
    }
    EXPECT_TRUE(found || run.empty()) << "README line " << block.line_number << " (excerpt: " << block.path
                                      << "): the lines from block line " << run_start + 1
                                      << " do not stand in the file in this order, starting with [" << run.front()
                                      << "]";
    run_start = run_end + 1;
  }
}

// The console of a case as a terminal shows it: each reply typed on the line below its prompt.
std::vector<std::string> terminal_transcript(const fs::path& case_dir) {
  const std::vector<std::string> console = lines_without_cr(read_file(case_dir / "console.expected"));
  const std::vector<std::string> replies = lines_without_cr(read_file(case_dir / "replies"));
  const std::vector<std::string> prompts = {"Enter datafile name: ", "Enter Output File Name: ", "UNIT 3? ",
                                            "UNIT 16? "};
  std::vector<std::string> shown;
  std::size_t next_reply = 0;
  for (const std::string& line : console) {
    shown.push_back(line);
    for (const std::string& prompt : prompts) {
      if (line.size() >= prompt.size() && line.compare(line.size() - prompt.size(), prompt.size(), prompt) == 0 &&
          next_reply < replies.size()) {
        shown.push_back(replies[next_reply++]);
        break;
      }
    }
  }
  return shown;
}

void check_session(const CheckedBlock& block) {
  const fs::path case_dir = source_dir / block.path;
  ASSERT_TRUE(fs::exists(case_dir / "console.expected")) << block.path;
  std::size_t start = 0;
  while (start < block.lines.size() &&
         !(is_command(block.lines[start]) && block.lines[start].ends_with("quillmere")))
    ++start;
  ASSERT_LT(start, block.lines.size()) << "README line " << block.line_number << ": no \"$ quillmere\" line";
  expect_same_lines(block, terminal_transcript(case_dir), {block.lines.begin() + start + 1, block.lines.end()});
  for (const std::string& reply : lines_without_cr(read_file(case_dir / "replies"))) {
    if (reply.find(".dat") != std::string::npos) {
      EXPECT_TRUE(fs::exists(case_dir / reply)) << "the session's input file " << reply << " is not in " << block.path;
    }
  }
}

void check_shell(const CheckedBlock& block) {
  const fs::path case_dir = source_dir / block.path;
  ASSERT_TRUE(fs::is_directory(case_dir)) << block.path;
  const fs::path work = fs::temp_directory_path() / ("quillmere-readme-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(block.line_number));
  fs::remove_all(work);
  fs::create_directories(work / "run");
  for (const auto& entry : fs::directory_iterator(case_dir))
    if (!is_case_file(entry.path().filename().string())) fs::copy(entry.path(), work / "run" / entry.path().filename());
  std::string script;
  std::vector<std::string> expected;
  for (const std::string& line : block.lines) {
    if (is_command(line)) script += line.substr(2) + "\n";
    else expected.push_back(line);
  }
  {
    std::ofstream out(work / "script.sh", std::ios::binary);
    out << script;
  }
  const std::string program_dir = fs::path(QUILLMERE_PROGRAM).parent_path().string();
  const std::string fit_program_dir = fs::path(QUILLMERE_FIT_PROGRAM).parent_path().string();
  const std::string command = "cd '" + (work / "run").string() + "' && PATH='" + program_dir + "':'" +
                              fit_program_dir + "':\"$PATH\" bash ../script.sh > ../output.txt 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "README line " << block.line_number << ": the commands failed";
  expect_same_lines(block, lines_without_cr(read_file(work / "output.txt")), expected);
  fs::remove_all(work);
}

bool command_succeeds(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

void check_reads(const CheckedBlock& block, const std::vector<CheckedBlock>& earlier) {
  const fs::path case_dir = source_dir / block.path;
  ASSERT_TRUE(fs::is_directory(case_dir)) << block.path;
  std::string interpreter;
  std::string suffix;
  if (block.language == "r") {
    interpreter = "Rscript";
    suffix = ".R";
  } else if (block.language == "python") {
    interpreter = "python3";
    suffix = ".py";
  }
  ASSERT_FALSE(interpreter.empty()) << "README line " << block.line_number << ": no reader for " << block.language;
  std::string script;
  for (const std::string& line : block.lines) script += line + "\n";
  const bool required = interpreter == "Rscript" && std::getenv("QUILLMERE_REQUIRE_R") != nullptr;
  if (!command_succeeds("command -v " + interpreter)) {
    EXPECT_FALSE(required) << "README line " << block.line_number << ": " << interpreter << " is not installed";
    std::cout << "README line " << block.line_number << ": not run, " << interpreter << " is not installed\n";
    return;
  }
  if (interpreter == "python3" && script.find("import pandas") != std::string::npos &&
      !command_succeeds("python3 -c 'import pandas'")) {
    std::cout << "README line " << block.line_number << ": not run, pandas is not installed\n";
    return;
  }

  const fs::path work = fs::temp_directory_path() / ("quillmere-readme-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(block.line_number));
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& entry : fs::directory_iterator(case_dir))
    if (!is_case_file(entry.path().filename().string())) fs::copy(entry.path(), work / entry.path().filename());
  std::string commands;
  for (const CheckedBlock& before : earlier) {
    if (before.path != block.path && !before.path.starts_with(block.path + "/")) continue;
    for (const std::string& line : before.lines)
      if (is_command(line)) commands += line.substr(2) + "\n";
  }
  {
    std::ofstream out(work / ("reader" + suffix), std::ios::binary);
    out << script;
    std::ofstream shown(work / "commands.sh", std::ios::binary);
    shown << commands;
  }
  const std::string cd = "cd '" + work.string() + "' && ";
  const std::string fit_program_dir = fs::path(QUILLMERE_FIT_PROGRAM).parent_path().string();
  ASSERT_EQ(std::system((cd + "PATH='" + fit_program_dir + "':\"$PATH\" bash commands.sh > commands.txt 2>&1").c_str()),
            0)
      << "README line " << block.line_number << ": the commands shown before it failed:\n" << commands;
  ASSERT_TRUE(fs::exists(work / "results.csv"))
      << "README line " << block.line_number << ": the commands shown before it write no results.csv:\n" << commands;
  const int status = std::system((cd + interpreter + " reader" + suffix + " > output.txt 2>&1").c_str());
  const std::string output = read_file(work / "output.txt");
  EXPECT_EQ(status, 0) << "README line " << block.line_number << ": " << interpreter << " failed:\n" << output;
  // the title is the third field of the first row of results
  const std::vector<std::string> results = lines_without_cr(read_file(work / "results.csv"));
  ASSERT_GE(results.size(), 2u);
  std::string title = results[1];
  for (int field = 0; field < 2; ++field) title = title.substr(title.find(',') + 1);
  title = title.substr(0, title.find(','));
  EXPECT_NE(output.find(title), std::string::npos)
      << "README line " << block.line_number << ": the output does not show \"" << title << "\":\n" << output;
  fs::remove_all(work);
}

TEST(Readme, every_checked_block_is_what_the_program_does) {
  const std::vector<CheckedBlock> blocks = checked_blocks();
  int sessions = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const CheckedBlock& block = blocks[i];
    SCOPED_TRACE("README line " + std::to_string(block.line_number) + ", " + block.kind + ": " + block.path);
    expect_named_paths_exist(block);
    if (block.kind == "file") {
      check_file(block);
    } else if (block.kind == "excerpt") {
      check_excerpt(block);
    } else if (block.kind == "session") {
      ++sessions;
      check_session(block);
    } else if (block.kind == "reads") {
      check_reads(block, {blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(i)});
    } else if (block.kind == "shell") {
      check_shell(block);
    }
  }
  EXPECT_GE(sessions, 1) << "the README shows no checked session";
  EXPECT_GE(blocks.size(), 5u);
}

// The bindings' install blocks, then their package blocks, as a reader with a fresh home would type
// them after the build.
TEST(Readme, the_packages_install_and_run_as_shown) {
  const std::vector<CheckedBlock> blocks = checked_blocks();
  struct Language {
    std::string name;
    bool asked;  // whether this build was configured to build it
    bool built;
    const char* required;
    std::string interpreter;
  };
  const Language languages[] = {
      {"r", QUILLMERE_R_PACKAGE_ASKED != 0, QUILLMERE_R_PACKAGE_BUILT != 0, "QUILLMERE_REQUIRE_R", "Rscript"},
      {"python", QUILLMERE_PYTHON_MODULE_ASKED != 0, QUILLMERE_PYTHON_MODULE_BUILT != 0, "QUILLMERE_REQUIRE_PYTHON",
       "python3"}};
  const fs::path work = fs::temp_directory_path() / ("quillmere-readme-packages-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "home");
  fs::create_directories(work / "here");
  fs::create_directory_symlink(QUILLMERE_BUILD_DIR, work / "here" / "build");
  for (const char* folder : {"r", "python", "examples"}) fs::create_directory_symlink(source_dir / folder, work / "here" / folder);
  // a home of its own, the interpreter the module was built for first on the PATH, and nothing of
  // the caller's libraries
  const std::string environment = "cd '" + (work / "here").string() + "' && env -u R_LIBS -u R_LIBS_USER -u PYTHONPATH " +
                                  "-u PYTHONNOUSERSITE HOME='" + (work / "home").string() + "' MAKEFLAGS=-j4 PATH='" +
                                  std::string(QUILLMERE_PYTHON_DIR) + "':\"$PATH\" ";
  int run = 0;
  for (const Language& language : languages) {
    std::vector<const CheckedBlock*> installs;
    std::vector<const CheckedBlock*> packages;
    for (const CheckedBlock& block : blocks) {
      if (block.path != language.name) continue;
      if (block.kind == "install") installs.push_back(&block);
      if (block.kind == "package") packages.push_back(&block);
    }
    EXPECT_FALSE(installs.empty() || packages.empty()) << "the README has no install and package blocks for " << language.name;
    if (!language.built) {
      EXPECT_FALSE(language.asked && std::getenv(language.required) != nullptr)
          << "the " << language.name << " package was not built";
      std::cout << "README's " << language.name << " blocks not run: the package was not built\n";
      continue;
    }
    for (const CheckedBlock* block : installs) {
      SCOPED_TRACE("README line " + std::to_string(block->line_number));
      std::string script;
      for (const std::string& line : block->lines)
        if (is_command(line)) script += line.substr(2) + "\n";
      {
        std::ofstream out(work / "install.sh", std::ios::binary);
        out << "set -e\n" << script;
      }
      const int status = std::system((environment + "bash ../install.sh > ../output.txt 2>&1").c_str());
      EXPECT_EQ(status, 0) << "README line " << block->line_number << ": the commands failed:\n"
                           << read_file(work / "output.txt");
      ++run;
    }
    for (const CheckedBlock* block : packages) {
      SCOPED_TRACE("README line " + std::to_string(block->line_number));
      const std::string name = language.name == "r" ? "example.R" : "example.py";
      {
        std::ofstream out(work / name, std::ios::binary);
        for (const std::string& line : block->lines) out << line << "\n";
      }
      const int status =
          std::system((environment + language.interpreter + " ../" + name + " > ../output.txt 2>&1").c_str());
      const std::string output = read_file(work / "output.txt");
      EXPECT_EQ(status, 0) << "README line " << block->line_number << ": " << language.interpreter << " failed:\n" << output;
      EXPECT_FALSE(output.empty()) << "README line " << block->line_number << " shows nothing";
      ++run;
    }
  }
  fs::remove_all(work);
  std::cout << run << " of the bindings' README blocks run\n";
}

// A block of program output without a marker would go stale unnoticed: every block that shows a
// report or the end of a run carries one.
TEST(Readme, every_block_showing_a_run_is_checked) {
  const std::vector<std::string> readme = lines_without_cr(read_file(source_dir / "README.md"));
  bool in_block = false;
  bool marked = false;
  int opened_at = 0;
  for (std::size_t i = 0; i < readme.size(); ++i) {
    if (readme[i].rfind("```", 0) == 0) {
      if (!in_block) {
        marked = i > 0 && readme[i - 1].rfind("<!-- ", 0) == 0;
        opened_at = static_cast<int>(i + 1);
      }
      in_block = !in_block;
      continue;
    }
    if (in_block && !marked && (readme[i].find("Stop - Program terminated.") != std::string::npos ||
                                readme[i].find("MLE run OK") != std::string::npos))
      ADD_FAILURE() << "README line " << opened_at << ": a block showing program output is not checked";
  }
}

}  // namespace
}  // namespace quillmere
