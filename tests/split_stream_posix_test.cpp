// split from a stream: the standard input ("-", a pipe), a FIFO, a file
// whose size reads 0 but that gives bytes (/proc), and from a block device.
// A stream gives the same files and the same standard output as a file of
// the same bytes, goes only into a new set, and leaves nothing under the
// base name when it ends without a whole set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

using Listing = std::map<std::string, std::string>;

// The test build, told that parts over 1000 bytes are too large to fold in
// memory: their shadow file comes from the parts read back.
const std::string LARGE_PARTS = "1000:4096:16384:8192";

class SplitStream : public ScratchTest {
 protected:
  Listing listing(const std::string& folder) const {
    Listing entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(path(folder)))) {
      entries[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return entries;
  }

  void fresh_folder(const std::string& folder) const {
    fs::remove_all(utf8_path(path(folder)));
    fs::create_directories(utf8_path(path(folder)));
  }

  // A writer for a FIFO, which waits until the run opens it.
  static std::thread write_into_fifo(const std::string& fifo, const std::string& data) {
    return std::thread([fifo, data] {
      std::ofstream out(fifo, std::ios::binary);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    });
  }
};

TEST_F(SplitStream, SameFilesAndOutputAsFromAFile) {
  struct Source {
    const char* label;
    bool fifo;  // else the standard input, a pipe
  };
  const Source sources[] = {{"from a pipe", false}, {"from a FIFO", true}};
  const std::vector<size_t> sizes = {0, 5000, 30000, 60000, 100000};
  const std::vector<std::vector<std::string>> options = {{}, {"-n"}, {"-c"}};
  for (const size_t size : sizes) {
    const std::string data = random_bytes(size, size + 7);
    write_file(path("in.bin"), data);
    for (const std::vector<std::string>& extra : options) {
      for (const std::string tuning : {"", LARGE_PARTS.c_str()}) {
        std::vector<std::string> tail = {"-s", "30000", "-o", "P"};
        tail.insert(tail.end(), extra.begin(), extra.end());
        fresh_folder("file");
        RunOptions in_file;
        in_file.cwd = path("file");
        in_file.tuning = tuning;
        std::vector<std::string> args = {"split", "../in.bin"};
        args.insert(args.end(), tail.begin(), tail.end());
        const RunResult expected = run(args, in_file);
        ASSERT_EQ(expected.status, 0);
        for (const Source& source : sources) {
          SCOPED_TRACE(std::to_string(size) + " bytes " + source.label + (extra.empty() ? "" : " " + extra[0]) +
                       (tuning.empty() ? "" : ", parts read back"));
          fresh_folder("stream");
          RunOptions options_of_run = in_file;
          options_of_run.cwd = path("stream");
          std::thread writer;
          args = {"split", "-"};
          if (source.fifo) {
            ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
            writer = write_into_fifo(path("fifo"), data);
            args[1] = "../fifo";
          } else {
            options_of_run.feed_stdin = true;
            options_of_run.stdin_data = data;
          }
          args.insert(args.end(), tail.begin(), tail.end());
          const RunResult got = run(args, options_of_run);
          if (writer.joinable()) writer.join();
          fs::remove(path("fifo"));
          EXPECT_EQ(got.out, expected.out);
          EXPECT_EQ(got.status, 0) << got.err;
          EXPECT_TRUE(listing("stream") == listing("file")) << "other files than from the file";
        }
      }
    }
  }
}

// A file whose size reads 0 but that gives bytes is read to its end, as a
// stream; an empty file is split as an empty file, also over a set.
TEST_F(SplitStream, FilesOfSizeZero) {
  const std::string version = read_file("/proc/version");
  ASSERT_FALSE(version.empty());
  write_file(path("copy"), version);
  fresh_folder("a");
  fresh_folder("b");
  RunOptions in_a;
  in_a.cwd = path("a");
  RunOptions in_b;
  in_b.cwd = path("b");
  const RunResult proc = run({"split", "/proc/version", "-o", "P", "-c"}, in_a);
  const RunResult file = run({"split", "../copy", "-o", "P", "-c"}, in_b);
  EXPECT_EQ(proc.out, file.out);
  EXPECT_EQ(proc.status, 0);
  EXPECT_TRUE(listing("a") == listing("b"));

  write_file(path("empty"), "");
  const RunResult empty = run({"split", "../empty", "-o", "P"}, in_a);
  EXPECT_EQ(empty.out, "Filesize: 0 bytes\n\nDone! Writing Shadowfile.\nOutput: 2 files\n");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(read_file(path("a/P.000")), "");
  EXPECT_FALSE(file_exists(path("a/P.SUM"))) << "the earlier set's checksum file stayed";
}

