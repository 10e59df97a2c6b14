// Outputs appear only when whole, on what only POSIX systems set up in a
// test: signals, other users, owners and permission bits, symbolic links,
// /dev/stdout. Each run is checked for standard output, standard error,
// status and the files left, each on its own.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t OTHER_USER = 65534;

bool running_as_root() { return getuid() == 0; }

// Every entry of the folder with its contents ("link to ..." for links).
std::map<std::string, std::string> listing(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "<folder>";
    } else {
      entries[name] = read_file(entry.path().string());
    }
  }
  return entries;
}

mode_t mode_of(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

uid_t owner_of(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 ? info.st_uid : 0;
}

// A set of ten parts (P.000 to P.009 and P.SHA, from old.bin) made by the
// tool, and a smaller new.bin of three parts.
class StopsPosix : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    old_ = random_bytes(280000, 31);
    new_ = random_bytes(70000, 32);
    write_file(path("old.bin"), old_);
    write_file(path("new.bin"), new_);
    ASSERT_EQ(run({"split", "old.bin", "-s", "30000", "-o", "P"}).status, 0);
  }

  std::string joined() {
    const RunResult result = run({"join", "P", "as", "check.bin"});
    if (result.status != 0) return "join failed: " + result.err;
    const std::string bytes = read_file(path("check.bin"));
    fs::remove(path("check.bin"));
    return bytes;
  }

  void open_folder_to_all() { fs::permissions(dir_, fs::perms::all); }

  std::string old_;
  std::string new_;
};

// Ctrl-C, SIGTERM and SIGHUP: the run removes its temporary files and dies
// by the same signal (not an exit with 128 + its number). The hook sends
// the signal at the chosen step. A run started with SIGHUP ignored, as
// under nohup, keeps ignoring it and finishes.
TEST_F(StopsPosix, SignalsRemoveTheTemporaryFiles) {
  struct SignalCase {
    const char* label;
    std::vector<std::string> args;
    const char* fault;
    int signal;  // the run dies by it; 0: it finishes
    bool ignore_hangup = false;
    std::string tuning = "";
  };
  const std::vector<std::string> split = {"split", "new.bin", "-s", "30000", "-o", "P"};
  // Twenty parts written side by side, each into a temporary file of its
  // own (the test build, told that parts over 1000 bytes are too large to
  // hold).
  const std::vector<std::string> twenty = {"split", "old.bin", "-s", "14000", "-o", "P"};
  const std::string side_by_side = "1000:4096:16384:8192";
  const std::vector<SignalCase> cases = {
      {"split before its first rename", split, "rename:1:term", SIGTERM},
      {"split before its last rename", split, "rename:4:term", SIGTERM},
      {"split between two removals", split, "remove:3:term", SIGTERM},
      {"split stopped by Ctrl-C while writing a part", split, "create:3:int", SIGINT},
      {"split stopped by SIGHUP before the shadow file's rename", split, "rename:3:hup", SIGHUP},
      {"split with SIGHUP ignored", split, "rename:2:hup", 0, true},
      {"twenty parts side by side, Ctrl-C before the first rename", twenty, "rename:1:int", SIGINT,
       false, side_by_side},
      {"twenty parts side by side, SIGTERM among the renames", twenty, "rename:12:term", SIGTERM,
       false, side_by_side},
      {"join before its rename", {"join", "P", "as", "out.bin"}, "rename:1:term", SIGTERM},
      {"join stopped by SIGHUP", {"join", "P", "as", "out.bin"}, "rename:1:hup", SIGHUP},
      {"repair before its rename", {"repair", "P.000", "P.002", "P.SHA", "as", "P.001"}, "rename:1:term",
       SIGTERM},
      {"repair stopped by Ctrl-C", {"repair", "P.000", "P.002", "P.SHA", "as", "P.001"}, "rename:1:int",
       SIGINT},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.fault = c.fault;
    options.ignore_hangup = c.ignore_hangup;
    options.tuning = c.tuning;
    const RunResult result = run(c.args, options);
    EXPECT_EQ(result.status, c.signal == 0 ? 0 : 128 + c.signal);
    EXPECT_EQ(result.signaled, c.signal != 0);
    EXPECT_EQ(count_temporaries(dir_), 0);
    EXPECT_FALSE(file_exists(path("out.bin")));
    const std::string now = joined();
    if (c.signal == 0) {
      EXPECT_TRUE(now == new_);
    } else {
      EXPECT_TRUE(now == old_ || now == "join failed: Couldn't find P.000 for reading - nothing read.\n");
    }
    if (now != old_) {
      ASSERT_EQ(run({"split", "old.bin", "-s", "30000", "-o", "P"}).status, 0);
    }
  }
}

