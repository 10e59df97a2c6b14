// The manual pages and the worked example: each text whole, its shape, the
// two values it carries, and the version text kept in the program file; the
// same texts and the usage text asked for with --help, and --version.
#include "harness.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string TITLE = "Fragmoor                 USER COMMANDS                   Fragmoor\n";
const std::string REPAIR_EXAMPLE_HEAD = "     ex. ";
const std::string REPAIR_EXAMPLE_TAIL = " repair Part.000 Part.002 Part.003 Part.SHA as Part.001\n";

std::string expected_text(const std::string& name) {
  return read_file(std::string(FRAGMOOR_SOURCE_DIR) + "/tests/expected/" + name + ".txt");
}

// The checked-in repair page holds "%s" where the program's name goes.
std::string expected_repair_page(const std::string& program) {
  std::string text = expected_text("repair");
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, program);
  return text;
}

std::vector<size_t> blank_line_numbers(const std::vector<std::string>& lines) {
  std::vector<size_t> numbers;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "\n") numbers.push_back(i + 1);
  }
  return numbers;
}

struct TextCase {
  const char* name;  // also the expected text's file name
  std::vector<std::string> args;
  size_t line_count;
  std::vector<size_t> blank_lines;
  size_t blanks_after_title;  // 0 for the example, which has no title line
};

void PrintTo(const TextCase& text, std::ostream* out) { *out << text.name; }

const TextCase TEXT_CASES[] = {
    {"general", {}, 66, {1, 3, 4, 9, 12, 14, 16, 18, 22, 26, 29, 45, 49, 52, 55, 58, 61, 64, 66}, 2},
    {"split", {"split"}, 30, {1, 3, 4, 5, 8, 11, 15, 21, 30}, 3},
    {"join", {"join"}, 22, {1, 3, 4, 7, 10, 14, 19, 22}, 2},
    {"repair", {"repair"}, 36, {1, 3, 4, 5, 8, 11, 15, 23, 28, 34, 36}, 3},
    {"check", {"check"}, 17, {1, 3, 4, 7, 10, 17}, 2},
    {"example",
     {"example"},
     79,
     {3, 5, 9, 11, 13, 17, 20, 28, 32, 37, 43, 45, 53, 56, 58, 66, 68, 79},
     0},
};

class Text : public ScratchTest, public ::testing::WithParamInterface<TextCase> {
 protected:
  std::string expected() const {
    const std::string name = GetParam().name;
    return name == "repair" ? expected_repair_page(FRAGMOOR_BIN) : expected_text(name);
  }
};

