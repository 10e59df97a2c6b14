// The split command end to end: part files, shadow file, messages and exit
// status against an independent model, the option handling as the command
// sees it, and the refusals. The cases that need POSIX-only files, limits
// or tools are in split_posix_test.cpp.
#include "commands.h"
#include "harness.h"
#include "split_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string split_page() {
  return read_file(std::string(FRAGMOOR_SOURCE_DIR) + "/tests/expected/split.txt");
}

const std::string DISKSIZE = "Disksize < 10 Kb??? Go buy som bigger disks.\n";

std::string padded8(int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 8) text.append(8 - text.size(), ' ');
  return text;
}

Expected model_split(const std::string& input, int64_t requested, const std::string& base,
                     bool no_shadow) {
  Expected expected;
  const int64_t length = static_cast<int64_t>(input.size());
  const int64_t part_size = std::min(requested, length);
  if (length == 0) {
    expected.parts.push_back("");
  } else {
    for (int64_t at = 0; at < length; at += part_size) {
      expected.parts.push_back(
          input.substr(static_cast<size_t>(at), static_cast<size_t>(part_size)));
    }
  }
  expected.shadow = !no_shadow;
  if (!no_shadow) {
    expected.shadow_bytes.assign(static_cast<size_t>(part_size), '\0');
    for (const std::string& part : expected.parts) {
      for (size_t i = 0; i < part.size(); ++i) expected.shadow_bytes[i] ^= part[i];
    }
  }
  for (int64_t done = 32768; done <= length; done += 32768) {
    expected.err += "\rWriting " + part_name(base, (done - 1) / part_size) + ": ( " +
                    padded8(done) + " / " + padded8(length) + " )";
  }
  const size_t files = expected.parts.size() + (no_shadow ? 0 : 1);
  expected.out = "Filesize: " + std::to_string(part_size) + " bytes\n" +
                 (no_shadow ? DONE_PLAIN : DONE_SHADOW) + "Output: " + std::to_string(files) +
                 " files\n";
  return expected;
}

// One run of the model against the program: the words after "split", the
// input's length, and what the words should amount to.
struct SplitCase {
  const char* label;
  std::vector<std::string> args;
  size_t input_size;
  int64_t requested;
  std::string base;
  bool no_shadow;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.label; }

class SplitModel : public Split, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitModel, PartsShadowAndMessages) {
  const SplitCase& c = GetParam();
  const std::string input = random_bytes(c.input_size, c.input_size + 7);
  write_file(path("in.dat"), input);
  const RunResult result = split(c.args);
  Expected expected = model_split(input, c.requested, c.base, c.no_shadow);
  expect_split(result, expected, c.base);
  EXPECT_TRUE(read_file(path("in.dat")) == input);

  // The same files and standard output where the parts are too large to
  // fold in memory and are read side by side: the test build, told that
  // parts over 1000 bytes are such parts, with windows of 3000 bytes of
  // each part read in blocks of 1000 (so a last part ends inside a window).
  // Its progress lines come per block.
  RunOptions side_by_side;
  side_by_side.tuning = "1000:1000:6000:3000";
  const RunResult large = split(c.args, side_by_side);
  expected.err = large.err;
  expect_split(large, expected, c.base);
  EXPECT_EQ(large.err.find('\n'), std::string::npos) << "more than progress lines";
}