// A split that can't write over the earlier set changes nothing of it: a
// write-protected first part (another user), or a folder among the parts
// it would remove.
TEST_F(StopsPosix, SplitThatCantGoOnLeavesTheEarlierSetWhole) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  open_folder_to_all();
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    fs::permissions(entry.path(), fs::perms::all);
  }
  fs::permissions(path("P.000"), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  auto before = listing(dir_);
  RunOptions other;
  other.user_id = OTHER_USER;
  const RunResult protected_part = run({"split", "new.bin", "-s", "30000", "-o", "P"}, other);
  EXPECT_EQ(protected_part.out, "Filesize: 30000 bytes\nCouldn't open P.000 for writing.\n");
  EXPECT_EQ(protected_part.err, "");
  EXPECT_EQ(protected_part.status, 1);
  EXPECT_TRUE(listing(dir_) == before);
  EXPECT_TRUE(joined() == old_);

  fs::permissions(path("P.000"), fs::perms::all);
  fs::remove(path("P.006"));
  fs::create_directory(path("P.006"));
  before = listing(dir_);
  const RunResult folder = run({"split", "new.bin", "-s", "30000", "-o", "P"});
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err,
            "Error: <P.006> is left from an earlier split and can't be removed - nothing written.\n");
  EXPECT_EQ(folder.status, 1);
  EXPECT_TRUE(listing(dir_) == before);
}

// A join into a name of the set's own scheme is refused whether or not
// that part exists, however the name is written; the shadow file and names
// outside the scheme are not parts.
TEST_F(StopsPosix, JoinRefusesEveryNameOfTheSet) {
  fs::create_directory(path("sub"));
  for (int k = 5; k <= 9; ++k) fs::remove(path("P.00" + std::to_string(k)));
  const auto before = listing(dir_);
  for (const char* name : {"P.005", "./P.005", "sub/../P.005", "P.1000", "P.999", "P.000", "./P.000"}) {
    SCOPED_TRACE(name);
    const RunResult result = run({"join", "P", "as", name});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: <" + std::string(name) + "> is one of the part files - nothing written.\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing(dir_) == before);
  }
  // Suffixes with a leading zero beyond three digits are no part names.
  for (const char* name : {"P.SHA", "P.05", "P.0005", "P.01000", "sub/P.005"}) {
    SCOPED_TRACE(name);
    const RunResult result = run({"join", "P", "as", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(read_file(path(name)) == old_.substr(0, 150000));
  }
}

// New files get what a plain create gives (0666 less the umask); a file
// replaced keeps its permission bits and, run as root, its owner.
TEST_F(StopsPosix, PermissionsAndOwnersOfWrittenFiles) {
  const mode_t mask = umask(022);
  fs::create_directory(path("fresh"));
  write_file(path("fresh/in.bin"), new_);
  RunOptions fresh;
  fresh.cwd = path("fresh");
  ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", "N"}, fresh).status, 0);
  ASSERT_EQ(run({"join", "N", "as", "joined"}, fresh).status, 0);
  ASSERT_EQ(run({"repair", "N.000", "as", "repaired"}, fresh).status, 0);
  for (const char* name : {"N.000", "N.001", "N.SHA", "joined", "repaired"}) {
    EXPECT_EQ(mode_of(path(std::string("fresh/") + name)), 0644u) << name;
  }

  // Every file of the set keeps its bits; as root, with another owner,
  // the set-id bits too (a change of owner clears them).
  const bool root = running_as_root();
  const std::map<std::string, mode_t> modes = {
      {"P.000", 0600}, {"P.001", root ? 04755 : 0700}, {"P.002", root ? 02755 : 0750}, {"P.SHA", 0640}};
  for (const auto& [name, mode] : modes) {
    if (root) {
      EXPECT_EQ(chown(path(name).c_str(), OTHER_USER, OTHER_USER), 0);
    }
    chmod(path(name).c_str(), mode);
  }
  ASSERT_EQ(run({"split", "new.bin", "-s", "30000", "-o", "P"}).status, 0);
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(mode_of(path(name)), mode) << name;
    if (root) {
      EXPECT_EQ(owner_of(path(name)), static_cast<uid_t>(OTHER_USER)) << name;
    }
  }
  EXPECT_TRUE(joined() == new_);
  if (root) {
    // Repair over an input owned by another user: the owner can still read it.
    chmod(path("P.001").c_str(), 0640);
    EXPECT_EQ(chown(path("P.001").c_str(), OTHER_USER, OTHER_USER), 0);
    const std::string meant = xor_of({read_file(path("P.001")), read_file(path("P.SHA"))});
    ASSERT_EQ(run({"repair", "P.001", "P.SHA", "as", "P.001"}).status, 0);
    EXPECT_EQ(owner_of(path("P.001")), static_cast<uid_t>(OTHER_USER));
    EXPECT_EQ(mode_of(path("P.001")), 0640u);
    EXPECT_TRUE(read_file(path("P.001")) == meant);
  }
  umask(mask);
}

