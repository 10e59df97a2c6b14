// The repair command run end to end: folding inputs by exclusive-or, the
// repair page cases, and the refusals of unreadable inputs and failed writes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Independent model of split's output: the parts, and the shadow holding
// the exclusive-or of the parts, each zero-padded to a full part.
struct PartSet {
  std::vector<std::string> parts;
  std::string shadow;
};

PartSet cut_into_parts(const std::string& data, size_t part_size) {
  PartSet set;
  for (size_t at = 0; at < data.size(); at += part_size) set.parts.push_back(data.substr(at, part_size));
  set.shadow.assign(std::min(part_size, data.size()), '\0');
  for (const std::string& part : set.parts) {
    for (size_t i = 0; i < part.size(); ++i) set.shadow[i] = static_cast<char>(set.shadow[i] ^ part[i]);
  }
  return set;
}

std::string part_name(const std::string& base, size_t number) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%03zu", number);
  return base + suffix;
}

}  // namespace

class Repair : public ScratchTest {
 protected:
  // The two ways a fold is made: whole in memory, as the program does with
  // these inputs, and a block at a time with the inputs read side by side,
  // as the test build does when told that inputs over 4000 bytes are too
  // long to hold (those before the first such input are still held).
  // Both must give the same result and say the same.
  const std::vector<std::string> ways_ = {"", "4000:512:2048:1024"};
  RunResult run_way(const std::vector<std::string>& args, const std::string& way) const {
    RunOptions options;
    options.tuning = way;
    SCOPED_TRACE(way.empty() ? "held in memory" : "read side by side");
    return run(args, options);
  }

  // The repair page exactly as the tool prints it.
  std::string repair_page() const { return run({"repair"}).out; }

  // Every entry of the scratch folder with its contents ("<dir>" for folders).
  std::map<std::string, std::string> listing() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      entries[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "<other>";
    }
    return entries;
  }
};

TEST_F(Repair, RebuildsTheLostPart) {
  struct Case {
    size_t data_size;
    size_t part_size;
    size_t lost;
  };
  const Case cases[] = {
      {35000, 10000, 1},  // a middle part
      {35000, 10000, 0},  // the first part
      {35000, 10000, 3},  // a short last part comes back zero-padded
      {30000, 10000, 2},  // a full last part comes back exactly
      {7000, 10000, 0},   // a single part: the shadow is its copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.data_size) + ", lost " + std::to_string(c.lost));
    // Built by appending: g++ 12 warns wrongly about "literal" + std::string.
    const std::string base =
        std::string("P").append(std::to_string(c.data_size)).append("_").append(std::to_string(c.lost));
    const PartSet set = cut_into_parts(random_bytes(c.data_size, c.data_size + c.lost), c.part_size);
    std::vector<std::string> args = {"repair"};
    for (size_t k = 0; k < set.parts.size(); ++k) {
      if (k == c.lost) continue;
      write_file(path(part_name(base, k)), set.parts[k]);
      args.push_back(part_name(base, k));
    }
    write_file(path(base + ".SHA"), set.shadow);
    args.push_back(base + ".SHA");
    const std::string inputs_read = reading_lines({args.begin() + 1, args.end()});
    args.push_back("as");
    args.push_back(part_name(base, c.lost));

    std::string expected = set.parts[c.lost];
    expected.resize(set.shadow.size(), '\0');
    for (const std::string& way : ways_) {
      const RunResult result = run_way(args, way);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, inputs_read + "Writing " + part_name(base, c.lost) + "\n");
      EXPECT_EQ(read_file(path(part_name(base, c.lost))), expected);
      fs::remove(path(part_name(base, c.lost)));
    }
  }
}

TEST_F(Repair, OrderOfInputsDoesNotMatter) {
  const std::map<std::string, std::string> inputs = {
      {"a", random_bytes(3000, 1)}, {"b", random_bytes(7001, 2)}, {"c", ""}, {"d", random_bytes(5000, 3)}};
  for (const auto& [name, data] : inputs) write_file(path(name), data);
  const std::string expected = xor_of({inputs.at("a"), inputs.at("b"), inputs.at("c"), inputs.at("d")});
  ASSERT_EQ(expected.size(), 7001u);

  const std::vector<std::vector<std::string>> orders = {
      {"a", "b", "c", "d"}, {"d", "c", "b", "a"}, {"c", "a", "d", "b"}, {"b", "d", "a", "c"}};
  for (const std::vector<std::string>& order : orders) {
    SCOPED_TRACE(order[0] + order[1] + order[2] + order[3]);
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), order.begin(), order.end());
    args.insert(args.end(), {"as", "out"});
    for (const std::string& way : ways_) {
      const RunResult result = run_way(args, way);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, reading_lines(order) + "Writing out\n");
      EXPECT_EQ(read_file(path("out")), expected);
      fs::remove(path("out"));
    }
  }
}

TEST_F(Repair, InputGivenTwiceCancels) {
  const std::string a = random_bytes(5000, 4);
  const std::string b = random_bytes(2000, 5);
  write_file(path("a"), a);
  write_file(path("b"), b);
  for (const std::string& way : ways_) {
    const RunResult result = run_way({"repair", "a", "b", "a", "as", "out"}, way);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Reading a\nReading b\nReading a\nWriting out\n");
    EXPECT_EQ(read_file(path("out")), b + std::string(3000, '\0'));
  }
}

TEST_F(Repair, NoWordsShowsThePage) {
  const RunResult result = run({"repair"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("     Fragmoor repair file_1 file_2 ... file_n as damaged_file\n"), std::string::npos);
  EXPECT_TRUE(listing().empty());
}

// Cases that end with the repair page and status 1, leaving the folder as it was.
TEST_F(Repair, PageCasesLeaveNoOutput) {
  write_file(path("a"), random_bytes(100, 6));
  write_file(path("b"), random_bytes(300, 7));
  fs::create_directory(path("folder"));
  const std::string page = repair_page();
  struct Case {
    std::vector<std::string> words;
    std::string out_before_page;
    std::string err;
  };
  const Case cases[] = {
      {{"a", "b"}, "", "Reading a\nReading b\n"},                                // no "as"
      {{"a", "b", "as"}, "", "Reading a\nReading b\n"},                          // "as" last
      {{"a", "missing", "b", "as", "out"}, "Can't open missing\n", "Reading a\n"},
      {{"a", "%s%n%x", "as", "out"}, "Can't open %s%n%x\n", "Reading a\n"},
      {{"a", "AS", "out"}, "Can't open AS\n", "Reading a\n"},                    // "AS" is a name
      {{"a", "As", "out"}, "Can't open As\n", "Reading a\n"},
      // An output that can't be written is refused before any input is read.
      {{"a", "as", "nofolder/out"}, "Can't open nofolder/out\n", ""},
      {{"b", "as", "folder"}, "Can't open folder\n", ""},
  };
  const std::map<std::string, std::string> before = listing();
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out_before_page + page);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(Repair, AsFirstCreatesAnEmptyOutput) {
  const RunResult result = run({"repair", "as", "out", "ignored"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Writing out\n");
  EXPECT_TRUE(file_exists(path("out")));
  EXPECT_EQ(file_size(path("out")), 0);
}

TEST_F(Repair, OnlyEmptyInputsGiveAnEmptyOutput) {
  write_file(path("e1"), "");
  write_file(path("e2"), "");
  write_file(path("out"), "old contents");
  const RunResult result = run({"repair", "e1", "e2", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading e1\nReading e2\nWriting out\n");
  EXPECT_EQ(file_size(path("out")), 0);
}

TEST_F(Repair, OutputMayReplaceAnInput) {
  const std::string a = random_bytes(4000, 8);
  const std::string b = random_bytes(6000, 9);
  write_file(path("a"), a);
  write_file(path("b"), b);
  for (const std::string& way : ways_) {
    write_file(path("a"), a);
    const RunResult result = run_way({"repair", "a", "b", "as", "a"}, way);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Reading a\nReading b\nWriting a\n");
    EXPECT_EQ(read_file(path("a")), xor_of({a, b}));
    EXPECT_EQ(read_file(path("b")), b);
  }
}

TEST_F(Repair, WordsAfterTheOutputAreIgnored) {
  const std::string a = random_bytes(1234, 10);
  write_file(path("a"), a);
  const RunResult result = run({"repair", "a", "as", "out", "missing", "-x", "as", "more"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading a\nWriting out\n");
  EXPECT_EQ(read_file(path("out")), a);
  EXPECT_FALSE(file_exists(path("missing")));
  EXPECT_FALSE(file_exists(path("more")));
}

TEST_F(Repair, NamesWithPercentSignsArePrintedAsTheyAre) {
  const std::string x = random_bytes(500, 11);
  const std::string y = random_bytes(900, 12);
  write_file(path("%s%n"), x);
  write_file(path("100%d"), y);
  const RunResult result = run({"repair", "%s%n", "100%d", "as", "%n%s.out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading %s%n\nReading 100%d\nWriting %n%s.out\n");
  EXPECT_EQ(read_file(path("%n%s.out")), xor_of({x, y}));
}
