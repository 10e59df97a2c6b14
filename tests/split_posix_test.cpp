// The split command on what only POSIX systems have: symbolic links, FIFOs,
// sockets, devices, sysfs and /proc files, file-size and address-space
// limits, and a cross-check against coreutils split.
#include "harness.h"
#include "split_fixture.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t OTHER_USER = 65534;

RunOptions size_limit(int64_t bytes) {
  RunOptions options;
  options.file_size_limit = bytes;
  return options;
}

// The input must never be the target of a part or the shadow, whatever name
// leads to it; the first clash in creation order is named.
TEST_F(Split, NeverOverwritesInput) {
  struct GuardCase {
    const char* label;
    std::vector<std::string> args;
    size_t input_size;
    std::vector<std::pair<std::string, std::string>> links;  // {hard, soft or file, name}
    std::string clash;  // "" when the split may go ahead
  };
  const std::vector<GuardCase> cases = {
      {"default base", {"Part.000"}, 50000, {}, "Part.000"},
      {"other path", {"./Part.000"}, 50000, {}, "Part.000"},
      {"shadow", {"x.SHA", "-o", "x"}, 50000, {}, "x.SHA"},
      {"shadow with -n", {"x.SHA", "-o", "x", "-n"}, 50000, {}, "x.SHA"},  // removed as a leftover
      {"hard link", {"in.dat", "-s", "20000"}, 50000, {{"hard", "Part.001"}}, "Part.001"},
      {"symlink", {"in.dat"}, 50000, {{"soft", "Part.000"}}, "Part.000"},
      {"symlink to shadow", {"in.dat"}, 50000, {{"soft", "Part.SHA"}}, "Part.SHA"},
      {"first in order", {"in.dat", "-s", "20000"}, 50000,
       {{"hard", "Part.SHA"}, {"soft", "Part.002"}}, "Part.002"},
      {"leftover part", {"in.dat", "-s", "20000"}, 50000, {{"hard", "Part.003"}}, "Part.003"},
      {"leftover after leftovers", {"in.dat", "-s", "20000"}, 50000,
       {{"file", "Part.003"}, {"hard", "Part.004"}}, "Part.004"},
      {"part after a gap of one, removed", {"in.dat", "-s", "20000"}, 50000, {{"hard", "Part.004"}},
       "Part.004"},
      {"part after a wider gap", {"in.dat", "-s", "20000"}, 50000, {{"hard", "Part.005"}}, ""},
      {"empty input", {"in.dat"}, 0, {{"hard", "Part.000"}}, "Part.000"},
      {"past 999", {"in.dat", "-s", "10000", "-n"}, 10010000, {{"hard", "Part.1000"}}, "Part.1000"},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string input_name = c.args[0].starts_with("./") ? c.args[0].substr(2) : c.args[0];
    const std::string input = random_bytes(c.input_size, 8);
    write_file(path(input_name), input);
    for (const auto& [kind, name] : c.links) {
      if (kind == "hard") {
        fs::create_hard_link(path(input_name), path(name));
      } else if (kind == "soft") {
        fs::create_symlink(input_name, path(name));
      } else {
        write_file(path(name), "left from an earlier split");
      }
    }
    const std::vector<std::string> before = files();
    const RunResult result = split(c.args);
    if (c.clash.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err.find("overwrite"), std::string::npos);
    } else {
      EXPECT_EQ(result.err,
                "Error: <" + c.clash + "> would overwrite the input file - nothing written.\n");
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(files(), before);
    }
    EXPECT_TRUE(read_file(path(input_name)) == input);
  }
}

