// The whole cycle with checksums, as a user goes through it: split -c, a
// part damaged or lost on the way, check names it and prints the command
// that rebuilds it, that command pasted into the same shell, and join gives
// the original file byte for byte. The command names the program as it was
// started: by a path, or by its bare name where the shell found it on the
// PATH.
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// A word for sh, in single quotes (a quote inside closed, escaped, reopened).
std::string sh_word(const std::string& text) {
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

class CheckedCycle : public ScratchTest {
 protected:
  // Runs a command line through /bin/sh in the scratch folder, with the
  // scratch folder's path_folder as the only folder on the PATH.
  RunResult shell(const std::string& path_folder, const std::string& line) const {
    RunOptions options;
    options.program = "/bin/sh";
    return run({"-c", "PATH=" + sh_word(path(path_folder)) + "; " + line}, options);
  }

  // A copy of the built program as <folder>/fragmoor in the scratch folder.
  void place_program(const std::string& folder) const {
    fs::create_directories(utf8_path(path(folder)));
    fs::copy_file(FRAGMOOR_BIN, utf8_path(path(folder + "/fragmoor")));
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
  struct Damage {
    const char* label;
    std::string file;  // the file damaged or lost
    bool lose;
  };
  const std::vector<Damage> damages = {
      {"a byte changed in a middle part", base + ".001", false},
      {"a byte changed in the last part", base + ".003", false},
      {"a byte changed in the shadow file", base + ".SHA", false},
      {"the last part lost", base + ".003", true},
      {"a middle part lost", base + ".002", true},
  };
  // How check was started: where the program lies, the only folder on the
  // PATH (empty, or the program's), the command word typed, and the word
  // that the rebuild line must start with.
  struct Start {
    const char* label;
    std::string program_folder;
    std::string path_folder;
    std::string typed;
    std::string printed;
  };
  const std::vector<Start> starts = {
      {"by a path, no fragmoor on the PATH", "sub", "empty", "./sub/fragmoor", "./sub/fragmoor"},
      {"by a path the shell needs quoted", "my tools", "empty", "'./my tools/fragmoor'",
       "'./my tools/fragmoor'"},
      {"by its name, found on the PATH", "bin", "bin", "fragmoor", "fragmoor"},
  };
  for (const Start& start : starts) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(start.label) + ", " + damage.label);
      fs::remove_all(utf8_path(dir_));
      fs::create_directories(utf8_path(path("empty")));
      place_program(start.program_folder);
      write_file(path("in.bin"), input);
      ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", base, "-c"}).status, 0);
      const std::string original = read_file(path(damage.file));
      if (damage.lose) {
        fs::remove(utf8_path(path(damage.file)));
      } else {
        flip_byte(damage.file, 4321);
      }

      const RunResult checked = shell(start.path_folder, start.typed + " check " + sh_word(base));
      EXPECT_EQ(checked.status, 1);
      EXPECT_EQ(checked.err, "");
      const std::vector<std::string> lines = split_lines(checked.out);
      ASSERT_EQ(lines.size(), 3u) << checked.out;
      EXPECT_EQ(lines[2], base + ": the set is not whole.\n");
      const std::string prefix = "Rebuild it with: " + start.printed + " repair ";
      EXPECT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];

      const std::string line = lines[1].substr(std::string("Rebuild it with: ").size());
      const RunResult rebuilt = shell(start.path_folder, line);
      EXPECT_EQ(rebuilt.status, 0) << line << rebuilt.out << rebuilt.err;
      EXPECT_TRUE(read_file(path(damage.file)) == original) << "the rebuilt file is not the one lost";

      const RunResult whole = run({"check", base});
      EXPECT_EQ(whole.out,
                base + ": 4 parts, the shadow file and their checksums agree - the set is whole.\n");
      EXPECT_EQ(whole.status, 0);
      const RunResult joined = run({"join", base, "as", "out.bin"});
      EXPECT_EQ(joined.status, 0);
      EXPECT_TRUE(read_file(path("out.bin")) == input);
    }
  }
}

}  // namespace