const SplitCase SPLIT_CASES[] = {
    {"defaults", {"in.dat"}, 1500000, 730000, "Part", false},
    {"empty", {"in.dat"}, 0, 730000, "Part", false},
    {"empty_no_shadow", {"in.dat", "-n"}, 0, 730000, "Part", true},
    {"shorter_than_size", {"in.dat", "-s", "50000"}, 40000, 50000, "Part", false},
    {"exactly_three_parts", {"in.dat", "-s", "30000"}, 90000, 30000, "Part", false},
    {"three_parts_and_a_byte", {"in.dat", "-s", "30000"}, 90001, 30000, "Part", false},
    {"one_byte", {"in.dat"}, 1, 730000, "Part", false},
    {"below_first_progress", {"in.dat"}, 32767, 730000, "Part", false},
    {"two_progress_lines", {"in.dat"}, 65536, 730000, "Part", false},
    {"smallest_size", {"in.dat", "-s", "10000"}, 100000, 10000, "Part", false},
    {"no_shadow_many_parts", {"in.dat", "-n", "-s", "10000"}, 100000, 10000, "Part", true},
    {"later_options_replace", {"in.dat", "-s", "20000", "-o", "a", "-s", "30000", "-o", "b"},
     100000, 30000, "b", false},
    {"cluster_and_attached", {"in.dat", "-ns25000", "-ochunk"}, 100000, 25000, "chunk", true},
    {"words_after_operand_ignored", {"in.dat", "extra", "-n"}, 50000, 730000, "Part", false},
    {"double_dash_ends_options", {"in.dat", "--", "-n"}, 50000, 730000, "Part", false},
    {"lone_dash_ends_options", {"in.dat", "-s", "20000", "-", "-n"}, 50000, 20000, "Part", false},
    {"blank_and_sign_in_size", {"in.dat", "-s", "  +20000"}, 50000, 20000, "Part", false},
    {"digits_then_letters", {"in.dat", "-s", "20000abc"}, 50000, 20000, "Part", false},
    {"size_clamped_high", {"in.dat", "-s", "99999999999"}, 50000, 50000, "Part", false},
    {"empty_base_name", {"in.dat", "-o", "", "-s", "20000"}, 50000, 20000, "", false},
    {"base_with_extension", {"in.dat", "-o", "in.dat", "-s", "20000"}, 50000, 20000, "in.dat",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitModel, ::testing::ValuesIn(SPLIT_CASES),
                         [](const auto& test) { return std::string(test.param.label); });

TEST_F(Split, OverviewExample) {
  const std::string input = random_bytes(4000000, 1);
  write_file(path("file.lha"), input);
  const RunResult result = split({"file.lha", "-s", "1440000", "-o", "chunk"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Filesize: 1440000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
  EXPECT_TRUE(result.err.starts_with(
      "\rWriting chunk.000: ( 32768    / 4000000  )\rWriting chunk.000: ( 65536    / 4000000  )"));
  EXPECT_TRUE(result.err.ends_with("\rWriting chunk.002: ( 3997696  / 4000000  )"));
  EXPECT_EQ(file_size(path("chunk.000")), 1440000);
  EXPECT_EQ(file_size(path("chunk.001")), 1440000);
  EXPECT_EQ(file_size(path("chunk.002")), 1120000);
  EXPECT_EQ(file_size(path("chunk.SHA")), 1440000);
  expect_split(result, model_split(input, 1440000, "chunk", false), "chunk");
}

TEST_F(Split, ExactProgressText) {
  write_file(path("in.dat"), random_bytes(65536, 2));
  const RunResult result = split({"in.dat"});
  EXPECT_EQ(result.err,
            "\rWriting Part.000: ( 32768    / 65536    )"
            "\rWriting Part.000: ( 65536    / 65536    )");
  write_file(path("big.dat"), std::string(100000, 'x'));
  const RunResult parts = split({"big.dat", "-s", "40000", "-n", "-o", "b"});
  EXPECT_EQ(parts.err,
            "\rWriting b.000: ( 32768    / 100000   )\rWriting b.001: ( 65536    / 100000   )"
            "\rWriting b.002: ( 98304    / 100000   )");
}

TEST_F(Split, ShadowOfShortLastPart) {
  const std::string input = random_bytes(30001, 3);
  write_file(path("in.dat"), input);
  const RunResult result = split({"in.dat", "-s", "10000"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(file_size(path("Part.003")), 1);
  const std::string shadow = read_file(path("Part.SHA"));
  ASSERT_EQ(shadow.size(), 10000u);
  EXPECT_EQ(shadow[0], static_cast<char>(input[0] ^ input[10000] ^ input[20000] ^ input[30000]));
  EXPECT_EQ(shadow[1], static_cast<char>(input[1] ^ input[10001] ^ input[20001]));
  EXPECT_EQ(shadow[9999], static_cast<char>(input[9999] ^ input[19999] ^ input[29999]));
}

// -s values below 10000 once converted, each tested as it comes.
TEST_F(Split, SmallSizesRefused) {
  write_file(path("in.dat"), random_bytes(50000, 4));
  const std::vector<std::vector<std::string>> cases = {
      {"-s", "9999"},  {"-s", "0"},           {"-s", "abc"},         {"-s", "-5"},
      {"-s", "20Kb"},  {"-s", ""},            {"-s", "-99999999999"}, {"-s", "-n"},
      {"-s9999"},      {"-s", "5000", "-s", "20000"}, {"-s", "20000", "-s", "5000"},
      {"-s", "5000", "-x"},
  };
  for (const auto& options : cases) {
    std::vector<std::string> args = {"in.dat"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult result = split(args);
    const std::string label = testing::PrintToString(options);
    EXPECT_EQ(result.out, DISKSIZE) << label;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_EQ(result.status, 1) << label;
    EXPECT_EQ(files(), std::vector<std::string>{"in.dat"}) << label;
  }
}

// Scanner errors, a missing input (whatever the options) and no words at all.
TEST_F(Split, PageCases) {
  write_file(path("in.dat"), random_bytes(50000, 5));
  write_file(path("file"), "x");
  const std::string page = split_page();
  struct PageCase {
    std::vector<std::string> args;
    std::string before_page;
  };
  const std::vector<PageCase> cases = {
      {{"in.dat", "-x"}, ""},
      {{"in.dat", "-nx"}, ""},
      {{"in.dat", "-s"}, ""},
      {{"in.dat", "-o"}, ""},
      {{"in.dat", "-n", "-o"}, ""},
      {{"in.dat", "-:"}, ""},
      {{"in.dat", "-x", "-s", "5000"}, ""},
      {{}, ""},
      {{"missing.dat"}, "Can't open missing.dat\n"},
      {{"missing.dat", "-x"}, "Can't open missing.dat\n"},
      {{"missing.dat", "-s", "5"}, "Can't open missing.dat\n"},
      {{"-n", "file"}, "Can't open -n\n"},
      {{""}, "Can't open \n"},
  };
  for (const PageCase& c : cases) {
    const RunResult result = split(c.args);
    const std::string label = testing::PrintToString(c.args);
    EXPECT_EQ(result.out, c.before_page + page) << label;
    EXPECT_EQ(result.err, "") << label;
    EXPECT_EQ(result.status, 1) << label;
    EXPECT_EQ(files(), (std::vector<std::string>{"file", "in.dat"})) << label;
  }
}

// -o is used whole, however long: a cut name would write beside the
// folder the user named. A name the system refuses is a part that can't be
// created, found before anything changes.
TEST_F(Split, LongBaseNames) {
  const std::string input = random_bytes(25000, 6);
  write_file(path("in.dat"), input);
  const std::string folder(150, 'd');
  fs::create_directory(path(folder));
  const std::string base = folder + "/" + std::string(200, 'e');
  const RunResult result = split({"in.dat", "-s", "10000", "-o", base});
  expect_split(result, model_split(input, 10000, base, false), base);
  EXPECT_EQ(files(), (std::vector<std::string>{folder, "in.dat"}));

  const std::string flat(300, 'f');
  const RunResult refused = split({"in.dat", "-o", flat});
  EXPECT_EQ(refused.out, "Filesize: 25000 bytes\nCouldn't open " + flat + ".000 for writing.\n");
  EXPECT_EQ(refused.err, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{folder, "in.dat"}));

  // 251 characters take .000 to .999, .SHA and .SUM, but not .1000: the
  // last part's name is refused before the earlier set is touched.
  const std::string near_limit(251, 'g');
  ASSERT_EQ(split({"in.dat", "-s", "10000", "-o", near_limit, "-c"}).status, 0);
  fs::remove_all(path(folder));
  const std::vector<std::string> before = files();
  ASSERT_EQ(before.size(), 6u);  // three parts, shadow and checksum file, input
  write_file(path("big.dat"), random_bytes(10010000, 16));
  const RunResult too_long = split({"big.dat", "-s", "10000", "-o", near_limit});
  EXPECT_EQ(too_long.out,
            "Filesize: 10000 bytes\nCouldn't open " + near_limit + ".1000 for writing.\n");
  EXPECT_EQ(too_long.err, "");
  EXPECT_EQ(too_long.status, 1);
  fs::remove(path("big.dat"));
  EXPECT_EQ(files(), before);
  EXPECT_EQ(run({"join", near_limit, "as", "out.dat"}).status, 0);
  EXPECT_TRUE(read_file(path("out.dat")) == input);
}

// The issue this guards against: with a base name whose folder part is 255
// characters long, a cut name wrote the set beside that folder, over the
// user's own <folder>.000, and join of the given name found nothing.
TEST_F(Split, BaseNameInALongFolderPath) {
  const std::string input = random_bytes(100000, 13);
  write_file(path("in.dat"), input);
  const std::string folder = std::string(100, 'd') + "/" + std::string(154, 'e');
  ASSERT_EQ(folder.size(), 255u);
  fs::create_directories(path(folder));
  write_file(path(folder + ".000"), "the user's own file");
  const std::string base = folder + "/backup";

  const RunResult result = split({"in.dat", "-s", "30000", "-o", base});
  expect_split(result, model_split(input, 30000, base, false), base);
  EXPECT_EQ(read_file(path(folder + ".000")), "the user's own file");
  EXPECT_FALSE(file_exists(path(folder + ".SHA")));

  const RunResult joined = run({"join", base, "as", "out.dat"});
  EXPECT_EQ(joined.status, 0);
  EXPECT_TRUE(read_file(path("out.dat")) == input);
}

// Unit letters after the digits of -s: K, k, KiB, M, m, MiB, G, g, GiB count
// in powers of 1024, kB, KB, MB, GB in powers of 1000; anything else after
// the digits is ignored as before. The 10000 minimum applies to the product.
TEST_F(Split, UnitLettersInTheSize) {
  const int64_t length = (16 << 20) + 1;
  const std::string input = random_bytes(static_cast<size_t>(length), 14);
  write_file(path("in.dat"), input);
  struct UnitCase {
    const char* size;
    int64_t part_size;  // 0: refused as too small
  };
  const UnitCase cases[] = {
      {"10k", 10240},           {"9k", 0},
      {"10KB", 10000},          {"9KB", 0},
      {"10M", 10485760},        {"10MB", 10000000},
      {"1440KB", 1440000},      {"3G", length},  // 2147483647 after clamping, above the input
      {"10000abc", 10000},      {"15000000x", 15000000},
      {"-5k", 0},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.size);
    const RunResult result = split({"in.dat", "-n", "-s", c.size});
    if (c.part_size == 0) {
      EXPECT_EQ(result.out, DISKSIZE);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(files(), std::vector<std::string>{"in.dat"});
      continue;
    }
    const int64_t parts = (length + c.part_size - 1) / c.part_size;
    EXPECT_EQ(result.out, "Filesize: " + std::to_string(c.part_size) + " bytes\n" + DONE_PLAIN +
                              "Output: " + std::to_string(parts) + " files\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(file_size(path(part_name("Part", 0))), c.part_size);
    EXPECT_EQ(file_size(path(part_name("Part", parts - 1))), length - (parts - 1) * c.part_size);
    EXPECT_FALSE(file_exists(path(part_name("Part", parts))));
    for (int64_t k = 0; k < parts; ++k) fs::remove(path(part_name("Part", k)));
    EXPECT_EQ(files(), std::vector<std::string>{"in.dat"});
  }
}

// The conversion itself, where a run can't show it: clamping before and
// after the unit, and the forms that are no unit.
TEST(PartSizeValue, UnitsAndClamping) {
  EXPECT_EQ(part_size_value("3G"), INT32_MAX);
  EXPECT_EQ(part_size_value("2g"), INT32_MAX);
  EXPECT_EQ(part_size_value("1GiB"), 1 << 30);
  EXPECT_EQ(part_size_value("3GB"), INT32_MAX);
  EXPECT_EQ(part_size_value("1GB"), 1000000000);
  EXPECT_EQ(part_size_value("99999999999k"), INT32_MAX);
  EXPECT_EQ(part_size_value("-99999999999KiB"), INT32_MIN);
  EXPECT_EQ(part_size_value("-3G"), INT32_MIN);
  EXPECT_EQ(part_size_value(" +2m"), 2 << 20);
  EXPECT_EQ(part_size_value("3MiB"), 3 << 20);
  EXPECT_EQ(part_size_value("10Mb"), 10);   // not a unit
  EXPECT_EQ(part_size_value("10 k"), 10);   // a blank before the unit
  EXPECT_EQ(part_size_value("10kk"), 10);   // more than one unit
  EXPECT_EQ(part_size_value("10kib"), 10);  // case matters
  EXPECT_EQ(part_size_value("k"), 0);       // no digits
  EXPECT_EQ(part_size_value("20000"), 20000);
}

// The removal lines stand after the first part's progress lines: they are
// printed once the first part is whole.
std::string with_removals(const std::string& progress, const std::string& base,
                          const std::string& removed) {
  const size_t last = progress.rfind("\rWriting " + base + ".000:");
  if (last == std::string::npos) return removed + progress;
  size_t end = progress.find('\r', last + 1);
  if (end == std::string::npos) end = progress.size();
  return progress.substr(0, end) + removed + progress.substr(end);
}

// A new split leaves exactly the new set under its base name: parts past
// its last one (up to the first number with nothing under it, and where
// only the number right after its last part is missing, the run after that
// gap) and a shadow it doesn't write are removed once the first part is
// whole, and said so on standard error. What can't be removed stops the run before anything is
// changed.
TEST_F(Split, LeftoversOfAnEarlierSplit) {
  struct LeftoverCase {
    const char* label;
    std::vector<std::string> old_files;  // a trailing '/' makes a folder
    std::vector<std::string> args;       // after "in.dat"
    size_t input_size;
    std::string removed;  // standard error after the first part's progress lines
    std::string error;    // the refusal that ends the run, "" when it goes on
    std::vector<std::string> after;  // the folder afterwards
  };
  const std::string left = ", left from an earlier split.\n";
  const std::vector<LeftoverCase> cases = {
      {"ten parts, then three",
       {"P.000", "P.001", "P.002", "P.003", "P.004", "P.005", "P.006", "P.007", "P.008", "P.009", "P.SHA"},
       {"-s", "30000", "-o", "P"}, 70000, "Removed <P.003> to <P.009>" + left, "",
       {"P.000", "P.001", "P.002", "P.SHA", "in.dat"}},
      {"one leftover part", {"P.000", "P.001", "P.002", "P.003", "P.SHA"}, {"-s", "30000", "-o", "P"},
       70000, "Removed <P.003>" + left, "", {"P.000", "P.001", "P.002", "P.SHA", "in.dat"}},
      {"parts after a gap stay", {"P.003", "P.004", "P.006", "P.007"}, {"-s", "30000", "-o", "P"}, 70000,
       "Removed <P.003> to <P.004>" + left, "",
       {"P.000", "P.001", "P.002", "P.006", "P.007", "P.SHA", "in.dat"}},
      {"-n takes the old shadow away", {"P.000", "P.003", "P.004", "P.SHA"}, {"-n", "-s", "30000", "-o", "P"},
       70000, "Removed <P.003> to <P.004>" + left + "Removed <P.SHA>" + left, "",
       {"P.000", "P.001", "P.002", "in.dat"}},
      {"-n with only an old shadow", {"Part.SHA"}, {"-n"}, 70000, "Removed <Part.SHA>" + left, "",
       {"Part.000", "in.dat"}},
      {"a part right after a gap of one", {"P.004"}, {"-n", "-s", "30000", "-o", "P"}, 70000,
       "Removed <P.004>" + left, "", {"P.000", "P.001", "P.002", "in.dat"}},
      {"a run of parts after a gap of one", {"P.004", "P.005", "P.007"}, {"-n", "-s", "30000", "-o", "P"},
       70000, "Removed <P.004> to <P.005>" + left, "", {"P.000", "P.001", "P.002", "P.007", "in.dat"}},
      {"parts after a wider gap stay", {"P.005", "P.006"}, {"-n", "-s", "30000", "-o", "P"}, 70000, "",
       "", {"P.000", "P.001", "P.002", "P.005", "P.006", "in.dat"}},
      {"a folder after a gap of one", {"P.004/"}, {"-n", "-s", "30000", "-o", "P"}, 70000, "",
       "Error: <P.004> is left from an earlier split and can't be removed - nothing written.\n",
       {"P.004", "in.dat"}},
      {"empty input", {"Part.000", "Part.001", "Part.002"}, {}, 0, "Removed <Part.001> to <Part.002>" + left,
       "", {"Part.000", "Part.SHA", "in.dat"}},
      {"a folder among the leftover parts", {"P.000", "P.003", "P.004/", "P.005", "P.SHA"},
       {"-s", "30000", "-o", "P"}, 70000, "",
       "Error: <P.004> is left from an earlier split and can't be removed - nothing written.\n",
       {"P.000", "P.003", "P.004", "P.005", "P.SHA", "in.dat"}},
      {"a folder as the first leftover part", {"P.003/", "P.004"}, {"-s", "30000", "-o", "P", "-n"}, 70000, "",
       "Error: <P.003> is left from an earlier split and can't be removed - nothing written.\n",
       {"P.003", "P.004", "in.dat"}},
      {"a folder as the old shadow", {"P.000", "P.003", "P.SHA/"}, {"-s", "30000", "-o", "P", "-n"}, 70000,
       "", "Error: <P.SHA> is left from an earlier split and can't be removed - nothing written.\n",
       {"P.000", "P.003", "P.SHA", "in.dat"}},
  };
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string input = random_bytes(c.input_size, 15);
    write_file(path("in.dat"), input);
    for (const std::string& name : c.old_files) {
      if (name.ends_with("/")) {
        fs::create_directory(path(name));
      } else {
        write_file(path(name), "old " + name);
      }
    }
    std::vector<std::string> args = {"in.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = split(args);
    EXPECT_EQ(files(), c.after);
    if (!c.error.empty()) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.removed + c.error);
      EXPECT_EQ(result.status, 1);
      for (const std::string& name : c.after) {  // what stays is untouched
        if (name != "in.dat" && fs::is_regular_file(path(name))) {
          EXPECT_EQ(read_file(path(name)), "old " + name);
        }
      }
      continue;
    }
    const bool no_shadow = std::find(args.begin(), args.end(), "-n") != args.end();
    const std::string base = std::find(args.begin(), args.end(), "-o") != args.end() ? "P" : "Part";
    const int64_t size = std::find(args.begin(), args.end(), "-s") != args.end() ? 30000 : 730000;
    Expected expected = model_split(input, size, base, no_shadow);
    expected.err = with_removals(expected.err, base, c.removed);
    expect_split(result, expected, base);
    const RunResult joined = run({"join", base, "as", "out.dat"});
    EXPECT_EQ(joined.status, 0);
    EXPECT_TRUE(read_file(path("out.dat")) == input);
  }
}

TEST_F(Split, PastNineHundredNinetyNineParts) {
  const std::string input = random_bytes(10050005, 7);
  write_file(path("in.dat"), input);
  const RunResult result = split({"in.dat", "-s", "10000"});
  const Expected expected = model_split(input, 10000, "Part", false);
  ASSERT_EQ(expected.parts.size(), 1006u);
  EXPECT_TRUE(result.out.ends_with("Output: 1007 files\n"));
  EXPECT_TRUE(file_exists(path("Part.999")));
  EXPECT_TRUE(file_exists(path("Part.1000")));
  EXPECT_EQ(file_size(path("Part.1005")), 5);
  EXPECT_FALSE(file_exists(path("Part.0000")));
  EXPECT_NE(result.err.find("\rWriting Part.1002: ( 10027008 / 10050005 )"), std::string::npos);
  expect_split(result, expected, "Part");
}

TEST_F(Split, CreateFailures) {
  const std::string input = random_bytes(50000, 10);
  write_file(path("in.dat"), input);
  // A name the run would write that can't be written stops it before
  // anything is written.
  fs::create_directory(path("Part.001"));
  const RunResult part = split({"in.dat", "-s", "20000"});
  EXPECT_EQ(part.out, "Filesize: 20000 bytes\nCouldn't open Part.001 for writing.\n");
  EXPECT_EQ(part.err, "");
  EXPECT_EQ(part.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"Part.001", "in.dat"}));

  fs::create_directory(path("x.SHA"));
  const RunResult shadow = split({"in.dat", "-s", "20000", "-o", "x"});
  EXPECT_EQ(shadow.out, "Filesize: 20000 bytes\nCouldn't open x.SHA for writing.\n");
  EXPECT_EQ(shadow.err, "");
  EXPECT_EQ(shadow.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"Part.001", "in.dat", "x.SHA"}));
}

// Names are data: % signs come out as they are.
TEST_F(Split, PercentSignsInNames) {
  const std::string input = random_bytes(40000, 12);
  write_file(path("in%s%n.dat"), input);
  const RunResult result = split({"in%s%n.dat", "-o", "out%s%d%n"});
  expect_split(result, model_split(input, 730000, "out%s%d%n", false), "out%s%d%n");

  const RunResult missing = split({"no%s%n"});
  EXPECT_TRUE(missing.out.starts_with("Can't open no%s%n\n"));
  fs::create_directory(path("dir%s%n"));
  EXPECT_EQ(split({"dir%s%n"}).err, "Error: <dir%s%n> is not a regular file.\n");
  EXPECT_EQ(split({"out%s%d%n.000", "-o", "out%s%d%n"}).err,
            "Error: <out%s%d%n.000> would overwrite the input file - nothing written.\n");
}

}  // namespace
