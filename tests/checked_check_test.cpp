// check with a checksum file beside the set: sizes and checksums come from
// it, each file at fault is named, and where exactly one is, the command
// that rebuilds it. check never changes a file.
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "check_fixture.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

// P.000 to P.003 (the last of 10000 bytes) cut at 30000 from 100000 bytes.
class CheckedCheck : public Check {
 protected:
  void SetUp() override {
    Check::SetUp();
    make_set("P", random_bytes(100000, 51), 30000);
  }

  // check started as expect_check starts it: as found on the PATH.
  RunResult check(const std::string& word) const {
    RunOptions options;
    options.argv0 = "fragmoor";
    return run({"check", word}, options);
  }

  // Runs the words after "Rebuild it with: fragmoor" in a line of check's
  // report (plain names only), as a user pastes it.
  RunResult run_rebuild_line(const std::string& out) {
    const std::string start = "Rebuild it with: fragmoor ";
    const size_t at = out.find(start);
    EXPECT_NE(at, std::string::npos) << out;
    std::istringstream words(out.substr(at + start.size(), out.find('\n', at) - at - start.size()));
    std::vector<std::string> args;
    for (std::string word; words >> word;) args.push_back(word);
    return run(args);
  }
};

TEST_F(CheckedCheck, NamesEachFileAtFaultAndHowToRebuildIt) {
  struct Case {
    const char* label;
    std::function<void()> damage;
    std::string out;
    int status;
  };
  const std::string not_whole = "P: the set is not whole.\n";
  const std::string lost2 = "2 files are lost or damaged; the shadow file can rebuild only one.\n";
  const std::vector<Case> cases = {
      {"a whole set", nullptr,
       "P: 4 parts, the shadow file and their checksums agree - the set is whole.\n", 0},
      {"a byte changed in a middle part", [this] { flip_byte("P.001", 1234); },
       "<P.001> doesn't match its checksum in <P.SUM>.\n"
       "Rebuild it with: fragmoor repair P.000 P.002 P.003 P.SHA as P.001\n" + not_whole, 1},
      {"a byte changed in the last part", [this] { flip_byte("P.003", 9999); },
       "<P.003> doesn't match its checksum in <P.SUM>.\n"
       "Rebuild it with: fragmoor repair P.000 P.001 P.002 P.SHA as P.003\n" + not_whole, 1},
      {"a byte changed in the shadow file", [this] { flip_byte("P.SHA", 0); },
       "<P.SHA> doesn't match its checksum in <P.SUM>.\n"
       "Rebuild it with: fragmoor repair P.000 P.001 P.002 P.003 as P.SHA\n" + not_whole, 1},
      {"the last part lost", [this] { fs::remove(path("P.003")); },
       "Missing: <P.003>\nRebuild it with: fragmoor repair P.000 P.001 P.002 P.SHA as P.003\n" +
           not_whole, 1},
      {"the last part padded to a full part",
       [this] { write_file(path("P.003"), parts_[3] + std::string(20000, '\0')); },
       "Wrong size: <P.003> has 30000 bytes, expected 10000.\n"
       "Rebuild it with: fragmoor repair P.000 P.001 P.002 P.SHA as P.003\n" + not_whole, 1},
      {"a middle part cut short", [this] { write_file(path("P.002"), parts_[2].substr(0, 7)); },
       "Wrong size: <P.002> has 7 bytes, expected 30000.\n"
       "Rebuild it with: fragmoor repair P.000 P.001 P.003 P.SHA as P.002\n" + not_whole, 1},
      {"the first part lost", [this] { fs::remove(path("P.000")); },
       "Missing: <P.000>\nRebuild it with: fragmoor repair P.001 P.002 P.003 P.SHA as P.000\n" +
           not_whole, 1},
      {"two damaged parts: nothing to rebuild them from",
       [this] { flip_byte("P.000", 5); flip_byte("P.002", 6); },
       "<P.000> doesn't match its checksum in <P.SUM>.\n"
       "<P.002> doesn't match its checksum in <P.SUM>.\n" + lost2 + not_whole, 1},
      {"two lost parts in a row, and the shadow file damaged",
       [this] { fs::remove(path("P.001")); fs::remove(path("P.002")); flip_byte("P.SHA", 9); },
       "Missing: <P.001> to <P.002>\n<P.SHA> doesn't match its checksum in <P.SUM>.\n"
       "3 files are lost or damaged; the shadow file can rebuild only one.\n" + not_whole, 1},
      // A stray dated file past a gap after the listed parts is no part of the set.
      {"a stray backup.20251213", [this] { write_file(path("P.20251213"), "a backup"); },
       "Ignored: <P.20251213> lies past a gap in the part numbers; join doesn't read it.\n"
       "P: 4 parts, the shadow file and their checksums agree - the set is whole.\n", 0},
      {"a file right after a single missing number", [this] { write_file(path("P.005"), "x"); },
       "Not in <P.SUM>: <P.005>\n" + not_whole, 1},
      {"the shadow file lost", [this] { fs::remove(path("P.SHA")); },
       "Missing: <P.SHA>\nRebuild it with: fragmoor repair P.000 P.001 P.002 P.003 as P.SHA\n" +
           not_whole, 1},
      {"a part past the listed ones", [this] { write_file(path("P.004"), "another set"); },
       "Not in <P.SUM>: <P.004>\n" + not_whole, 1},
      {"a part past the listed ones and a damaged part",
       [this] { write_file(path("P.004"), "x"); flip_byte("P.001", 3); },
       "<P.001> doesn't match its checksum in <P.SUM>.\n"
       "Rebuild it with: fragmoor repair P.000 P.002 P.003 P.SHA as P.001\n"
       "Not in <P.SUM>: <P.004>\n" + not_whole, 1},
      {"a part that is a folder", [this] { fs::remove(path("P.001")); fs::create_directory(path("P.001")); },
       "Can't read <P.001>.\n" + not_whole, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    if (c.damage) c.damage();
    expect_check("P", c.out, c.status);
    expect_check("P.SHA", c.out, c.status);  // a file of the set names it too
    // The printed line, run, rebuilds the file: its line and the rebuild
    // line go from the report, and a set with nothing else wrong is whole.
    const size_t rebuild = c.out.find("Rebuild it with: ");
    if (rebuild != std::string::npos) {
      const RunResult repair = run_rebuild_line(c.out);
      EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
      const size_t problem = c.out.rfind('\n', rebuild - 2) + 1;  // npos + 1 is 0
      const std::string rest =
          c.out.substr(0, problem) + c.out.substr(c.out.find('\n', rebuild) + 1);
      if (rest == not_whole) {
        expect_check("P", "P: 4 parts, the shadow file and their checksums agree - the set is whole.\n", 0);
      } else {
        expect_check("P", rest, 1);
      }
    }
    TearDown();
  }
  SetUp();
}

// A set made with -c -n: every file is checked, nothing can be rebuilt.
TEST_F(CheckedCheck, WithoutAShadowFile) {
  struct Case {
    const char* label;
    std::function<void()> damage;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"a whole set", nullptr,
       "N: 3 parts agree with their checksums; without a shadow file a damaged part can't be "
       "rebuilt.\n", 0},
      {"a damaged part", [this] { flip_byte("N.001", 1); },
       "<N.001> doesn't match its checksum in <N.SUM>.\nN: the set is not whole.\n", 1},
      {"an extra part", [this] { write_file(path("N.003"), "another set"); },
       "Not in <N.SUM>: <N.003>\nN: the set is not whole.\n", 1},
      {"two damaged parts", [this] { flip_byte("N.000", 1); flip_byte("N.002", 1); },
       "<N.000> doesn't match its checksum in <N.SUM>.\n<N.002> doesn't match its checksum in "
       "<N.SUM>.\nN: the set is not whole.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clear_folder();
    make_set("N", random_bytes(25000, 52), 10000, false);
    if (c.damage) c.damage();
    expect_check("N", c.out, c.status);
  }
}

// A checksum file with a line that can't be read is a damaged file of the
// set: check says so and checks the rest as without it.
TEST_F(CheckedCheck, DamagedChecksumFile) {
  std::string text = read_file(path("P.SUM"));
  text.erase(text.rfind('\n', text.size() - 2) + 1);  // the shadow file's line goes
  text += "not a checksum line\n";
  write_file(path("P.SUM"), text);
  expect_check("P", "<P.SUM> is damaged: line 6 can't be read.\nP: the set is not whole.\n", 1);
}

// Names that a shell would take apart are quoted in the rebuild line, as
// the system's shell reads them (the quoting itself is tested on its own).
TEST_F(CheckedCheck, RebuildLineQuotesOddNames) {
  const std::string base = "my disk's $HOME";
  make_set(base, random_bytes(25000, 53), 10000);
  fs::remove(utf8_path(path(base + ".001")));
  expect_check(base,
               "Missing: <my disk's $HOME.001>\n"
               "Rebuild it with: fragmoor repair " + shell_quoted(base + ".000") + " " +
                   shell_quoted(base + ".002") + " " + shell_quoted(base + ".SHA") + " as " +
                   shell_quoted(base + ".001") + "\n"
                   "my disk's $HOME: the set is not whole.\n",
               1);
  EXPECT_NE(shell_quoted(base + ".000"), base + ".000");
}

TEST_F(CheckedCheck, SetsBeyondAThousandParts) {
  make_set("M", random_bytes(10025000, 54), 10000);
  ASSERT_EQ(parts_.size(), 1003u);
  expect_check("M", "M: 1003 parts, the shadow file and their checksums agree - the set is whole.\n", 0);
  fs::remove(path("M.1001"));
  const RunResult result = check("M");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with("Missing: <M.1001>\nRebuild it with: fragmoor repair M.000 M.001 "));
  EXPECT_TRUE(result.out.ends_with(" M.1000 M.1002 M.SHA as M.1001\nM: the set is not whole.\n"));
}

}  // namespace