// Folders, sockets and character devices are refused (files, block devices
// and streams are split).
TEST_F(Split, FoldersSocketsAndCharacterDevicesAreRefused) {
  fs::create_directory(path("folder"));
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = path("sock");
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  sock_path.copy(address.sun_path, sock_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::vector<std::vector<std::string>> cases = {
      {"folder"}, {"folder", "-x"}, {"sock"}, {"/dev/null"}, {"/dev/zero", "-s", "5"}, {"."},
  };
  for (const auto& args : cases) {
    const std::string label = testing::PrintToString(args);
    const RunResult result = split(args);
    EXPECT_EQ(result.err, "Error: <" + args[0] + "> is not a regular file.\n") << label;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.status, 1) << label;
    EXPECT_EQ(files(), (std::vector<std::string>{"folder", "sock"})) << label;
  }
  close(sock);
}

// A sysfs attribute measures 4096 bytes but yields only a few: the input
// ends early.
TEST_F(Split, InputEndingEarly) {
  const std::string source = "/sys/devices/system/cpu/online";
  struct stat info;
  if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 4096) {
    GTEST_SKIP() << source << " is not a 4096-byte attribute here";
  }
  const std::string content = read_file(source);
  ASSERT_LT(content.size(), 4096u);
  const RunResult result = split({source, "-o", "cpu"});
  EXPECT_EQ(result.out, "Filesize: 4096 bytes\n");
  EXPECT_EQ(result.err, "Error: Reading from <" + source + "> failed.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(files(), std::vector<std::string>{});  // no part of a short set
}

// /proc/self/cmdline measures 0 bytes yet yields some: it is read to its
// end, as a stream (the program's own words, each ending in a zero byte).
TEST_F(Split, FileOfSizeZeroThatGivesBytesIsReadToItsEnd) {
  const RunResult result = split({"/proc/self/cmdline", "-o", "cmd"});
  std::string words = std::string(FRAGMOOR_BIN) + '\0';
  for (const char* word : {"split", "/proc/self/cmdline", "-o", "cmd"}) words += std::string(word) + '\0';
  EXPECT_EQ(result.out, "Filesize: " + std::to_string(words.size()) + " bytes\n" + DONE_SHADOW +
                            "Output: 2 files\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(path("cmd.000")), words);
  EXPECT_EQ(read_file(path("cmd.SHA")), words);
}

TEST_F(Split, PartWriteFailures) {
  const std::string input = random_bytes(100000, 9);
  write_file(path("in.dat"), input);
  // Mid-run: the first part can't take all its bytes.
  const RunResult middle = split({"in.dat", "-s", "50000"}, size_limit(30000));
  EXPECT_EQ(middle.out, "Filesize: 50000 bytes\n");
  EXPECT_EQ(middle.err, "\rWriting Part.000: ( 32768    / 100000   )Write failed - aborting.\n");
  EXPECT_EQ(middle.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"in.dat"}));

  // The last part's final bytes fail after the closing line, as the file
  // is flushed or closed.
  write_file(path("small.dat"), input.substr(0, 40000));
  const RunResult last = split({"small.dat", "-o", "s"}, size_limit(39999));
  EXPECT_EQ(last.out, "Filesize: 40000 bytes\n" + DONE_SHADOW);
  EXPECT_EQ(last.err, "\rWriting s.000: ( 32768    / 40000    )Write failed - aborting.\n");
  EXPECT_EQ(last.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"in.dat", "small.dat"}));
}

// The shadow file alone fails (here its rename into place): the run still
// ends with the summary and the parts stand as a whole set without a
// shadow file, but with status 1.
TEST_F(Split, ShadowWriteFailure) {
  const std::string input = random_bytes(50000, 11);
  write_file(path("in.dat"), input);
  write_file(path("Part.SHA"), "old shadow");
  RunOptions options;
  options.fault = "rename:3:fail";  // after Part.001's and Part.002's
  const RunResult result = split({"in.dat", "-s", "20000"}, options);
  EXPECT_EQ(result.out, "Filesize: 20000 bytes\n" + DONE_SHADOW +
                            "Error: Writing to <Part.SHA> failed.\nOutput: 4 files\n");
  EXPECT_EQ(result.err, "\rWriting Part.001: ( 32768    / 50000    )");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(files(), (std::vector<std::string>{"Part.000", "Part.001", "Part.002", "in.dat"}));
  EXPECT_TRUE(read_file(path("Part.000")) == input.substr(0, 20000));
  EXPECT_TRUE(read_file(path("Part.002")) == input.substr(40000));
}

