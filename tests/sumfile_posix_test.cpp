// The checksum file and check's rebuild line against the stock tools that
// read them: `xxhsum -c` checks our lines, GNU sha256sum writes odd names as
// we do, and sh reads a quoted name back as the name. And what only POSIX
// has: backslashes in names, FIFOs, links to devices.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checksum.h"
#include "harness.h"
#include "platform.h"
#include "sumfile.h"

namespace fs = std::filesystem;

namespace {

class SumFilePosix : public ScratchTest {
 protected:
  // Runs a system tool in the scratch folder; skips the test without it.
  RunResult run_tool(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.program = tool;
    return run(args, options);
  }
};

Checksum checksum_of(const std::string& bytes) {
  ChecksumState state;
  checksum_begin(state);
  checksum_add(state, bytes.data(), static_cast<int64_t>(bytes.size()));
  return checksum_finish(state);
}

// Names that need no escape pass to xxhsum as they are, blanks, quotes and
// dollars included; it checks every line, warns once about the header and
// exits 0, and names a changed file.
TEST_F(SumFilePosix, XxhsumChecksTheFile) {
  if (!file_exists("/usr/bin/xxhsum")) GTEST_SKIP() << "xxhsum missing: apt-get install -y xxhash";
  const std::vector<std::string> names = {"set.000", "my set 'a'.001", "$HOME `x`.002", " lead.003"};
  std::string text = sum_file_header(4 * 30000, 4, 30000);
  std::string expected_out;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string bytes = random_bytes(30000, i);
    write_file(path(names[i]), bytes);
    text += sum_file_line(checksum_of(bytes), path(names[i]));  // folder left out
    expected_out += names[i] + ": OK\n";
  }
  write_file(path("set.SUM"), text);

  const RunResult good = run_tool("/usr/bin/xxhsum", {"-c", "set.SUM"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out.substr(0, expected_out.size()), expected_out);
  // Its one warning, about the header, on either stream.
  EXPECT_NE((good.out + good.err).find("1 line is improperly formatted"), std::string::npos);
  EXPECT_EQ(good.out.find("FAILED"), std::string::npos) << good.out;

  // An empty line at the end, as an editor leaves it: xxhsum still takes
  // the file, and so does fragmoor.
  write_file(path("set.SUM"), text + "\n");
  const RunResult ended = run_tool("/usr/bin/xxhsum", {"-c", "set.SUM"});
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  EXPECT_EQ(ended.out.substr(0, expected_out.size()), expected_out);
  const SumFile sums = sum_file_read(path("set.SUM").c_str());
  EXPECT_TRUE(sums.counts);
  EXPECT_FALSE(sums.damaged) << "line " << sums.bad_line;
  write_file(path("set.SUM"), text);

  std::string changed = read_file(path(names[2]));
  changed[12345] ^= 0x01;
  write_file(path(names[2]), changed);
  const RunResult bad = run_tool("/usr/bin/xxhsum", {"-c", "set.SUM"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find(names[2] + ": FAILED"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find(names[1] + ": OK"), std::string::npos) << bad.out;
}

// A name with a newline, a carriage return or a backslash: the line GNU
// sha256sum prints for it, with our digits in place of its own.
TEST_F(SumFilePosix, OddNamesAreWrittenAsSha256sumWritesThem) {
  if (!file_exists("/usr/bin/sha256sum")) GTEST_SKIP() << "sha256sum missing";
  const std::vector<std::string> names = {"a\nb", "c\\d", "e\rf", "g\\n", "\\", "\n\n", "plain x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    write_file(path(name), name);
    const RunResult sha = run_tool("/usr/bin/sha256sum", {name});
    ASSERT_EQ(sha.status, 0) << sha.err;
    const size_t digits = sha.out.find_first_of("0123456789abcdef");
    ASSERT_NE(digits, std::string::npos);
    const std::string ours = checksum_text(checksum_of(name));
    const std::string expected = sha.out.substr(0, digits) + ours + sha.out.substr(digits + 64);
    EXPECT_EQ(sum_file_line(checksum_of(name), path(name)), expected);
  }
}

// A backslash is no folder separator here: names holding one are read back.
TEST_F(SumFilePosix, BackslashNamesReadBack) {
  EXPECT_EQ(last_component("a\\b/c\\d.000"), "c\\d.000");
  EXPECT_EQ(last_component("C:chunk.000"), "C:chunk.000");
  std::string text = sum_file_header(3, 3, 1);
  for (const std::string name : {"c\\d", "\\", "x\\n"}) text += sum_file_line(checksum_of(name), name);
  write_file(path("P.SUM"), text);
  const SumFile sums = sum_file_read(path("P.SUM").c_str());
  EXPECT_TRUE(sums.counts);
  EXPECT_FALSE(sums.damaged) << "line " << sums.bad_line;
  ASSERT_EQ(sums.part_sums.size(), 3u);
  EXPECT_EQ(sums.part_sums[2], checksum_of("x\\n"));
}

// Only a regular file counts, reached by a link or not; a FIFO without a
// writer is passed over without waiting for one, a device without reading.
TEST_F(SumFilePosix, OnlyRegularFilesCount) {
  const std::string text = sum_file_header(1, 1, 1) + std::string(32, 'a') + "  P.000\n";
  write_file(path("real.SUM"), text);
  fs::create_symlink("real.SUM", path("link.SUM"));
  fs::create_symlink("/dev/zero", path("zero.SUM"));
  fs::create_symlink("absent.SUM", path("dangling.SUM"));
  fs::create_symlink("loop.SUM", path("loop.SUM"));
  ASSERT_EQ(mkfifo(path("fifo.SUM").c_str(), 0644), 0);
  EXPECT_TRUE(sum_file_read(path("real.SUM").c_str()).counts);
  const SumFile linked = sum_file_read(path("link.SUM").c_str());
  EXPECT_TRUE(linked.counts);
  EXPECT_FALSE(linked.damaged);
  for (const std::string name : {"zero.SUM", "dangling.SUM", "loop.SUM", "fifo.SUM"}) {
    EXPECT_FALSE(sum_file_read(path(name).c_str()).counts) << name;
  }
}

// The rebuild line is pasted into a POSIX shell: each quoted name must come
// back as itself, and a plain one stay as it is.
TEST_F(SumFilePosix, ShellQuotedNamesReadBackInSh) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"chunk.000", "chunk.000"},
      {"sub/dir-1/x_y.SHA", "sub/dir-1/x_y.SHA"},
      {"-x.000", "-x.000"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"", "''"},
      {"$HOME", "'$HOME'"},
      {"`id`", "'`id`'"},
      {"a;b&c|d", "'a;b&c|d'"},
      {"*", "'*'"},
      {"~root", "'~root'"},
      {"new\nline", "'new\nline'"},
      {"back\\slash", "'back\\slash'"},
      {"\"double\"", "'\"double\"'"},
      {"Größe", "'Größe'"},
      {"!x", "'!x'"},
      {"a=b", "'a=b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string quoted = shell_quoted(c.name);
    EXPECT_EQ(quoted, c.quoted);
    const RunResult sh = run_tool("/bin/sh", {"-c", "printf '%s' " + quoted});
    EXPECT_EQ(sh.status, 0) << sh.err;
    EXPECT_EQ(sh.out, c.name);
  }
}

}  // namespace
