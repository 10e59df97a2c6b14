// split -c and repair with a checksum file where only POSIX can show it:
// a stock `xxhsum -c` checks what split writes, base names with a newline
// or a backslash, the checksum file reached by a link, and an earlier
// checksum file that another user can't remove or write.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checksum.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t OTHER_USER = 65534;

using Listing = std::map<std::string, std::string>;

std::string hex_of(const std::string& bytes) {
  return checksum_text(checksum_of_block(bytes.data(), static_cast<int64_t>(bytes.size())));
}

class SplitSumsPosix : public ScratchTest {
 protected:
  Listing listing() const {
    Listing entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_symlink()) {
        entries[name] = "link to " + fs::read_symlink(entry.path()).string();
      } else {
        entries[name] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
      }
    }
    return entries;
  }
};

// `cd` to the set's folder and `xxhsum -c <base>.SUM` checks every file;
// it warns once about the header line and exits 0.
TEST_F(SplitSumsPosix, XxhsumChecksWhatSplitWrites) {
  if (!file_exists("/usr/bin/xxhsum")) GTEST_SKIP() << "xxhsum missing: apt-get install -y xxhash";
  const std::string base = "my set 'a' $x";
  const std::string input = random_bytes(50000, 60);
  for (const bool shadow : {true, false}) {
    SCOPED_TRACE(shadow ? "with a shadow file" : "without one");
    fs::remove_all(dir_);
    fs::create_directories(path("set"));
    write_file(path("in.bin"), input);
    std::vector<std::string> args = {"split", "in.bin", "-c", "-s", "20000", "-o", "set/" + base};
    if (!shadow) args.push_back("-n");
    const RunResult split = run(args);
    EXPECT_EQ(split.out, std::string("Filesize: 20000 bytes\n\nDone!") +
                             (shadow ? " Writing Shadowfile.\nOutput: 4 files\n"
                                     : "                    \nOutput: 3 files\n"));
    EXPECT_EQ(split.err, "\rWriting set/" + base + ".001: ( 32768    / 50000    )");
    EXPECT_EQ(split.status, 0);

    RunOptions xxhsum;
    xxhsum.program = "/usr/bin/xxhsum";
    xxhsum.cwd = path("set");
    const RunResult checked = run({"-c", base + ".SUM"}, xxhsum);
    std::string ok;
    for (const char* suffix : {".000", ".001", ".002"}) ok += base + suffix + ": OK\n";
    if (shadow) ok += base + ".SHA: OK\n";
    EXPECT_EQ(checked.out + checked.err, ok + "1 line is improperly formatted\n");
    EXPECT_EQ(checked.status, 0);
  }
}

// A base name holding a newline or a backslash is written as GNU sha256sum
// writes such names; xxhsum can't check those lines, fragmoor's repair can.
TEST_F(SplitSumsPosix, NamesWithANewlineOrABackslash) {
  struct OddCase {
    std::string base;
    std::string written;  // the base as the checksum file writes it
  };
  const std::vector<OddCase> cases = {
      {"new\nline", "new\\nline"},
      {"back\\slash", "back\\\\slash"},
  };
  const std::string input = random_bytes(50000, 61);
  std::vector<std::string> parts;
  for (size_t at = 0; at < input.size(); at += 20000) parts.push_back(input.substr(at, 20000));
  const std::string shadow = xor_of(parts);
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.written);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(path("in.bin"), input);
    const RunResult split = run({"split", "in.bin", "-c", "-s", "20000", "-o", c.base});
    EXPECT_EQ(split.out, "Filesize: 20000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
    EXPECT_EQ(split.err, "\rWriting " + c.base + ".001: ( 32768    / 50000    )");
    EXPECT_EQ(split.status, 0);
    std::string sums = "# fragmoor: 50000 bytes, 3 parts of 20000 bytes, XXH128\n";
    // Appended piece by piece: g++ 12 warns wrongly about "literal" + std::string.
    const auto add_line = [&sums, &c](const std::string& bytes, const std::string& suffix) {
      sums.append("\\").append(hex_of(bytes)).append("  ").append(c.written).append(suffix).append("\n");
    };
    for (size_t k = 0; k < parts.size(); ++k) add_line(parts[k], ".00" + std::to_string(k));
    add_line(shadow, ".SHA");
    EXPECT_EQ(read_file(path(c.base + ".SUM")), sums);

    // The lost last part comes back exact: repair read the escaped lines.
    fs::remove(path(c.base + ".002"));
    const std::vector<std::string> inputs = {c.base + ".000", c.base + ".001", c.base + ".SHA"};
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"as", c.base + ".002"});
    const RunResult repair = run(args);
    EXPECT_EQ(repair.out, "");
    EXPECT_EQ(repair.err, reading_lines(inputs) + "Writing " + c.base + ".002\n");
    EXPECT_EQ(repair.status, 0);
    const Listing expected = {{"in.bin", input},           {c.base + ".000", parts[0]},
                              {c.base + ".001", parts[1]}, {c.base + ".002", parts[2]},
                              {c.base + ".SHA", shadow},   {c.base + ".SUM", sums}};
    EXPECT_TRUE(listing() == expected) << "the folder holds other files than it should";
  }
}