// The first part and the shadow file are renamed into place, so where
// their names are links those must lead to regular files: a device behind
// either is refused before anything is written.
TEST_F(Split, FirstPartAndShadowNeverReplaceADevice) {
  struct stat full;
  if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) GTEST_SKIP() << "no /dev/full";
  write_file(path("in.dat"), random_bytes(50000, 11));
  for (const std::string name : {"Part.000", "Part.SHA"}) {
    SCOPED_TRACE(name);
    fs::create_symlink("/dev/full", path(name));
    const RunResult result = split({"in.dat", "-s", "20000"});
    EXPECT_EQ(result.out, "Filesize: 20000 bytes\nCouldn't open " + name + " for writing.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(files(), (std::vector<std::string>{name, "in.dat"}));
    fs::remove(path(name));
  }
}

// A part larger than the memory the run may have is read side by side and
// gets its shadow file (here a copy of the one part); where not even the
// blocks for that can be had (the test build, told to take blocks of
// 1 GiB), the run stops before anything is written.
TEST_F(Split, PartsLargerThanMemory) {
  if (built_with_asan()) GTEST_SKIP() << "address-space limits don't mix with AddressSanitizer";
  const int64_t size = 160 << 20;
  {
    FILE* file = std::fopen(path("in.dat").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ftruncate(fileno(file), size), 0);
    std::fclose(file);
  }
  RunOptions tight;
  tight.address_space_limit = 96 << 20;
  const RunResult result = split({"in.dat", "-s", "2000000000"}, tight);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Filesize: " + std::to_string(size) + " bytes\n" + DONE_SHADOW +
                            "Output: 2 files\n");
  EXPECT_TRUE(result.err.starts_with("\rWriting Part.000: ( 262144   /")) << result.err.substr(0, 100);
  EXPECT_EQ(file_size(path("Part.000")), size);
  EXPECT_EQ(file_size(path("Part.SHA")), size);
  fs::remove(path("Part.000"));
  fs::remove(path("Part.SHA"));

  // Blocks of 1 GiB, four of them read ahead.
  tight.tuning = "1000:1073741824:1073741824:1073741824";
  const RunResult refused = split({"in.dat", "-s", "2000000000"}, tight);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "Error: Failed to allocate 4294967296 bytes for buffer.\n");
  EXPECT_EQ(refused.err, "");
  EXPECT_FALSE(file_exists(path("Part.000")));
  EXPECT_EQ(count_temporaries(dir_), 0);
}

