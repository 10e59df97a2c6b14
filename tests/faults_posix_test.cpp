// Faults injected for real into whole runs of the tool: a full disk (file
// size limits, /dev/full, a tiny filesystem), too little memory (address
// space limits) and bad inputs of every kind. Each run is checked for its
// exact messages and status, and the scratch folder is compared before and
// after it: inputs must come out byte for byte as they went in, and only the
// files a run is meant to write may appear or change.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// A run that hangs (say on a FIFO) is killed after this long; no run here
// needs more than a fraction of it.
const char* const HANG_GUARD_SECONDS = "120";

// What a file is, as far as a run could have changed it: its type and its
// bytes, or for a big file its size, allocated blocks and modification time.
std::string fingerprint(const fs::path& file) {
  struct stat info;
  if (lstat(file.c_str(), &info) != 0) return "absent";
  if (S_ISLNK(info.st_mode)) return "link to " + fs::read_symlink(file).string();
  if (S_ISDIR(info.st_mode)) return "directory";
  if (S_ISFIFO(info.st_mode)) return "fifo";
  if (!S_ISREG(info.st_mode)) return "special";
  if (info.st_size > (64 << 20)) {
    return "big " + std::to_string(info.st_size) + " " + std::to_string(info.st_blocks) + " " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return "file " + read_file(file.string());
}

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& dir) {
  Snapshot files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    // Lexically: resolving would follow the symbolic links the rows make.
    files[entry.path().lexically_relative(dir).string()] = fingerprint(entry.path());
  }
  return files;
}

// Names that appeared, vanished or changed between two snapshots.
std::set<std::string> changes(const Snapshot& before, const Snapshot& after) {
  std::set<std::string> names;
  for (const auto& [name, print] : before) {
    auto found = after.find(name);
    if (found == after.end() || found->second != print) names.insert(name);
  }
  for (const auto& [name, print] : after) {
    if (before.count(name) == 0) names.insert(name);
  }
  return names;
}

std::string slice(const std::string& data, size_t start, size_t length) {
  return start >= data.size() ? std::string() : data.substr(start, length);
}

std::string progress_lines(const std::string& base, int64_t size, int64_t part_size) {
  std::string text;
  for (int64_t count = 32768; count <= size; count += 32768) {
    char line[512];
    std::snprintf(line, sizeof line, "\rWriting %s.%03lld: ( %-8lld / %-8lld )", base.c_str(),
                  static_cast<long long>((count - 1) / part_size), static_cast<long long>(count),
                  static_cast<long long>(size));
    text += line;
  }
  return text;
}

// Which manual page a row's standard output ends with.
enum class Page { NONE, SPLIT, REPAIR };

struct FaultCase {
  const char* name;
  void (*setup)(const std::string& dir);  // extra files for this row, or null
  std::vector<std::string> args;
  std::vector<std::string> outs;  // standard output: any one of these, then the page
  Page page;
  std::vector<std::string> errs;  // standard error: any one of these
  int status;
  std::set<std::string> changed;  // files the run may create or change
  int64_t file_size_limit;
  int64_t address_space_limit = -1;
};

