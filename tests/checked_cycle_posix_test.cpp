// The whole cycle with checksums, as a user goes through it: split -c, a
// part damaged or lost on the way, check names it and prints the command
// that rebuilds it, that command pasted into a shell, and join gives the
// original file byte for byte.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

class CheckedCycle : public ScratchTest {
 protected:
  // Runs a command line through /bin/sh in the scratch folder, with the
  // built program first on the PATH under its own name, fragmoor.
  RunResult shell(const std::string& line) const {
    RunOptions options;
    options.program = "/bin/sh";
    const std::string folder = fs::path(FRAGMOOR_BIN).parent_path().string();
    return run({"-c", "PATH='" + folder + "':\"$PATH\"; " + line}, options);
  }

  void flip_byte(const std::string& name, size_t at) {
    std::string bytes = read_file(path(name));
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    write_file(path(name), bytes);
  }
};

TEST_F(CheckedCycle, CheckPrintsTheRepairThatBringsTheFileBack) {
  const std::string base = "my disk's $HOME";
  const std::string input = random_bytes(95000, 61);  // three full parts and one of 5000 bytes
  struct Case {
    const char* label;
    std::string file;  // the file damaged or lost
    bool lose;
  };
  const std::vector<Case> cases = {
      {"a byte changed in a middle part", base + ".001", false},
      {"a byte changed in the last part", base + ".003", false},
      {"a byte changed in the shadow file", base + ".SHA", false},
      {"the last part lost", base + ".003", true},
      {"a middle part lost", base + ".002", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    write_file(path("in.bin"), input);
    ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", base, "-c"}).status, 0);
    const std::string original = read_file(path(c.file));
    if (c.lose) {
      fs::remove(utf8_path(path(c.file)));
    } else {
      flip_byte(c.file, 4321);
    }

    const RunResult checked = run({"check", base});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "");
    const std::vector<std::string> lines = split_lines(checked.out);
    ASSERT_EQ(lines.size(), 3u) << checked.out;
    EXPECT_EQ(lines[2], base + ": the set is not whole.\n");
    const std::string prefix = "Rebuild it with: ";
    ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];

    const RunResult rebuilt = shell(lines[1].substr(prefix.size()));
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    EXPECT_TRUE(read_file(path(c.file)) == original) << "the rebuilt file is not the one lost";

    const RunResult whole = run({"check", base});
    EXPECT_EQ(whole.out, base + ": 4 parts, the shadow file and their checksums agree - the set is whole.\n");
    EXPECT_EQ(whole.status, 0);
    const RunResult joined = run({"join", base, "as", "out.bin"});
    EXPECT_EQ(joined.status, 0);
    EXPECT_TRUE(read_file(path("out.bin")) == input);
  }
}

}  // namespace
