// repair with a set's checksum file: a part or the shadow file that the
// file lists is rebuilt at its exact length and written only when it
// matches its line; the checksum file itself is no input; a damaged or
// foreign <base>.SUM changes nothing.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using Listing = std::map<std::string, std::string>;

// The set of 100000 bytes made by "split in.bin -s 30000 -o P -c" (parts of
// 30000, 30000, 30000 and 10000 bytes), in the folder or in sub/.
class RepairSums : public ScratchTest {
 protected:
  Listing listing(const std::string& folder) const {
    Listing entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(path(folder)))) {
      const std::string name = entry.path().filename().string();
      entries[name] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
    }
    return entries;
  }
};

std::string flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}

TEST_F(RepairSums, ResultsAreCheckedAgainstTheChecksumFile) {
  const std::string input = random_bytes(100000, 50);
  struct RepairCase {
    const char* label;
    std::string folder;                         // of the set: "" or "sub"
    std::vector<std::string> lost;              // removed before the run
    std::vector<std::string> damaged;           // a byte changed in each
    std::string sums;                           // replaces P.SUM unless ""
    std::vector<std::string> args;              // after "repair", names in the folder
    std::string out;                            // "" for a run that writes
    bool refused_before_reading;
    std::string output;                         // the output's name in the folder
    std::string written;                        // what a good run leaves there: "part", "padded", "xor"
  };
  const std::string two_damaged =
      ": another part or the shadow file is damaged too.\n";
  const std::vector<RepairCase> cases = {
      {"the last part lost comes back at its exact length", "", {"P.003"}, {}, "",
       {"P.000", "P.001", "P.002", "P.SHA", "as", "P.003"}, "", false, "P.003", "part"},
      {"a middle part lost", "", {"P.001"}, {}, "", {"P.000", "P.002", "P.003", "P.SHA", "as", "P.001"},
       "", false, "P.001", "part"},
      {"the shadow file lost", "", {"P.SHA"}, {}, "", {"P.000", "P.001", "P.002", "P.003", "as", "P.SHA"},
       "", false, "P.SHA", "part"},
      {"a damaged last part replaced", "", {}, {"P.003"}, "",
       {"P.000", "P.001", "P.002", "P.SHA", "as", "P.003"}, "", false, "P.003", "part"},
      {"a set in a folder", "sub", {"P.003"}, {}, "",
       {"sub/P.000", "sub/P.001", "sub/P.002", "sub/P.SHA", "as", "sub/P.003"}, "", false, "P.003",
       "part"},
      {"two damaged parts", "", {}, {"P.001", "P.002"}, "",
       {"P.000", "P.001", "P.003", "P.SHA", "as", "P.002"},
       "Error: <P.002> doesn't match its checksum in <P.SUM>" + two_damaged, false, "P.002", ""},
      {"a lost part and a damaged shadow file", "", {"P.003"}, {"P.SHA"}, "",
       {"P.000", "P.001", "P.002", "P.SHA", "as", "P.003"},
       "Error: <P.003> doesn't match its checksum in <P.SUM>" + two_damaged, false, "P.003", ""},
      {"two lost parts, in a folder", "sub", {"P.001", "P.002"}, {}, "",
       {"sub/P.000", "sub/P.003", "sub/P.SHA", "as", "sub/P.001"},
       "Error: <sub/P.001> doesn't match its checksum in <sub/P.SUM>" + two_damaged, false, "P.001",
       ""},
      {"repair P.* as P.001", "", {"P.001"}, {}, "",
       {"P.000", "P.002", "P.003", "P.SHA", "P.SUM", "as", "P.001"},
       "Error: <P.SUM> is the checksum file, not a part.\n", true, "P.001", ""},
      {"the checksum file first, over a part that is there", "", {}, {}, "",
       {"P.SUM", "P.000", "P.002", "P.003", "P.SHA", "as", "P.001"},
       "Error: <P.SUM> is the checksum file, not a part.\n", true, "P.001", ""},
      {"a damaged checksum file: as without it", "", {"P.003"}, {},
       "# fragmoor: 100000 bytes, 9 parts of 30000 bytes, XXH128\n",
       {"P.000", "P.001", "P.002", "P.SHA", "as", "P.003"}, "", false, "P.003", "padded"},
      {"a damaged checksum file is an input like any other", "", {"P.003"}, {},
       "# fragmoor: 100000 bytes, 4 parts of 30000 bytes, XXH128\nnot a line\n",
       {"P.000", "P.001", "P.002", "P.SHA", "P.SUM", "as", "P.003"}, "", false, "P.003", "xor"},
      {"a foreign file: as without it", "", {"P.003"}, {}, "my notes\n",
       {"P.000", "P.001", "P.002", "P.SHA", "P.SUM", "as", "P.003"}, "", false, "P.003", "xor"},
      // Held in memory, where the parts that follow are too long to hold.
      {"a short input first", "", {"P.003"}, {}, "my notes\n",
       {"P.SUM", "P.000", "P.001", "P.002", "P.SHA", "as", "P.003"}, "", false, "P.003", "xor"},
      {"an output past the listed parts: as without it", "", {}, {}, "",
       {"P.000", "P.SHA", "P.SUM", "as", "P.004"}, "", false, "P.004", "xor"},
  };
  // Each case twice: as the program runs on these parts, and as the test
  // build runs when told that parts over 1000 bytes are too long to hold,
  // so it reads them side by side, 512 bytes of each at a time.
  for (const RepairCase& c : cases) {
    for (const std::string tuning : {"", "1000:512:2048:1024"}) {
      SCOPED_TRACE(std::string(c.label) + (tuning.empty() ? "" : ", read side by side"));
      fs::remove_all(utf8_path(dir_));
      fs::create_directories(utf8_path(path("sub")));
      const std::string folder = c.folder.empty() ? "" : c.folder + "/";
      write_file(path("in.bin"), input);
      const std::string base = folder + "P";
      ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", base, "-c"}).status, 0);
      fs::remove(utf8_path(path("in.bin")));
      const Listing set = listing(c.folder);
      for (const std::string& name : c.lost) fs::remove(utf8_path(path(folder + name)));
      for (const std::string& name : c.damaged) {
        write_file(path(folder + name), flipped(read_file(path(folder + name)), 777));
      }
      if (!c.sums.empty()) write_file(path(folder + "P.SUM"), c.sums);
      Listing expected = listing(c.folder);

      std::vector<std::string> args = {"repair"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      RunOptions options;
      options.tuning = tuning;
      const RunResult result = run(args, options);
      const std::vector<std::string> inputs(c.args.begin(), c.args.end() - 2);
      const std::string output = c.args.back();
      if (c.out.empty()) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, reading_lines(inputs) + "Writing " + output + "\n");
        EXPECT_EQ(result.status, 0);
        std::vector<std::string> folded;
        for (const std::string& name : inputs) folded.push_back(expected.at(name.substr(folder.size())));
        if (c.written == "part") {
          expected[c.output] = set.at(c.output);
        } else if (c.written == "padded") {
          expected[c.output] = set.at(c.output) + std::string(20000, '\0');
        } else {
          expected[c.output] = xor_of(folded);
        }
      } else {
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.refused_before_reading ? "" : reading_lines(inputs));
        EXPECT_EQ(result.status, 1);
      }
      // Nothing else written, nothing left behind; a refused output keeps
      // what it held.
      EXPECT_TRUE(listing(c.folder) == expected) << "the folder holds other files than it should";
    }
  }
}

}  // namespace
