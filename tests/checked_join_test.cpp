// Join with a checksum file beside the set: exactly the listed parts, each
// checked as it is copied; a damaged, missing or extra part is named.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sum_fixture.h"

namespace fs = std::filesystem;

namespace {

// P.000 to P.003 of a 100000-byte input cut at 30000, their shadow file and
// P.SUM listing them, all written here.
class CheckedJoin : public SumSet {
 protected:
  void SetUp() override {
    SumSet::SetUp();
    input_ = random_bytes(100000, 41);
    make_set("P", input_, 30000);
  }

  std::string input_;
};

TEST_F(CheckedJoin, JoinsExactlyTheListedPartsAndNamesTheFirstBadOne) {
  struct Case {
    const char* label;
    std::function<void()> damage;
    bool existing;            // out.bin holds an earlier file
    std::string err;          // standard error after the Reading lines
    std::vector<std::string> read;
    int status;
  };
  // A join that stops writes nothing: out.bin holds what it held, or is absent.
  const std::string done = "Done writing out.bin\n";
  const std::string kept = "Not written: <out.bin> is as it was.\n";
  const std::vector<Case> cases = {
      {"a whole set", nullptr, false, done, {"P.000", "P.001", "P.002", "P.003"}, 0},
      {"a part of another set past the listed ones",
       [this] { write_file(path("P.004"), "another set"); }, false, done,
       {"P.000", "P.001", "P.002", "P.003"}, 0},
      {"a byte changed in a middle part",
       [this] {
         std::string bytes = parts_[1];
         bytes[777] = static_cast<char>(bytes[777] ^ 0x20);
         write_file(path("P.001"), bytes);
       },
       false, "Error: <P.001> doesn't match its checksum in <P.SUM>.\n" + kept, {"P.000", "P.001"}, 1},
      {"the last part cut short", [this] { write_file(path("P.003"), parts_[3].substr(0, 9000)); },
       false, "Error: <P.003> doesn't match its checksum in <P.SUM>.\n" + kept,
       {"P.000", "P.001", "P.002", "P.003"}, 1},
      {"a listed middle part missing", [this] { fs::remove(path("P.002")); }, false,
       "Error: <P.002> is missing: <P.SUM> lists 4 parts.\n" + kept, {"P.000", "P.001"}, 1},
      {"the listed last part missing", [this] { fs::remove(path("P.003")); }, false,
       "Error: <P.003> is missing: <P.SUM> lists 4 parts.\n" + kept, {"P.000", "P.001", "P.002"}, 1},
      {"a listed part missing, over an earlier joined file", [this] { fs::remove(path("P.002")); }, true,
       "Error: <P.002> is missing: <P.SUM> lists 4 parts.\n" + kept, {"P.000", "P.001"}, 1},
      {"a damaged part over an earlier joined file",
       [this] { write_file(path("P.000"), std::string(30000, 'x')); }, true,
       "Error: <P.000> doesn't match its checksum in <P.SUM>.\n" + kept, {"P.000"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    if (c.damage != nullptr) c.damage();
    if (c.existing) write_file(path("out.bin"), "earlier");
    const RunResult result = run({"join", "P", "as", "out.bin"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, reading_lines(c.read) + c.err);
    EXPECT_EQ(result.status, c.status);
    if (c.existing) {
      EXPECT_EQ(read_file(path("out.bin")), "earlier");  // never replaced by a partial join
    } else if (c.status == 0) {
      EXPECT_TRUE(read_file(path("out.bin")) == input_);
    } else {
      EXPECT_FALSE(file_exists(path("out.bin")));
    }
    EXPECT_EQ(count_temporaries(dir_), 0);
    TearDown();
  }
  SetUp();
}

// A checksum file whose lines can't be read stops the join before anything
// is written; one that isn't of the checksum file's form is no checksum
// file at all, and the join is as without one.
TEST_F(CheckedJoin, DamagedAndForeignChecksumFiles) {
  std::string text = read_file(path("P.SUM"));
  const size_t third = text.find('\n', text.find('\n') + 1) + 1;
  text[third + 5] = 'g';  // not a hex digit: line 3
  write_file(path("P.SUM"), text);
  write_file(path("out.bin"), "earlier");
  const RunResult damaged = run({"join", "P", "as", "out.bin"});
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err, "Error: <P.SUM> is damaged: line 3 can't be read.\n");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(read_file(path("out.bin")), "earlier");

  write_file(path("P.SUM"), "my notes about this set\n");
  write_file(path("P.004"), "more");
  const RunResult foreign = run({"join", "P", "as", "out.bin"});
  EXPECT_EQ(foreign.status, 0);
  const std::string note = "Note: <P.SUM> is not a checksum file of this set; it was not used.\n";
  EXPECT_EQ(foreign.err, note + reading_lines({"P.000", "P.001", "P.002", "P.003", "P.004"}) +
                             "Done writing out.bin\n");
  EXPECT_TRUE(read_file(path("out.bin")) == input_ + "more");

  fs::remove(path("P.SUM"));
  fs::create_directory(path("P.SUM"));
  const RunResult folder = run({"join", "P", "as", "out.bin"});
  EXPECT_EQ(folder.status, 0);
  EXPECT_TRUE(folder.err.starts_with(note)) << folder.err;
}

// Blocks past the first: a checked part several times the hasher's block.
TEST_F(CheckedJoin, LargePartsAreCheckedWhole) {
  const std::string big = random_bytes(3 * (1 << 20) + 5, 42);
  const std::string tail = random_bytes(1000, 43);
  write_file(path("B.000"), big);
  write_file(path("B.001"), tail);
  write_file(path("B.SUM"), sum_file_header(static_cast<int64_t>(big.size() + tail.size()), 2,
                                            static_cast<int64_t>(big.size())) +
                                sum_file_line(checksum_of(big), "B.000") +
                                sum_file_line(checksum_of(tail), "B.001"));
  const RunResult good = run({"join", "B", "as", "b.bin"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_TRUE(read_file(path("b.bin")) == big + tail);

  std::string changed = big;
  changed[(2 << 20) + 17] = static_cast<char>(changed[(2 << 20) + 17] ^ 1);
  write_file(path("B.000"), changed);
  const RunResult bad = run({"join", "B", "as", "b2.bin"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "Reading B.000\nError: <B.000> doesn't match its checksum in <B.SUM>.\n"
                     "Not written: <b2.bin> is as it was.\n");
  EXPECT_FALSE(file_exists(path("b2.bin")));
}

}  // namespace