// The checksum file is refused as repair's input by identity, under any
// name that reaches it.
TEST_F(SplitSumsPosix, RepairKnowsTheChecksumFileUnderOtherNames) {
  write_file(path("in.bin"), random_bytes(70000, 62));
  ASSERT_EQ(run({"split", "in.bin", "-c", "-s", "30000", "-o", "P"}).status, 0);
  fs::remove(path("P.001"));
  fs::create_symlink("P.SUM", path("link"));
  fs::create_hard_link(path("P.SUM"), path("hard"));
  for (const std::string name : {"link", "hard"}) {
    SCOPED_TRACE(name);
    const Listing before = listing();
    const RunResult result = run({"repair", "P.000", "P.002", "P.SHA", name, "as", "P.001"});
    EXPECT_EQ(result.out, "Error: <" + name + "> is the checksum file, not a part.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing() == before) << "a file was written";
  }
}

// A checksum file name that is a symbolic link is followed where -c writes
// it, as the shadow file's is: the file it leads to is replaced and the
// link stays. As a leftover the link itself goes, and the file it leads to
// stays.
TEST_F(SplitSumsPosix, ChecksumFileBehindALink) {
  const std::string old_input = random_bytes(100000, 64);
  const std::string input = random_bytes(70000, 65);
  std::vector<std::string> parts;
  for (size_t at = 0; at < input.size(); at += 30000) parts.push_back(input.substr(at, 30000));
  std::string sums = "# fragmoor: 70000 bytes, 3 parts of 30000 bytes, XXH128\n";
  for (size_t k = 0; k < parts.size(); ++k) sums += hex_of(parts[k]) + "  P.00" + std::to_string(k) + "\n";
  sums += hex_of(xor_of(parts)) + "  P.SHA\n";
  const std::string progress =
      "\rWriting P.001: ( 32768    / 70000    )\rWriting P.002: ( 65536    / 70000    )";
  for (const bool with_sums : {true, false}) {
    SCOPED_TRACE(with_sums ? "split -c" : "split");
    fs::remove_all(dir_);
    fs::create_directories(path("keep"));
    write_file(path("old.bin"), old_input);
    ASSERT_EQ(run({"split", "old.bin", "-c", "-s", "30000", "-o", "P"}).status, 0);
    fs::remove(path("old.bin"));
    fs::rename(path("P.SUM"), path("keep/sums.txt"));
    const std::string old_sums = read_file(path("keep/sums.txt"));
    fs::create_symlink("keep/sums.txt", path("P.SUM"));
    write_file(path("in.bin"), input);
    std::vector<std::string> args = {"split", "in.bin", "-s", "30000", "-o", "P"};
    if (with_sums) args.push_back("-c");
    const RunResult result = run(args);
    EXPECT_EQ(result.out, "Filesize: 30000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
    std::string err = "Removed <P.003>, left from an earlier split.\n";
    if (!with_sums) err += "Removed <P.SUM>, left from an earlier split.\n";
    err += progress;
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, 0);
    if (with_sums) {
      EXPECT_TRUE(fs::is_symlink(path("P.SUM")));
      EXPECT_EQ(fs::read_symlink(path("P.SUM")).string(), "keep/sums.txt");
      EXPECT_EQ(read_file(path("keep/sums.txt")), sums);
    } else {
      EXPECT_FALSE(file_exists(path("P.SUM")));
      EXPECT_EQ(read_file(path("keep/sums.txt")), old_sums);
    }
    EXPECT_EQ(count_temporaries(dir_), 0);
    EXPECT_EQ(count_temporaries(path("keep")), 0);
  }
}

// In a folder with the sticky bit another user may write the earlier parts
// but not remove or write root's checksum file: the run stops before
// anything changes.
TEST_F(SplitSumsPosix, EarlierChecksumFileAnotherUserCantTouch) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  struct StuckCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::vector<StuckCase> cases = {
      {"removed without -c", {"split", "in.bin", "-s", "30000", "-o", "P"}, "",
       "Error: <P.SUM> is left from an earlier split and can't be removed - nothing written.\n"},
      {"written with -c", {"split", "in.bin", "-c", "-s", "30000", "-o", "P"},
       "Filesize: 30000 bytes\nCouldn't open P.SUM for writing.\n", ""},
  };
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(path("in.bin"), random_bytes(90000, 63));
    ASSERT_EQ(run({"split", "in.bin", "-c", "-s", "30000", "-o", "P"}).status, 0);
    // The parts are the other user's, so only the checksum file stands in
    // the way.
    for (const std::string name : {"P.000", "P.001", "P.002", "P.SHA"}) {
      ASSERT_EQ(chown(path(name).c_str(), OTHER_USER, OTHER_USER), 0);
    }
    fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
    const Listing before = listing();
    RunOptions other;
    other.user_id = OTHER_USER;
    const RunResult result = run(c.args, other);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing() == before) << "a file was written or removed";
  }
}

}  // namespace