// A write-protected output is refused by repair whether or not it is also
// an input, before any input is read: it is never replaced behind the
// user's back.
TEST_F(StopsPosix, RepairRefusesAWriteProtectedOutput) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  open_folder_to_all();
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const std::string page = run({"repair"}).out;
  const auto before = listing(dir_);
  RunOptions other;
  other.user_id = OTHER_USER;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"repair", "P.000", "P.SHA", "as", "P.000"},
        std::vector<std::string>{"repair", "P.001", "P.SHA", "as", "P.000"}}) {
    SCOPED_TRACE(args[1]);
    const RunResult result = run(args, other);
    EXPECT_EQ(result.out, "Can't open P.000\n" + page);
    EXPECT_EQ(result.err, "");  // refused before any input is read
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing(dir_) == before);
  }
}

// A name that is a symbolic link: the file it leads to is replaced, the
// link stays. /dev/stdout and other names under /dev are written in place.
TEST_F(StopsPosix, LinksAreFollowedAndDevicesWrittenInPlace) {
  fs::create_directory(path("elsewhere"));
  write_file(path("elsewhere/target.bin"), "earlier");
  fs::create_symlink("elsewhere/target.bin", path("link.bin"));
  const RunResult through_link = run({"join", "P", "as", "link.bin"});
  EXPECT_EQ(through_link.status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  EXPECT_TRUE(read_file(path("elsewhere/target.bin")) == old_);
  EXPECT_EQ(count_temporaries(path("elsewhere")), 0);

  // A first part behind a link: the file it leads to gets the new part.
  fs::rename(path("P.000"), path("elsewhere/first.part"));
  fs::create_symlink("elsewhere/first.part", path("P.000"));
  ASSERT_EQ(run({"split", "new.bin", "-s", "30000", "-o", "P"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("P.000")));
  EXPECT_TRUE(read_file(path("elsewhere/first.part")) == new_.substr(0, 30000));
  EXPECT_TRUE(joined() == new_);

  const RunResult to_stdout = run({"join", "P", "as", "/dev/stdout"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_TRUE(to_stdout.out == new_);
  EXPECT_EQ(to_stdout.err, reading_lines({"P.000", "P.001", "P.002"}) + "Done writing /dev/stdout\n");
}

// The sizes of a killed repair: the lost part is absent or whole, never
// short.
TEST_F(StopsPosix, KilledRepairLeavesNoShortPart) {
  const std::string lost = read_file(path("P.001"));
  fs::remove(path("P.001"));
  std::vector<std::string> args = {"repair", "P.000"};
  for (int k = 2; k <= 9; ++k) args.push_back("P.00" + std::to_string(k));
  args.insert(args.end(), {"P.SHA", "as", "P.001"});
  RunOptions options;
  options.fault = "rename:1:kill";
  const RunResult killed = run(args, options);
  EXPECT_NE(killed.status, 0);
  EXPECT_FALSE(file_exists(path("P.001")));
  EXPECT_LE(count_temporaries(dir_), 1);
  const RunResult whole = run(args);
  EXPECT_EQ(whole.status, 0);
  EXPECT_TRUE(read_file(path("P.001")) == lost);
}

}  // namespace