TEST_P(Text, ArrivesWholeOnStandardOutputAndEndsWithStatusOne) {
  const RunResult result = run(GetParam().args);
  EXPECT_EQ(result.out, expected());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST_P(Text, HasItsLinesAndBlankLinesInPlace) {
  const TextCase& text = GetParam();
  const RunResult result = run(text.args);
  const std::vector<std::string> lines = split_lines(result.out);
  ASSERT_EQ(lines.size(), text.line_count);
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  EXPECT_EQ(blank_line_numbers(lines), text.blank_lines);
  if (text.blanks_after_title == 0) {
    EXPECT_EQ(lines[0], "An example of fragmoor usage\n");
    EXPECT_EQ(lines[1], std::string(28, '=') + "\n");
    return;
  }
  EXPECT_EQ(lines[0], "\n");
  EXPECT_EQ(lines[1], TITLE);
  EXPECT_EQ(TITLE.size(), 65u + 1u);
  for (size_t i = 2; i < 2 + text.blanks_after_title; ++i) EXPECT_EQ(lines[i], "\n") << "line " << i + 1;
  EXPECT_NE(lines[2 + text.blanks_after_title], "\n");
  EXPECT_EQ(lines.back(), "\n");
}

INSTANTIATE_TEST_SUITE_P(Manual, Text, ::testing::ValuesIn(TEXT_CASES),
                         [](const ::testing::TestParamInfo<TextCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Asked for with --help or -h, as the only word after the program or after
// a command: the tool's usage text, or that command's own page, with status
// 0 and nothing on standard error.
struct AskedCase {
  const char* label;
  std::vector<std::string> args;
  const char* text;  // the expected text's file name
};

void PrintTo(const AskedCase& entry, std::ostream* out) { *out << entry.label; }

const AskedCase ASKED_CASES[] = {
    {"help", {"--help"}, "usage"},
    {"h", {"-h"}, "usage"},
    {"splitHelp", {"split", "--help"}, "split"},
    {"splitH", {"split", "-h"}, "split"},
    {"joinHelp", {"join", "--help"}, "join"},
    {"joinH", {"join", "-h"}, "join"},
    {"repairHelp", {"repair", "--help"}, "repair"},
    {"repairH", {"repair", "-h"}, "repair"},
    {"checkHelp", {"check", "--help"}, "check"},
    {"checkH", {"check", "-h"}, "check"},
    {"exampleHelp", {"example", "--help"}, "example"},
    {"exampleH", {"example", "-h"}, "example"},
};

class Asked : public ScratchTest, public ::testing::WithParamInterface<AskedCase> {};

TEST_P(Asked, ArrivesWholeOnStandardOutputWithStatusZero) {
  const std::string name = GetParam().text;
  const RunResult result = run(GetParam().args);
  EXPECT_EQ(result.out, name == "repair" ? expected_repair_page(FRAGMOOR_BIN) : expected_text(name));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Help, Asked, ::testing::ValuesIn(ASKED_CASES),
                         [](const ::testing::TestParamInfo<AskedCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

class Manual : public ScratchTest {};

TEST_F(Manual, VersionIsOneLineWithStatusZero) {
  const RunResult result = run({"--version"});
  EXPECT_EQ(result.out, "fragmoor 1.01\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// The usage text fits a terminal unscrolled, names every command with its
// words, says what -c and check give and where to read more.
TEST_F(Manual, UsageTextIsShortAndNamesEveryCommand) {
  const std::string text = run({"--help"}).out;
  const std::vector<std::string> lines = split_lines(text);
  EXPECT_LE(lines.size(), 25u);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u + 1u) << line;  // the newline besides
    EXPECT_EQ(line.back(), '\n') << line;
  }
  const std::vector<std::string> wanted = {
      "  fragmoor split <file> [-n] [-c] [-s size] [-o base]", "  fragmoor join <base> as <file>",
      "  fragmoor repair <files> as <file>", "  fragmoor check <base>", "  fragmoor example",
      "-c also writes the checksum file", "check names a lost\nor damaged part",
      "prints the command that rebuilds it", "man fragmoor", "fragmoor example for a worked example",
      "  fragmoor --version"};
  for (const std::string& piece : wanted) EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

TEST_F(Manual, GeneralPageNameLineShowsVersionWithoutPrefix) {
  const std::vector<std::string> lines = split_lines(run({}).out);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4], "NAME\n");
  EXPECT_EQ(lines[5], "     Fragmoor 1.01 (Nov 30 1995 15:32:00) - Split, Join & Repair.\n");
}

// The name is printed as a value, never read as a format: percent signs and
// blanks come through unchanged, as do a path and an extension.
TEST_F(Manual, RepairPageShowsProgramNameAsReceived) {
  const std::vector<std::string> names = {
      "/some/dir/FRAGMOOR.EXE", "fragmoor", "odd%d%s%%name", "name with  blanks", "./rel/frag moor.exe"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    RunOptions options;
    options.argv0 = name;
    const RunResult result = run({"repair"}, options);
    const std::vector<std::string> lines = split_lines(result.out);
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[19], REPAIR_EXAMPLE_HEAD + name + REPAIR_EXAMPLE_TAIL);
    EXPECT_EQ(result.out, expected_repair_page(name));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
}

TEST_F(Manual, ProgramFileHoldsWholeVersionText) {
  const char text[] = "$VER: Fragmoor 1.01 (Nov 30 1995 15:32:00)";
  const std::string wanted(text, sizeof text);  // the terminating NUL included
  ASSERT_EQ(wanted.size(), 43u);
  ASSERT_EQ(wanted.back(), '\0');
  EXPECT_NE(read_file(FRAGMOOR_BIN).find(wanted), std::string::npos);
}

}  // namespace