// coreutils split -b SIZE -d -a 3 cuts real binary files the same way.
TEST_F(Split, SameCutsAsCoreutils) {
  if (std::system("split --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no coreutils split";
  for (const std::string& source : {std::string("/bin/ls"), std::string(FRAGMOOR_BIN)}) {
    if (!file_exists(source)) continue;
    fs::remove(path("in.bin"));
    fs::copy_file(source, path("in.bin"));
    const int64_t length = file_size(path("in.bin"));
    ASSERT_GT(length, 20000);
    const int64_t smallest = std::max<int64_t>(10000, length / 900 + 1);
    for (const int64_t size : {smallest, length / 3 + 1, length + 1}) {
      SCOPED_TRACE(source + " -s " + std::to_string(size));
      const int64_t parts = (length + size - 1) / size;
      ASSERT_LT(parts, 1000);
      const std::string command = "cd '" + dir_ + "' && split -b " + std::to_string(size) +
                                  " -d -a 3 in.bin q.";
      ASSERT_EQ(std::system(command.c_str()), 0);
      const RunResult result = split({"in.bin", "-s", std::to_string(size), "-o", "p", "-n"});
      EXPECT_EQ(result.status, 0);
      for (int64_t k = 0; k < parts; ++k) {
        const std::string mine = part_name("p", k);
        const std::string theirs = part_name("q", k);
        ASSERT_TRUE(file_exists(path(theirs))) << theirs;
        EXPECT_TRUE(read_file(path(mine)) == read_file(path(theirs))) << mine;
        fs::remove(path(mine));
        fs::remove(path(theirs));
      }
      EXPECT_EQ(files(), std::vector<std::string>{"in.bin"});
    }
  }
}

// ---- What stands at the names a split writes or removes ----------------------

const std::string LEFT = ", left from an earlier split.\n";
const std::string PROGRESS_70000 =
    "\rWriting P.001: ( 32768    / 70000    )\rWriting P.002: ( 65536    / 70000    )";

// A set of four parts from old.bin (with -c: P.SUM too), and in.bin of
// 70000 bytes, which -s 30000 cuts into three.
class SplitOverASet : public Split {
 protected:
  void make_earlier_set(bool with_sums) {
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    write_file(path("old.bin"), random_bytes(100000, 70));
    std::vector<std::string> args = {"old.bin", "-s", "30000", "-o", "P"};
    if (with_sums) args.push_back("-c");
    ASSERT_EQ(split(args).status, 0);
    fs::remove(path("old.bin"));
    write_file(path("in.bin"), input_);
  }

  // Moves the set's file name to other/<target> and leaves a link to it.
  void link_away(const std::string& name, const std::string& target) {
    fs::create_directories(path("other"));
    fs::rename(path(name), path("other/" + target));
    fs::create_symlink("other/" + target, path(name));
  }

  // Runs split under a hang guard: a run that blocks on a FIFO fails the
  // test instead of stalling the suite.
  RunResult guarded_split(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), {"-s", "KILL", "30", FRAGMOOR_BIN, "split"});
    options.program = "/usr/bin/timeout";
    options.argv0 = "timeout";
    return run(args, options);
  }

  // The new set's files, as the split of in.bin writes them.
  std::map<std::string, std::string> new_set(bool shadow) const {
    std::map<std::string, std::string> files;
    std::vector<std::string> parts;
    for (size_t k = 0; k < 3; ++k) {
      parts.push_back(input_.substr(k * 30000, 30000));
      files[part_name("P", static_cast<int64_t>(k))] = parts.back();
    }
    if (shadow) files["P.SHA"] = xor_of(parts);
    return files;
  }

  const std::string input_ = random_bytes(70000, 71);
};

