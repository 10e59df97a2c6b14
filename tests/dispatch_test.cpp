// Choosing the command by the first word.
#include "harness.h"

// Each test gets its own scratch folder from ScratchTest, and run starts the tool with that folder
// as its working folder.
class Dispatch : public ScratchTest {};

TEST_F(Dispatch, NoWordShowsGeneralPage) {
  // With no words at all the tool ends with status 1 and writes nothing to standard error; what it
  // prints is checked by the NoWord row below.
  const RunResult result = run({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
}

namespace {

// The row's text names a file under tests/expected in the source folder, so "general" reads
// general.txt; read_file throws when it is missing, which fails the test.
std::string expected_text(const std::string& name) {
  return read_file(std::string(FRAGMOOR_SOURCE_DIR) + "/tests/expected/" + name + ".txt");
}

struct DispatchCase {
  const char* label;
  std::vector<std::string> words;
  const char* text;  // expected text's file name
};

// googletest finds this by argument-dependent lookup and prints a case by its label in failure
// messages instead of dumping the struct's bytes.
void PrintTo(const DispatchCase& entry, std::ostream* out) { *out << entry.label; }

// Only an exact, case-sensitive match names a command; words after
// "example" are not looked at, unless a lone --help or -h asks for it.
const DispatchCase DISPATCH_CASES[] = {
    {"NoWord", {}, "general"},
    {"Split", {"Split"}, "general"},
    {"SPLIT", {"SPLIT"}, "general"},
    {"spl", {"spl"}, "general"},
    {"splitter", {"splitter"}, "general"},
    {"splitBlank", {"split "}, "general"},
    {"EmptyWord", {""}, "general"},
    {"EmptyWordThenSplit", {"", "split"}, "general"},
    {"JOIN", {"JOIN"}, "general"},
    {"RepairWithWords", {"Repair", "a", "as", "b"}, "general"},
    {"exampleX", {"exampleX"}, "general"},
    {"Check", {"Check", "P"}, "general"},
    {"checker", {"checker", "P"}, "general"},
    // --help, -h and --version count only as the only word, spelt exactly.
    {"helpThenWord", {"--help", "x"}, "general"},
    {"hThenWord", {"-h", "split"}, "general"},
    {"versionThenWord", {"--version", "x"}, "general"},
    {"H", {"-H"}, "general"},
    {"Help", {"--Help"}, "general"},
    {"help", {"help"}, "general"},
    {"helpWithOneDash", {"-help"}, "general"},
    {"v", {"-v"}, "general"},
    {"V", {"-V"}, "general"},
    {"version", {"version"}, "general"},
    {"helpThenCommand", {"--help", "check"}, "general"},
    {"checkHelpThenWord", {"check", "--help", "P"}, "check"},
    {"exampleHelpThenWord", {"example", "--help", "x"}, "example"},
    {"check", {"check"}, "check"},
    {"example", {"example"}, "example"},
    {"exampleWithWords", {"example", "extra", "words"}, "example"},
    {"exampleWithSplitWords", {"example", "split", "file", "-s", "10000"}, "example"},
};

// Combines the scratch folder with one DispatchCase per instantiated test.
class DispatchWord : public ScratchTest, public ::testing::WithParamInterface<DispatchCase> {};

// Every row, even one that names a real command, ends with status 1 and an empty standard error;
// only the printed page differs.
TEST_P(DispatchWord, ShowsItsTextAndEndsWithStatusOne) {
  const RunResult result = run(GetParam().words);
  EXPECT_EQ(result.out, expected_text(GetParam().text));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

// Each test is named after its row's label, so labels must stay unique and use only letters,
// digits and underscores, as googletest requires of test names.
INSTANTIATE_TEST_SUITE_P(Words, DispatchWord, ::testing::ValuesIn(DISPATCH_CASES),
                         [](const ::testing::TestParamInfo<DispatchCase>& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace
