// The option scanner with the split command's "s:no:", reporting on and off.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One case for the split command's words: the words as passed, the step each call should give,
// where the index should end, and what standard error should hold while reporting is on.
struct ScanCase {
  const char* name;
  std::vector<std::string> words;  // the first one is the input file name
  std::vector<std::string> steps;  // "n", "s 5000" (option and argument), "?", "end"
  int32_t index;                   // index after the end
  std::string report;              // standard error while reporting is on
};

// Scanning stops at the first word that is no option and leaves the index on it, so "rest", a lone
// dash and an empty word all stay unread. A lone "--" is taken and ends the scan one word further:
// {"in", "--", "-n"} ends at 2, with "-n" left as an operand.
const ScanCase kCases[] = {
    {"only the input name", {"in"}, {"end"}, 1, ""},
    {"separate words", {"in", "-n", "-s", "5000", "-o", "chunk"}, {"n", "s 5000", "o chunk", "end"}, 6, ""},
    {"cluster with attached argument", {"in", "-ns5000", "rest"}, {"n", "s 5000", "end"}, 2, ""},
    {"rest of the word is the argument", {"in", "-sn"}, {"s n", "end"}, 2, ""},
    {"next word is the argument", {"in", "-s", "-n"}, {"s -n", "end"}, 3, ""},
    {"double dash as an argument", {"in", "-s", "--", "-n"}, {"s --", "n", "end"}, 4, ""},
    {"argument missing at the end", {"in", "-n", "-o"}, {"n", "?", "end"}, 3,
     "-o: An argument is required, but missing.\n"},
    {"argument missing after a cluster", {"in", "-no"}, {"n", "?", "end"}, 2,
     "-o: An argument is required, but missing.\n"},
    {"illegal option, scan goes on", {"in", "-x", "-n"}, {"?", "n", "end"}, 3, "-x: Illegal option.\n"},
    {"illegal option in a cluster", {"in", "-xn"}, {"?", "n", "end"}, 2, "-x: Illegal option.\n"},
    {"illegal then missing", {"in", "-xs"}, {"?", "?", "end"}, 2,
     "-x: Illegal option.\n-s: An argument is required, but missing.\n"},
    {"colon is no option", {"in", "-:"}, {"?", "end"}, 2, "-:: Illegal option.\n"},
    {"colon after an option", {"in", "-n:"}, {"n", "?", "end"}, 2, "-:: Illegal option.\n"},
    {"high byte", {"in", "-\xe9n"}, {"?", "n", "end"}, 2, "-\xe9: Illegal option.\n"},
    {"dash alone stays", {"in", "-", "-n"}, {"end"}, 1, ""},
    {"dash alone after an argument", {"in", "-s", "5000", "-", "-n"}, {"s 5000", "end"}, 3, ""},
    {"double dash is consumed", {"in", "--", "-n"}, {"end"}, 2, ""},
    {"double dash with more", {"in", "--s", "-n"}, {"end"}, 2, ""},
    {"dash inside a cluster", {"in", "-n-s", "-o", "x"}, {"n", "end"}, 2, ""},
    {"operand before an option", {"in", "rest", "-n"}, {"end"}, 1, ""},
    {"empty word", {"in", "", "-n"}, {"end"}, 1, ""},
};

// The states hold every field the scanner exposes after each call, so two scans can be compared
// call for call and not only by their steps.
struct Scan {
  std::vector<std::string> steps;   // as in ScanCase
  std::vector<std::string> states;  // the whole record after each call
  int32_t index = 0;
};

// One scan from the initial state, as the program makes it.
Scan scan(std::vector<std::string> words, int32_t report) {
  // The words are taken by value, so these pointers lead into this copy, which outlives the scan;
  // the list ends with a null entry, as a program's argument list does.
  std::vector<char*> list;
  for (std::string& word : words) list.push_back(word.data());
  list.push_back(nullptr);
  const auto count = static_cast<int32_t>(words.size());

  // The scanner is one shared global, so each scan starts from a fresh record; without this, the
  // previous case's index and position would carry over.
  option_scanner = OptionScanner{};
  option_scanner.report = report;
  Scan result;
  // Twenty calls bound the loop in case a scan never returns -1; no case needs more than four.
  for (int call = 0; call < 20; ++call) {
    const int option = next_option(count, list.data(), "s:no:");
    const char* arg = option_scanner.arg;
    if (arg != nullptr) {
      // The argument is the caller's own text, never a copy.
      bool inside = false;
      for (const std::string& word : words) {
        // The upper bound includes the word's terminating NUL, so an argument that is the empty
        // rest of a word still counts as inside it.
        inside = inside || (arg >= word.data() && arg <= word.data() + word.size());
      }
      EXPECT_TRUE(inside) << "arg " << arg << " is not inside the words";
    }
    std::string step = option == -1 ? "end" : std::string(1, static_cast<char>(option));
    if (arg != nullptr) step += std::string(" ") + arg;
    result.steps.push_back(step);
    result.states.push_back(std::to_string(option) + " arg=" + (arg ? arg : "null") +
                            " index=" + std::to_string(option_scanner.index) +
                            " pos=" + std::to_string(option_scanner.pos) +
                            " current=" + std::to_string(option_scanner.current));
    // Stopping right after -1 keeps "end" as the last step, as every case expects.
    if (option == -1) break;
  }
  result.index = option_scanner.index;
  return result;
}

// Each case runs loud and then quiet: the quiet run must print nothing yet pass through the very
// same states, so reporting changes only standard error and never the scan.
TEST(OptionScanner, CasesWithAndWithoutReports) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const Scan loud = scan(c.words, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    EXPECT_EQ(loud.steps, c.steps);
    EXPECT_EQ(loud.index, c.index);

    testing::internal::CaptureStderr();
    const Scan quiet = scan(c.words, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(quiet.states, loud.states);
  }
}

TEST(OptionScanner, ReportKinds) {
  option_scanner = OptionScanner{};
  testing::internal::CaptureStderr();
  report_option_error(OPTION_ILLEGAL, 'q');
  report_option_error(OPTION_MISSING_ARGUMENT, 's');
  // 7 is neither named kind, so it gets the general message.
  report_option_error(7, 'z');
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-q: Illegal option.\n"
            "-s: An argument is required, but missing.\n"
            "-z: An unknown error occurred.\n");

  // Only the report flag changes here; the rest of the record stays as it was reset above.
  option_scanner.report = 0;
  testing::internal::CaptureStderr();
  report_option_error(OPTION_ILLEGAL, 'q');
  report_option_error(7, 'z');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
