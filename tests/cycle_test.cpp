// The whole cycle through the built tool: split with a shadow file, lose one
// part, rebuild it with repair, join, and compare with the original.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Three digits below 1000, the bare number above: 7 gives "p.007", 1000 gives "p.1000".
std::string part_name(int64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, number < 1000 ? "p.%03lld" : "p.%lld",
                static_cast<long long>(number));
  return name;
}

struct CycleCase {
  const char* label;
  size_t input_size;
  int64_t part_size;  // as given with -s
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.label; }

class Cycle : public ScratchTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(Cycle, LoseRepairJoin) {
  const CycleCase& c = GetParam();
  const std::string input = random_bytes(c.input_size, c.input_size * 31 + 1);
  write_file(path("in.dat"), input);
  const RunResult split =
      run({"split", "in.dat", "-s", std::to_string(c.part_size), "-o", "p"});
  ASSERT_EQ(split.status, 0) << split.out << split.err;

  const int64_t length = static_cast<int64_t>(c.input_size);
  const int64_t full = std::min(c.part_size, length);
  // Part count, rounded up: 29999 bytes at 10000 gives full 10000 and 3 parts. An empty input
  // still counts as one part, and full is then 0, so the division is skipped.
  const int64_t parts = length == 0 ? 1 : (length + full - 1) / full;
  const int64_t last = parts - 1;
  // The set drops repeats: with one part, 0, parts / 2 and last are all 0, so that part is lost
  // once; with three parts, parts 0, 1 and 2 are each lost in turn.
  for (const int64_t lost : std::set<int64_t>{0, parts / 2, last}) {
    SCOPED_TRACE("lost " + part_name(lost));
    const std::string original = read_file(path(part_name(lost)));
    fs::remove(path(part_name(lost)));

    // Every part but the lost one, then the shadow file, then "as" and the name to write.
    std::vector<std::string> args = {"repair"};
    for (int64_t k = 0; k < parts; ++k) {
      if (k != lost) args.push_back(part_name(k));
    }
    args.insert(args.end(), {"p.SHA", "as", part_name(lost)});
    const RunResult repair = run(args);
    EXPECT_EQ(repair.status, 0) << repair.out;

    // A short last part comes back padded with zero bytes to a full part.
    const std::string padding(static_cast<size_t>(full) - original.size(), '\0');
    // With 29999 bytes, the last part holds 9999 bytes and comes back with one zero byte after
    // them.
    EXPECT_TRUE(read_file(path(part_name(lost))) == original + padding);

    const RunResult join = run({"join", "p", "as", "out.dat"});
    EXPECT_EQ(join.status, 0) << join.err;
    // The padding stays in the rebuilt part, so the joined file ends with it too.
    EXPECT_TRUE(read_file(path("out.dat")) == input + padding);

    // Puts back the unpadded part, so the next loss starts from the set that split wrote.
    write_file(path(part_name(lost)), original);
  }
}

// 10005000 bytes at 10000 gives 1001 parts, so the last name is p.1000.
const CycleCase CYCLE_CASES[] = {
    {"empty", 0, 10000},
    {"one_byte", 1, 10000},
    {"one_full_part", 10000, 10000},
    {"three_parts_short_last", 29999, 10000},
    {"eleven_parts", 100001, 10000},
    {"default_size", 1234567, 730000},
    {"past_999_parts", 10005000, 10000},
};

// Each test takes its name from the case's label.
INSTANTIATE_TEST_SUITE_P(Sizes, Cycle, ::testing::ValuesIn(CYCLE_CASES),
                         [](const auto& test) { return std::string(test.param.label); });

// Names are bytes to the tool, UTF-8 on the command line: blanks and letters
// beyond ASCII must reach the file system and the messages unchanged.
class NamedCycle : public ScratchTest {};

TEST_F(NamedCycle, SpacesAndNonAsciiLettersGoThroughAWholeCycle) {
  struct Case {
    std::string input, base;
  };
  const std::vector<Case> cases = {
      {"Größe 2026.bin", "Größe 2026"},
      {"数据.iso", "数据"},
      {"  lead and trail  .dat", "Ünïcödé ñame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // Seeded by the base's length in bytes, so each case's input differs.
    const std::string input = random_bytes(25000, c.base.size());
    write_file(path(c.input), input);
    const std::string p0 = c.base + ".000", p1 = c.base + ".001", p2 = c.base + ".002";

    // 25000 bytes cut at 10000 give three parts, the last of 5000 bytes; with the shadow file that
    // makes the 4 files printed.
    const RunResult split = run({"split", c.input, "-s", "10000", "-o", c.base});
    EXPECT_EQ(split.status, 0);
    EXPECT_EQ(split.out, "Filesize: 10000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
    EXPECT_EQ(split.err, "");
    for (const std::string& name : {p0, p1, p2, c.base + ".SHA"}) {
      EXPECT_TRUE(file_exists(path(name))) << name;
    }

    fs::remove(utf8_path(path(p1)));
    const RunResult repair = run({"repair", p0, p2, c.base + ".SHA", "as", p1});
    EXPECT_EQ(repair.status, 0);
    EXPECT_EQ(repair.out, "");
    EXPECT_EQ(repair.err, "Reading " + p0 + "\nReading " + p2 + "\nReading " + c.base +
                              ".SHA\nWriting " + p1 + "\n");
    // A middle part is a full part, so it returns with no padding: input bytes 10000 to 19999.
    EXPECT_TRUE(read_file(path(p1)) == input.substr(10000, 10000));

    const std::string joined = c.base + " joined";
    const RunResult join = run({"join", c.base, "as", joined});
    EXPECT_EQ(join.status, 0);
    EXPECT_EQ(join.err, "Reading " + p0 + "\nReading " + p1 + "\nReading " + p2 + "\nDone writing " +
                            joined + "\n");
    EXPECT_TRUE(read_file(path(joined)) == input);
  }
}

}  // namespace