// The common folder: a 25000-byte input, its parts of 10000 bytes as split
// -s 10000 -o P makes them (written here, not by the tool), and their shadow.
class FaultTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    input_ = random_bytes(25000, 8);
    write_file(path("in.dat"), input_);
    for (int k = 0; k < 3; ++k) parts_.push_back(slice(input_, static_cast<size_t>(k) * 10000, 10000));
    for (int k = 0; k < 3; ++k) write_file(path("P.00" + std::to_string(k)), parts_[static_cast<size_t>(k)]);
    write_file(path("P.SHA"), xor_of(parts_));
    fs::create_directory(path("adir"));
  }

  static const std::string& page(Page which) {
    static const std::string none;
    static const std::string split_page = run_fragmoor({"split"}).out;
    static const std::string repair_page = run_fragmoor({"repair"}).out;
    return which == Page::SPLIT ? split_page : which == Page::REPAIR ? repair_page : none;
  }

  // Runs the tool under a hang guard, so that a blocked open fails the test
  // instead of stalling the whole suite.
  RunResult run_guarded(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), {"-s", "KILL", HANG_GUARD_SECONDS, FRAGMOOR_BIN});
    options.program = "/usr/bin/timeout";
    options.argv0 = "timeout";
    return run(args, options);
  }

  void check(const FaultCase& row) {
    SCOPED_TRACE(row.name);
    if (row.setup != nullptr) row.setup(dir_);
    const Snapshot before = snapshot(dir_);
    RunOptions options;
    options.file_size_limit = row.file_size_limit;
    options.address_space_limit = row.address_space_limit;
    const RunResult result = run_guarded(row.args, options);

    bool out_matches = false;
    for (const std::string& out : row.outs) out_matches |= result.out == out + page(row.page);
    EXPECT_TRUE(out_matches) << "standard output:\n" << result.out;
    bool err_matches = false;
    for (const std::string& err : row.errs) err_matches |= result.err == err;
    EXPECT_TRUE(err_matches) << "standard error:\n" << result.err;
    EXPECT_EQ(result.status, row.status);

    const Snapshot after = snapshot(dir_);
    EXPECT_EQ(changes(before, after), row.changed);
    EXPECT_EQ(count_temporaries(dir_), 0);
    // Whatever a failed run left in its outputs is at most the leading bytes
    // it was meant to write, never anything else.
    for (const std::string& name : row.changed) {
      if (!file_exists(path(name))) continue;
      EXPECT_TRUE(meant_content(row.args[0], name).starts_with(read_file(path(name))))
          << name << " holds bytes it shouldn't";
    }
  }

  // What an output of these rows holds when its run goes well: a joined
  // out.bin is the input, a repaired one is P.001 (rebuilt from the other
  // parts and the shadow), and split's parts are the input's 10000-byte
  // slices (the one row with a single part stops within its first 5000).
  std::string meant_content(const std::string& command, const std::string& name) const {
    if (name == "out.bin") return command == "join" ? input_ : parts_[1];
    if (name == "Part.000" || name == "Part.001" || name == "Part.002") {
      return parts_[static_cast<size_t>(name.back() - '0')];
    }
    return std::string();
  }

  // Leaves the scratch folder as it was, for the next row.
  void reset(const Snapshot& clean) {
    // Backwards, so that a new folder's files go before the folder. Only
    // names inside the scratch folder, and links themselves, are removed.
    const Snapshot now = snapshot(dir_);
    for (auto entry = now.rbegin(); entry != now.rend(); ++entry) {
      const std::string& name = entry->first;
      ASSERT_FALSE(name.empty() || name.starts_with("..")) << name;
      if (clean.count(name) == 0 || clean.at(name) != entry->second) fs::remove(path(name));
    }
    for (int k = 0; k < 3; ++k) write_file(path("P.00" + std::to_string(k)), parts_[static_cast<size_t>(k)]);
    write_file(path("P.SHA"), xor_of(parts_));
    write_file(path("in.dat"), input_);
  }

  void check_all(const std::vector<FaultCase>& rows) {
    const Snapshot clean = snapshot(dir_);
    for (const FaultCase& row : rows) {
      check(row);
      reset(clean);
    }
  }

  std::string input_;
  std::vector<std::string> parts_;
};

std::string join_failure(int parts_read, const std::string& output) {
  std::vector<std::string> names;
  for (int k = 0; k < parts_read; ++k) names.push_back("P.00" + std::to_string(k));
  return reading_lines(names) + "Error: Writing to <" + output + "> failed.\n";
}

// A full disk, as a file size limit (the writes past it fail with EFBIG) or
// as /dev/full (ENOSPC on every write), for every kind of file written.
TEST_F(FaultTest, FullDiskFailsTheRunAndKeepsTheInputs) {
  const std::string split_done = "Filesize: 25000 bytes\n\nDone! Writing Shadowfile.\n";
  check_all({
      // Part.000 of 10000 bytes stops at 5000: nothing of the set is left.
      {"part file over the size limit", nullptr, {"split", "in.dat", "-s", "10000"},
       {"Filesize: 10000 bytes\n"}, Page::NONE, {"Write failed - aborting.\n"}, 1, {}, 5000},
      // The only part is also the last: its failure may come after "Done!".
      {"last part over the size limit", nullptr, {"split", "in.dat"},
       {"Filesize: 25000 bytes\n", split_done}, Page::NONE, {"Write failed - aborting.\n"}, 1, {}, 5000},
      // Every file of the set is renamed into place, which a device can't
      // take: refused before anything is written.
      {"part file on a full device",
       [](const std::string& dir) { fs::create_symlink("/dev/full", dir + "/Part.001"); },
       {"split", "in.dat", "-s", "10000"}, {"Filesize: 10000 bytes\nCouldn't open Part.001 for writing.\n"},
       Page::NONE, {""}, 1, {}, -1},
      {"shadow file on a full device",
       [](const std::string& dir) { fs::create_symlink("/dev/full", dir + "/Part.SHA"); },
       {"split", "in.dat", "-s", "10000"}, {"Filesize: 10000 bytes\nCouldn't open Part.SHA for writing.\n"},
       Page::NONE, {""}, 1, {}, -1},
      {"joined file over the size limit", nullptr, {"join", "P", "as", "out.bin"}, {""}, Page::NONE,
       {join_failure(2, "out.bin"), join_failure(3, "out.bin")}, 1, {}, 15000},
      {"joined file on /dev/full", nullptr, {"join", "P", "as", "/dev/full"}, {""}, Page::NONE,
       {join_failure(1, "/dev/full"), join_failure(2, "/dev/full"), join_failure(3, "/dev/full")}, 1,
       {}, -1},
      // P.000, P.002 and the shadow give back P.001, but only 4000 bytes fit.
      {"repaired file over the size limit", nullptr,
       {"repair", "P.000", "P.002", "P.SHA", "as", "out.bin"},
       {"Error: Write to <out.bin> failed.\n"}, Page::NONE,
       {reading_lines({"P.000", "P.002", "P.SHA"}) + "Writing out.bin\n"}, 1, {}, 4000},
      {"repaired file on /dev/full", nullptr, {"repair", "P.000", "P.002", "P.SHA", "as", "/dev/full"},
       {"Error: Write to </dev/full> failed.\n"}, Page::NONE,
       {reading_lines({"P.000", "P.002", "P.SHA"}) + "Writing /dev/full\n"}, 1, {}, -1},
  });
}

// Unmounts the small filesystem however the test ends.
struct SmallDisk {
  std::string where;
  bool mounted = false;
  ~SmallDisk() {
    if (mounted) umount2(where.c_str(), MNT_DETACH);
  }
};

// The shadow file is never longer than the first part, so no file size limit
// can stop it alone: a tiny filesystem that holds the parts but not all of
// the shadow file does.
TEST_F(FaultTest, ShadowFileStoppedPartWayByAFullDisk) {
  SmallDisk disk{path("small")};
  fs::create_directory(disk.where);
  // 100 pages: the parts take 59 + 10 of them, the shadow file wants 59.
  if (mount("tmpfs", disk.where.c_str(), "tmpfs", 0, "size=400k") != 0) {
    GTEST_SKIP() << "can't mount a small tmpfs here (needs root)";
  }
  disk.mounted = true;
  const std::string input = random_bytes(280000, 9);
  write_file(path("big.dat"), input);
  const Snapshot before = snapshot(dir_);

  const RunResult result = run({"split", "big.dat", "-s", "240000", "-o", "small/x"});
  EXPECT_EQ(result.out,
            "Filesize: 240000 bytes\n\nDone! Writing Shadowfile.\nError: Writing to <small/x.SHA> "
            "failed.\nOutput: 3 files\n");
  EXPECT_EQ(result.err, progress_lines("small/x", 280000, 240000));
  EXPECT_EQ(result.status, 1);

  // The partial shadow is gone: it would pass for a whole one.
  const Snapshot after = snapshot(dir_);
  EXPECT_EQ(changes(before, after), (std::set<std::string>{"small/x.000", "small/x.001"}));
  EXPECT_TRUE(read_file(path("small/x.000")) == input.substr(0, 240000));
  EXPECT_TRUE(read_file(path("small/x.001")) == input.substr(240000));
  EXPECT_FALSE(file_exists(path("small/x.SHA")));
}

