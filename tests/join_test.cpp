// The join command, run as a program in a scratch folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "join_fixture.h"

namespace {

// Three parts of very different sizes (30000, 1 and 45000 bytes) must come out back to back in
// number order, so a one-byte part between larger ones is neither dropped nor merged out of place.
TEST_F(Join, ConcatenatesPartsInOrder) {
  const std::string all =
      make_parts("P", {random_bytes(30000, 1), random_bytes(1, 2), random_bytes(45000, 3)});
  // P.SHA sits beside the parts but is never read: no Reading line names it, and the expected file
  // holds only the three parts.
  write_file(path("P.SHA"), "shadow");

  const RunResult result = run({"join", "P", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // Progress lines and the closing line all go to standard error; standard output stays empty on
  // success.
  EXPECT_EQ(result.err, "Reading P.000\nReading P.001\nReading P.002\nDone writing out\n");
  EXPECT_EQ(read_file(path("out")), all);  // the shadow file is no part
}

// The first missing number ends the parts quietly, unless the next
// number's part is there: a lost middle part stops the join, and nothing is
// written under the joined name.
TEST_F(Join, GapEndsTheSequenceButALostMiddlePartStopsIt) {
  struct GapCase {
    const char* label;
    std::vector<std::string> after_gap;  // files written past the missing P.002
    bool earlier_file;                   // out holds a file before the run
    // Only the tail of standard error differs between cases; the two Reading lines for P.000 and
    // P.001 are added in front.
    std::string err;                     // after the Reading lines of P.000 and P.001
    int status;
  };
  const std::string joined = "first second";
  // Only the number right after the gap decides: in the first case P.004 is there but P.003 is
  // not, so the parts end at P.001 and P.004 is ignored. When P.003 is there, the run fails and
  // any earlier out is kept.
  const std::vector<GapCase> cases = {
      {"nothing right after the gap", {"P.004"}, false, "Done writing out\n", 0},
      {"the next part there", {"P.003"}, false,
       "Error: <P.002> is missing, but <P.003> is there.\nNot written: <out> is as it was.\n", 1},
      {"the next part there, over an earlier file", {"P.003", "P.004"}, true,
       "Error: <P.002> is missing, but <P.003> is there.\nNot written: <out> is as it was.\n", 1},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an emptied folder, so files left by an earlier case (P.003, P.004,
    // out) can't change the next one.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    make_parts("P", {"first ", "second"});
    for (const std::string& name : c.after_gap) write_file(path(name), "never read");
    if (c.earlier_file) write_file(path("out"), "earlier");

    const RunResult result = run({"join", "P", "as", "out"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Reading P.000\nReading P.001\n" + c.err);
    // Success leaves the two parts joined; failure leaves an earlier out untouched, or no out at
    // all when there was none.
    if (c.status == 0) {
      EXPECT_EQ(read_file(path("out")), joined);
    } else if (c.earlier_file) {
      EXPECT_EQ(read_file(path("out")), "earlier");
    } else {
      EXPECT_FALSE(file_exists(path("out")));
    }
    EXPECT_EQ(count_temporaries(dir_), 0);
  }
}

// A part of zero bytes still counts as present: it gets its Reading line and adds nothing, unlike
// a missing number, which ends the parts.
TEST_F(Join, EmptyPartIsReadAndJoiningGoesOn) {
  make_parts("P", {"abc", "", "def"});

  const RunResult result = run({"join", "P", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Reading P.000\nReading P.001\nReading P.002\nDone writing out\n");
  EXPECT_EQ(read_file(path("out")), "abcdef");
}

TEST_F(Join, PartsAroundTheBlockSize) {
  const std::string all = make_parts(
      "P", {random_bytes(20000, 4), random_bytes(20001, 5), random_bytes(19999, 6),
            random_bytes(40000, 7)});

  const RunResult result = run({"join", "P", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(path("out")), all);
}

// The number is added after the whole base, extension and folder included, and the printed names
// keep the folder as given.
TEST_F(Join, BaseWithFolderAndExtensionUsedAsGiven) {
  std::filesystem::create_directory(path("d"));
  const std::string all = make_parts("d/file.lha", {"one", "two"});

  const RunResult result = run({"join", "d/file.lha", "as", "d/out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Reading d/file.lha.000\nReading d/file.lha.001\nDone writing d/out\n");
  EXPECT_EQ(read_file(path("d/out")), all);
}

// A wrong word count, or "as" in any other case or spelling, prints the help page to standard
// output with status 1, and nothing is read, written or created.
TEST_F(Join, WrongWordsShowTheJoinPage) {
  make_parts("P", {"part"});
  write_file(path("out"), "keep");
  const std::vector<std::vector<std::string>> cases = {
      {"join"},
      {"join", "P", "as"},
      {"join", "P", "as", "out", "more"},
      {"join", "P", "As", "out"},
      {"join", "P", "AS", "out"},
      {"join", "P", "ass", "out"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const RunResult result = run(words);
    EXPECT_EQ(result.status, 1);
    // rfind at position 0 checks that the page begins with this text.
    EXPECT_EQ(result.out.rfind("\nFragmoor                 USER COMMANDS", 0), 0u);
    EXPECT_NE(result.out.find("     Fragmoor - Join \n"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(path("out")), "keep");
    EXPECT_EQ(listing(), (std::vector<std::string>{"P.000", "out"}));
  }
}

// The joined file is opened before any part is read: the failure goes to standard output and no
// Reading line appears.
TEST_F(Join, JoinedFileCantBeOpened) {
  make_parts("P", {"part"});

  const RunResult result = run({"join", "P", "as", "missing/out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Can't open missing/out for writing.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(path("P.000")), "part");
}

// Past .999 the suffix grows: .1000, .1001, ... A name built by writing
// 1000 into three places (".:00") must not be taken for part 1000.
TEST_F(Join, ThousandsOfPartsGoPast999) {
  std::vector<std::string> contents;
  std::string expected_err;
  // Each part holds its own number and a semicolon, so a part read twice, skipped or out of order
  // shows up in the joined text.
  for (int i = 0; i < 3000; ++i) {
    contents.push_back(std::to_string(i) + ";");
    expected_err += "Reading " + part_file("P", i) + "\n";
  }
  const std::string all = make_parts("P", contents);
  // This name must never be read: the expected error text holds exactly the 3000 Reading lines,
  // P.000 to P.2999.
  write_file(path("P.:00"), "wrong name");
  expected_err += "Done writing out\n";

  const RunResult result = run({"join", "P", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, expected_err);
  EXPECT_EQ(read_file(path("out")), all);
  // Repeats part of the check above so that a failure points straight at the change from three
  // digits to four.
  EXPECT_NE(result.err.find("Reading P.998\nReading P.999\nReading P.1000\nReading P.1001\n"),
            std::string::npos);
}

TEST_F(Join, LongBaseName) {
  // The printed names must carry all 200 characters plus the suffix.
  const std::string base = std::string(200, 'b');
  const std::string all = make_parts(base, {"long ", "name"});

  const RunResult result = run({"join", base, "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Reading " + base + ".000\nReading " + base + ".001\nDone writing out\n");
  EXPECT_EQ(read_file(path("out")), all);
}

// The shadow file is not a part, so it may be overwritten by the join.
TEST_F(Join, ShadowFileMayBeTheJoinedFile) {
  const std::string all = make_parts("P", {"abc", "def"});
  write_file(path("P.SHA"), "shadow");

  const RunResult result = run({"join", "P", "as", "P.SHA"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Reading P.000\nReading P.001\nDone writing P.SHA\n");
  EXPECT_EQ(read_file(path("P.SHA")), all);
}

// P.001 exists but P.000 does not, so there is no first part; the error names the missing P.000,
// an existing joined file keeps its content, and an absent one is not created.
TEST_F(Join, NoFirstPartLeavesTheJoinedFileAlone) {
  write_file(path("P.001"), "second");
  write_file(path("Part.000"), "numbered");
  write_file(path("kept"), "keep");
  struct Case {
    std::string base, joined, first;
  };
  const std::vector<Case> cases = {
      {"P", "kept", "P.000"},
      {"P", "absent", "P.000"},
      {"Part.000", "absent", "Part.000.000"},  // a base that already carries a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " as " + c.joined);
    const RunResult result = run({"join", c.base, "as", c.joined});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Couldn't find " + c.first + " for reading - nothing read.\n");
    EXPECT_EQ(read_file(path("kept")), "keep");
    EXPECT_FALSE(file_exists(path("absent")));
  }
}

// A folder named like a part is a part that can't be read: the join stops
// there and writes nothing under the joined name.
TEST_F(Join, FolderNamedLikeAPartIsAReadFailure) {
  struct Case {
    std::vector<std::string> files;  // parts before the folder
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"first part"},
       "Reading P.000\nReading P.001\nError: Reading from <P.001> failed.\n"
       "Not written: <out> is as it was.\n"},
      {{}, "Reading P.000\nError: Reading from <P.000> failed.\nNot written: <out> is as it was.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    make_parts("P", c.files);
    // The folder takes the next part number; a regular part written after it shows that the join
    // stops at the folder rather than stepping over it.
    std::filesystem::create_directory(path(part_file("P", static_cast<int>(c.files.size()))));
    write_file(path(part_file("P", static_cast<int>(c.files.size()) + 1)), "after the folder");

    const RunResult result = run({"join", "P", "as", "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(file_exists(path("out")));
    EXPECT_EQ(count_temporaries(dir_), 0);
  }
}

// Percent signs in names must print as given in every message; the four runs cover success, a
// joined file that can't be opened, a missing first part, and a joined name that is a part.
TEST_F(Join, NamesWithPercentSignsPrintAsGiven) {
  const std::string all = make_parts("p%s%d", {"x", "y"});

  RunResult result = run({"join", "p%s%d", "as", "o%n%s"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Reading p%s%d.000\nReading p%s%d.001\nDone writing o%n%s\n");
  EXPECT_EQ(read_file(path("o%n%s")), all);

  result = run({"join", "p%s%d", "as", "no%s/o%n"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Can't open no%s/o%n for writing.\n");

  result = run({"join", "q%s%n", "as", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Couldn't find q%s%n.000 for reading - nothing read.\n");

  // p%s%d.001 is the second part, so it is refused as the joined name.
  result = run({"join", "p%s%d", "as", "p%s%d.001"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: <p%s%d.001> is one of the part files - nothing written.\n");
}

}  // namespace