// A name the run removes and doesn't write again goes itself: where it is a
// symbolic link, the link goes and the file it leads to stays.
TEST_F(SplitOverASet, LinksItRemovesGoThemselves) {
  struct LinkCase {
    const char* label;
    bool earlier_sums;
    std::string name;  // linked to other/<name with Q for P>
    std::vector<std::string> options;
    std::string removed;  // standard error before the progress lines
  };
  const std::vector<LinkCase> cases = {
      {"the shadow file under -n", false, "P.SHA", {"-n"},
       "Removed <P.003>" + LEFT + "Removed <P.SHA>" + LEFT},
      {"the checksum file without -c", true, "P.SUM", {},
       "Removed <P.003>" + LEFT + "Removed <P.SUM>" + LEFT},
      {"a leftover part", false, "P.003", {}, "Removed <P.003>" + LEFT},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    make_earlier_set(c.earlier_sums);
    const std::string target = "Q" + c.name.substr(1);
    link_away(c.name, target);
    const std::string kept = read_file(path("other/" + target));
    std::vector<std::string> args = {"in.bin", "-s", "30000", "-o", "P"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = split(args);
    const bool shadow = c.options.empty();
    EXPECT_EQ(result.out, "Filesize: 30000 bytes\n" + (shadow ? DONE_SHADOW : DONE_PLAIN) +
                              "Output: " + (shadow ? "4" : "3") + " files\n");
    EXPECT_EQ(result.err, c.removed + PROGRESS_70000);
    EXPECT_EQ(result.status, 0);
    std::map<std::string, std::string> expected = new_set(shadow);
    expected["in.bin"] = input_;
    expected["other"] = "<folder>";
    expected["other/" + target] = kept;
    EXPECT_EQ(entries(), expected);
  }
}

// Every name the run writes (each part, the shadow file, the checksum file)
// must be a regular file, or a link the system would follow to one that no
// other name of the run writes or removes, or nothing: anything else
// refuses the run before anything changes, and nothing blocks on a FIFO or
// writes into a device.
TEST_F(SplitOverASet, EveryNameItWritesIsARegularFileOrNothing) {
  struct OddCase {
    std::string name;
    std::string what;
  };
  const std::vector<OddCase> cases = {
      {"P.002", "fifo"},        {"P.001", "link to /dev/null"}, {"P.002", "link to a fifo"},
      {"P.001", "dangling link"}, {"P.002", "link loop"},       {"P.001", "folder"},
      {"P.SHA", "fifo"},        {"P.SUM", "link to /dev/null"}, {"P.SUM", "fifo"},
      // A link to another file of the set: written twice, or taken away
      // as a leftover before the part is written.
      {"P.002", "link to P.001"}, {"P.SHA", "link to P.000"},     {"P.001", "link to P.003"},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.name + " a " + c.what);
    make_earlier_set(true);
    fs::remove(path(c.name));
    if (c.what == "fifo") {
      ASSERT_EQ(mkfifo(path(c.name).c_str(), 0666), 0);
    } else if (c.what == "link to a fifo") {
      ASSERT_EQ(mkfifo(path("pipe").c_str(), 0666), 0);
      fs::create_symlink("pipe", path(c.name));
    } else if (c.what.starts_with("link to ")) {
      fs::create_symlink(c.what.substr(8), path(c.name));
    } else if (c.what == "dangling link") {
      fs::create_symlink("nowhere", path(c.name));
    } else if (c.what == "link loop") {
      fs::create_symlink(c.name, path(c.name));
    } else {
      fs::create_directory(path(c.name));
    }
    const auto before = entries();
    const RunResult result = guarded_split({"in.bin", "-s", "30000", "-o", "P", "-c"});
    EXPECT_EQ(result.out, "Filesize: 30000 bytes\nCouldn't open " + c.name + " for writing.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(entries(), before);
  }
}

// Other names of the earlier parts (hard links, as snapshot tools and
// cp -al make them) keep their content: each part is a new file.
TEST_F(SplitOverASet, HardLinkedCopiesOfTheEarlierSetStayAsTheyWere) {
  make_earlier_set(true);
  fs::create_directory(path("backup"));
  for (const std::string name : {"P.000", "P.001", "P.002", "P.003", "P.SHA", "P.SUM"}) {
    fs::create_hard_link(path(name), path("backup/" + name));
  }
  std::map<std::string, std::string> backup;
  for (const auto& [name, content] : entries()) {
    if (name.starts_with("backup/")) backup[name] = content;
  }
  const RunResult result = split({"in.bin", "-s", "30000", "-o", "P", "-c"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "Removed <P.003>" + LEFT + PROGRESS_70000);
  std::map<std::string, std::string> expected = new_set(true);
  for (const auto& [name, content] : backup) expected[name] = content;
  expected["backup"] = "<folder>";
  expected["in.bin"] = input_;
  const auto now = entries();
  ASSERT_EQ(now.count("P.SUM"), 1u);
  expected["P.SUM"] = now.at("P.SUM");
  EXPECT_EQ(now, expected);
  EXPECT_EQ(run({"check", "P"}).status, 0);
}

// A folder with the sticky bit that others may write, as /tmp: a link is
// followed only where the system would follow it (owned by this user or
// the folder's owner), and a file is replaced only where this user may
// remove it. Anything else refuses the run before anything changes.
TEST_F(SplitOverASet, InAStickyFolderOthersMayWrite) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  struct StickyCase {
    const char* label;
    std::string name;    // the name the case is about
    std::string setup;   // "planted link", "own link", "root's file"
    bool root_runs;
    std::vector<std::string> options;
  };
  const std::vector<StickyCase> cases = {
      {"another user's link as the first part", "P.000", "planted link", true, {}},
      {"another user's link as the shadow file", "P.SHA", "planted link", true, {}},
      {"another user's link as a later part", "P.002", "planted link", true, {}},
      {"root's later part, writable by all", "P.001", "root's file", false, {}},
      {"root's checksum file, writable by all, under -c", "P.SUM", "root's file", false, {"-c"}},
      {"root's own link as a later part", "P.002", "own link", true, {}},
  };
  for (const StickyCase& c : cases) {
    SCOPED_TRACE(c.label);
    make_earlier_set(true);
    fs::create_directory(path("victim"));
    write_file(path("victim/file"), "root's file elsewhere");
    if (c.setup == "root's file") {
      // The set is the other user's but for this one file of root's.
      for (const auto& [name, content] : entries()) {
        if (name.starts_with("P.") && name != c.name) {
          ASSERT_EQ(lchown(path(name).c_str(), OTHER_USER, OTHER_USER), 0);
        }
      }
      fs::permissions(path(c.name), fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read | fs::perms::group_write |
                                        fs::perms::others_read | fs::perms::others_write);
    } else {
      fs::remove(path(c.name));
      fs::create_symlink("victim/file", path(c.name));
      if (c.setup == "planted link") {
        ASSERT_EQ(lchown(path(c.name).c_str(), OTHER_USER, OTHER_USER), 0);
      }
    }
    fs::permissions(utf8_path(dir_), fs::perms::all | fs::perms::sticky_bit);
    const auto before = entries();
    RunOptions options;
    if (!c.root_runs) options.user_id = OTHER_USER;
    std::vector<std::string> args = {"in.bin", "-s", "30000", "-o", "P"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = split(args, options);
    if (c.setup == "own link") {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(entries().at("P.002"), "link to victim/file");
      EXPECT_TRUE(read_file(path("victim/file")) == input_.substr(60000));
      continue;
    }
    EXPECT_EQ(result.out, "Filesize: 30000 bytes\nCouldn't open " + c.name + " for writing.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(entries(), before);
  }
}

// Names under /dev are not special to split: a set in /dev/shm is written
// through temporary files like anywhere else, over an earlier set too.
TEST_F(Split, WritesASetUnderDevShm) {
  struct stat info;
  if (stat("/dev/shm", &info) != 0 || !S_ISDIR(info.st_mode)) GTEST_SKIP() << "no /dev/shm";
  const std::string folder = "/dev/shm/fragmoor-test." + std::to_string(process_id());
  fs::remove_all(folder);
  fs::create_directory(folder);
  for (const uint64_t seed : {uint64_t{80}, uint64_t{81}}) {
    SCOPED_TRACE(seed);
    const std::string input = random_bytes(70000, seed);
    write_file(path("in.bin"), input);
    const RunResult result = split({"in.bin", "-s", "30000", "-o", folder + "/P"});
    EXPECT_EQ(result.out, "Filesize: 30000 bytes\n" + DONE_SHADOW + "Output: 4 files\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_temporaries(folder), 0);
    for (int64_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(read_file(folder + "/" + part_name("P", k)) ==
                  input.substr(static_cast<size_t>(k) * 30000, 30000));
    }
  }
  fs::remove_all(folder);
}

}  // namespace