// Too little memory: an address space limit that the run itself fits in,
// while the one big buffer doesn't.
class MemoryFaultTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (built_with_asan()) GTEST_SKIP() << "address space limits don't mix with AddressSanitizer";
  }
  // A file of zeros that takes no disk space.
  void make_sparse(const std::string& name, int64_t length) {
    const int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    close(fd);
  }
  static constexpr int64_t LIMIT = 96 << 20;
};

// True when the file holds exactly size zero bytes.
bool zeros_of_size(const std::string& name, int64_t size) {
  std::ifstream file(name, std::ios::binary);
  std::vector<char> block(1 << 20);
  int64_t total = 0;
  bool all_zero = true;
  while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
    for (std::streamsize i = 0; i < file.gcount(); ++i) all_zero &= block[static_cast<size_t>(i)] == 0;
    total += file.gcount();
  }
  return all_zero && total == size;
}

// A part twice as large as the memory the run may have gets its shadow
// file all the same: the input is read side by side, a block at a time.
// The earlier set's leftovers go, its shadow file is replaced.
TEST_F(MemoryFaultTest, PartsLargerThanMemoryGetTheirShadowFile) {
  constexpr int64_t size = 200000000;  // twice the limit
  make_sparse("zeros.dat", size);
  write_file(path("Part.001"), "old part");
  write_file(path("Part.SHA"), "old shadow");
  const Snapshot before = snapshot(dir_);
  RunOptions options;
  options.address_space_limit = LIMIT;
  const RunResult result = run({"split", "zeros.dat", "-s", std::to_string(size)}, options);
  EXPECT_EQ(result.out, "Filesize: 200000000 bytes\n\nDone! Writing Shadowfile.\nOutput: 2 files\n");
  EXPECT_TRUE(result.err.starts_with("Removed <Part.001>, left from an earlier split.\n\rWriting Part.000: ( "))
      << result.err.substr(0, 200);
  EXPECT_EQ(result.err.find('\n', 50), std::string::npos) << "more than progress after the line";
  EXPECT_EQ(result.status, 0);
  EXPECT_LE(result.peak_memory, int64_t{64} << 20);
  EXPECT_EQ(changes(before, snapshot(dir_)), (std::set<std::string>{"Part.000", "Part.001", "Part.SHA"}));
  EXPECT_FALSE(file_exists(path("Part.001")));
  EXPECT_TRUE(zeros_of_size(path("Part.000"), size));
  EXPECT_TRUE(zeros_of_size(path("Part.SHA"), size));
}

// Files that aren't there, or aren't files: each refused with its message,
// nothing written, nothing damaged, and no run ever blocks.
TEST_F(FaultTest, BadInputsAreRefusedWithoutDamage) {
  const std::string long_name(300, 'n');
  auto make_fifo = [](const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0); };
  check_all({
      {"split: missing input", nullptr, {"split", "missing.dat"}, {"Can't open missing.dat\n"}, Page::SPLIT,
       {""}, 1, {}, -1},
      {"join: missing first part", nullptr, {"join", "none", "as", "out.bin"}, {""}, Page::NONE,
       {"Couldn't find none.000 for reading - nothing read.\n"}, 1, {}, -1},
      {"repair: missing input after one read", nullptr, {"repair", "P.000", "missing", "P.SHA", "as", "out.bin"},
       {"Can't open missing\n"}, Page::REPAIR, {"Reading P.000\n"}, 1, {}, -1},

      {"split: a directory", nullptr, {"split", "adir"}, {""}, Page::NONE,
       {"Error: <adir> is not a regular file.\n"}, 1, {}, -1},
      {"join: a directory as a later part",
       [](const std::string& dir) { fs::create_directory(dir + "/P.003"); }, {"join", "P", "as", "out.bin"},
       {""}, Page::NONE,
       {reading_lines({"P.000", "P.001", "P.002", "P.003"}) +
        "Error: Reading from <P.003> failed.\nNot written: <out.bin> is as it was.\n"},
       1, {}, -1},
      {"join: a directory as the joined file", nullptr, {"join", "P", "as", "adir"},
       {"Can't open adir for writing.\n"}, Page::NONE, {""}, 1, {}, -1},
      {"repair: a directory as input", nullptr, {"repair", "P.000", "adir", "as", "out.bin"}, {""},
       Page::NONE, {"Reading P.000\nError: <adir> is not a regular file.\n"}, 1, {}, -1},
      {"repair: a directory as output", nullptr, {"repair", "P.000", "as", "adir"}, {"Can't open adir\n"},
       Page::REPAIR, {""}, 1, {}, -1},

      {"repair: a FIFO as input", make_fifo, {"repair", "P.000", "fifo", "as", "out.bin"}, {""}, Page::NONE,
       {"Reading P.000\nError: <fifo> is not a regular file.\n"}, 1, {}, -1},
      {"split: /dev/zero", nullptr, {"split", "/dev/zero"}, {""}, Page::NONE,
       {"Error: </dev/zero> is not a regular file.\n"}, 1, {}, -1},
      {"split: /dev/null", nullptr, {"split", "/dev/null", "-n"}, {""}, Page::NONE,
       {"Error: </dev/null> is not a regular file.\n"}, 1, {}, -1},
      {"repair: /dev/zero as input", nullptr, {"repair", "/dev/zero", "as", "out.bin"}, {""}, Page::NONE,
       {"Error: </dev/zero> is not a regular file.\n"}, 1, {}, -1},

      // -o is used whole, and 300 + ".000" is too long a name here.
      {"split: 300-character base name", nullptr, {"split", "in.dat", "-o", long_name},
       {"Filesize: 25000 bytes\nCouldn't open " + long_name + ".000 for writing.\n"}, Page::NONE, {""}, 1,
       {}, -1},
      {"join: 300-character base name", nullptr, {"join", long_name, "as", "out.bin"}, {""}, Page::NONE,
       {"Couldn't find " + long_name + ".000 for reading - nothing read.\n"}, 1, {}, -1},
      {"join: 300-character joined file", nullptr, {"join", "P", "as", long_name},
       {"Can't open " + long_name + " for writing.\n"}, Page::NONE, {""}, 1, {}, -1},
      {"repair: 300-character input", nullptr, {"repair", long_name, "as", "out.bin"},
       {"Can't open " + long_name + "\n"}, Page::REPAIR, {""}, 1, {}, -1},
      {"repair: 300-character output", nullptr, {"repair", "P.000", "as", long_name},
       {"Can't open " + long_name + "\n"}, Page::REPAIR, {""}, 1, {}, -1},
  });
}