// A stream goes only into a new set: any file of a set under the base name
// is named (the lowest part first, then the shadow file, then the checksum
// file) before anything is read, and the folder stays as it was.
TEST_F(SplitStream, OnlyIntoANewSet) {
  struct ThereCase {
    std::vector<std::string> names;
    const char* named;
  };
  const ThereCase cases[] = {
      {{"P.000", "P.001", "P.SHA"}, "P.000"},
      {{"P.SUM", "P.SHA", "P.007"}, "P.007"},
      {{"P.SUM", "P.SHA"}, "P.SHA"},
      {{"P.SUM"}, "P.SUM"},
      {{"P.1000"}, "P.1000"},
  };
  for (const ThereCase& c : cases) {
    SCOPED_TRACE(c.named);
    fresh_folder("set");
    for (const std::string& name : c.names) write_file(path("set/" + name), "earlier " + name);
    const Listing before = listing("set");
    RunOptions options;
    options.feed_stdin = true;
    options.stdin_data = random_bytes(50000, 3);
    const RunResult result = run({"split", "-", "-s", "30000", "-o", "set/P"}, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("Error: <set/") + c.named +
                              "> is there; a stream is split only into a new set - nothing written.\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing("set") == before);
  }
  // Names like parts of it that are none are not its files.
  fresh_folder("set");
  write_file(path("set/P.0005"), "x");
  write_file(path("set/Q.000"), "x");
  RunOptions options;
  options.feed_stdin = true;
  options.stdin_data = "small";
  EXPECT_EQ(run({"split", "-", "-o", "set/P"}, options).status, 0);
}

// A stream split that ends without a whole set takes away the parts it had
// renamed into place and its temporary files: a name refused midway (the
// 1000th part's, too long for the file system), a SIGTERM or a Ctrl-C. The
// run dies by the signal it got.
TEST_F(SplitStream, EndingWithoutAWholeSetLeavesNothing) {
  const std::string long_base(251, 'b');
  struct StopCase {
    const char* label;
    std::vector<std::string> args;
    size_t size;
    std::string fault;
    int signal;
    std::string out_ends;
  };
  const std::vector<StopCase> cases = {
      {"part 1000's name too long", {"split", "-", "-s", "10000", "-o", long_base}, 10010000, "", 0,
       "Couldn't open " + long_base + ".1000 for writing.\n"},
      {"SIGTERM after two parts", {"split", "-", "-s", "30000", "-o", "P", "-c"}, 200000, "rename:2:term",
       SIGTERM, ""},
      {"Ctrl-C after three parts", {"split", "-", "-s", "30000", "-o", "P"}, 200000, "rename:3:int", SIGINT, ""},
      {"SIGTERM before the first part's rename", {"split", "-", "-s", "30000", "-o", "P"}, 200000,
       "rename:7:term", SIGTERM, ""},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_folder("run");
    RunOptions options;
    options.cwd = path("run");
    options.feed_stdin = true;
    options.stdin_data = std::string(c.size, 'x');
    options.fault = c.fault;
    const RunResult result = run(c.args, options);
    if (c.signal == 0) {
      EXPECT_EQ(result.status, 1);
      EXPECT_FALSE(result.signaled);
      EXPECT_TRUE(result.out.ends_with(c.out_ends)) << result.out;
    } else {
      EXPECT_EQ(result.status, 128 + c.signal);
      EXPECT_TRUE(result.signaled);
    }
    EXPECT_TRUE(listing("run").empty()) << listing("run").begin()->first;
  }
}

// The standard input is refused when it is a terminal: keys typed would be
// split.
TEST_F(SplitStream, TerminalIsRefused) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int terminal_side = open(ptsname(terminal), O_RDONLY | O_NOCTTY);
  ASSERT_GE(terminal_side, 0);
  RunOptions options;
  options.stdin_descriptor = terminal_side;
  const RunResult result = run({"split", "-", "-o", "P"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: the standard input is a terminal - nothing written.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(file_exists(path("P.000")));
  close(terminal_side);
  close(terminal);
}

// A block device has a size and is split as a file is; one that is in use
// (here held exclusively by the test, as a mount holds it) is refused.
TEST_F(SplitStream, BlockDevices) {
  if (geteuid() != 0 || std::system("losetup --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and losetup";
  }
  const std::string data = random_bytes(300 * 1024, 12);
  write_file(path("disk.img"), data);
  const std::string attach = "losetup -f --show " + path("disk.img") + " > " + path("device") + " 2>/dev/null";
  if (std::system(attach.c_str()) != 0) GTEST_SKIP() << "no loop device to be had";
  std::string device = read_file(path("device"));
  device.erase(device.find_last_not_of('\n') + 1);

  fresh_folder("a");
  fresh_folder("b");
  RunOptions in_a;
  in_a.cwd = path("a");
  RunOptions in_b;
  in_b.cwd = path("b");
  const RunResult from_device = run({"split", device, "-s", "100000", "-o", "P", "-c"}, in_a);
  const RunResult from_file = run({"split", "../disk.img", "-s", "100000", "-o", "P", "-c"}, in_b);
  EXPECT_EQ(from_device.out, from_file.out);
  EXPECT_EQ(from_device.status, 0) << from_device.err;
  EXPECT_TRUE(listing("a") == listing("b"));

  const int held = open(device.c_str(), O_RDONLY | O_EXCL);
  EXPECT_GE(held, 0);
  fresh_folder("a");
  const RunResult in_use = run({"split", device, "-o", "P"}, in_a);
  EXPECT_EQ(in_use.out, "");
  EXPECT_EQ(in_use.err, "Error: <" + device + "> is in use - nothing written.\n");
  EXPECT_EQ(in_use.status, 1);
  EXPECT_TRUE(listing("a").empty());
  if (held >= 0) close(held);
  EXPECT_EQ(std::system(("losetup -d " + device).c_str()), 0);
}

}  // namespace