// A part that is no file at all: a FIFO would block join's open for ever, a
// character device would feed it without end. Join should take either as a
// part it can't read (its read failure report, status 1), and leave no
// joined file.
TEST_F(FaultTest, JoinRefusesPartsThatAreNotFiles) {
  const std::string done = "Error: Reading from <P.003> failed.\nNot written: <out.bin> is as it was.\n";
  const std::string read_all = reading_lines({"P.000", "P.001", "P.002"});
  check_all({
      {"join: a FIFO as a later part",
       [](const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/P.003").c_str(), 0644), 0); },
       {"join", "P", "as", "out.bin"}, {""}, Page::NONE, {read_all + done, read_all + "Reading P.003\n" + done},
       1, {}, -1},
      {"join: /dev/zero as a later part",
       [](const std::string& dir) { fs::create_symlink("/dev/zero", dir + "/P.003"); },
       {"join", "P", "as", "out.bin"}, {""}, Page::NONE, {read_all + done, read_all + "Reading P.003\n" + done},
       1, {}, 1 << 20},
  });
}

// Runs that would write over their own input stop before writing anything.
TEST_F(FaultTest, OutputsThatAreInputsAreRefused) {
  check_all({
      {"split: the default first part is the input",
       [](const std::string& dir) { fs::copy_file(dir + "/in.dat", dir + "/Part.000"); }, {"split", "Part.000"},
       {""}, Page::NONE, {"Error: <Part.000> would overwrite the input file - nothing written.\n"}, 1, {}, -1},
      {"split: the shadow file is the input",
       [](const std::string& dir) { fs::copy_file(dir + "/in.dat", dir + "/x.SHA"); },
       {"split", "x.SHA", "-o", "x"}, {""}, Page::NONE,
       {"Error: <x.SHA> would overwrite the input file - nothing written.\n"}, 1, {}, -1},
      {"split: a later part is a hard link to the input",
       [](const std::string& dir) { fs::create_hard_link(dir + "/in.dat", dir + "/Part.002"); },
       {"split", "in.dat", "-s", "10000"}, {""}, Page::NONE,
       {"Error: <Part.002> would overwrite the input file - nothing written.\n"}, 1, {}, -1},
      {"split: a part is a symbolic link to the input",
       [](const std::string& dir) { fs::create_symlink("in.dat", dir + "/Part.000"); }, {"split", "in.dat"},
       {""}, Page::NONE, {"Error: <Part.000> would overwrite the input file - nothing written.\n"}, 1, {},
       -1},
      {"join: the joined file is a part", nullptr, {"join", "P", "as", "P.001"}, {""}, Page::NONE,
       {"Error: <P.001> is one of the part files - nothing written.\n"}, 1, {}, -1},
      {"join: the joined file is the first part by another path", nullptr, {"join", "P", "as", "./P.000"},
       {""}, Page::NONE, {"Error: <./P.000> is one of the part files - nothing written.\n"}, 1, {}, -1},
      {"join: the joined file is a symbolic link to the last part",
       [](const std::string& dir) { fs::create_symlink("P.002", dir + "/link"); }, {"join", "P", "as", "link"},
       {""}, Page::NONE, {"Error: <link> is one of the part files - nothing written.\n"}, 1, {}, -1},
      {"join: the joined file is a hard link to a part",
       [](const std::string& dir) { fs::create_hard_link(dir + "/P.001", dir + "/hard"); },
       {"join", "P", "as", "hard"}, {""}, Page::NONE,
       {"Error: <hard> is one of the part files - nothing written.\n"}, 1, {}, -1},
  });
}

// Names with blanks, % signs, bytes above 127, a folder part and 200
// characters go through the whole cycle and print as they are.
TEST_F(FaultTest, OddNamesWorkEndToEnd) {
  const std::string input = random_bytes(40000, 10);
  const std::string bases[] = {"out %d %n %s \xff\xe9", std::string(200, 'b'), "adir/a b%%"};
  const std::string inputs[] = {"in %s %n\xc3\xa9.dat", "in.dat", "adir/in %x.dat"};
  for (int k = 0; k < 3; ++k) {
    const std::string& base = bases[k];
    SCOPED_TRACE(base);
    write_file(path(inputs[k]), input);
    const std::string joined = base + " joined %s\xe9";

    const RunResult split = run({"split", inputs[k], "-s", "15000", "-o", base});
    EXPECT_EQ(split.out, "Filesize: 15000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
    EXPECT_EQ(split.err, progress_lines(base, 40000, 15000));
    EXPECT_EQ(split.status, 0);

    fs::remove(path(base + ".001"));
    const RunResult repair = run({"repair", base + ".000", base + ".002", base + ".SHA", "as", base + ".001"});
    EXPECT_EQ(repair.out, "");
    EXPECT_EQ(repair.err, reading_lines({base + ".000", base + ".002", base + ".SHA"}) + "Writing " + base +
                              ".001\n");
    EXPECT_EQ(repair.status, 0);

    const RunResult join = run({"join", base, "as", joined});
    EXPECT_EQ(join.out, "");
    EXPECT_EQ(join.err, reading_lines({base + ".000", base + ".001", base + ".002"}) + "Done writing " +
                            joined + "\n");
    EXPECT_EQ(join.status, 0);
    EXPECT_TRUE(read_file(path(joined)) == input);
    EXPECT_TRUE(read_file(path(inputs[k])) == input);
  }
}

}  // namespace
