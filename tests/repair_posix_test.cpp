// The repair command on inputs and outputs only POSIX systems have: FIFOs,
// devices, sysfs and /proc files, a full device, file-size and
// address-space limits, outputs that are links to parts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// While it lives, keeps opening and closing the FIFO's writing end, so that
// a tool that waits on the FIFO gets a writer and then end of file instead
// of hanging the test.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { loop(); }) {}
  ~FifoUnblocker() {
    done_ = true;
    thread_.join();
  }

 private:
  void loop() {
    while (!done_) {
      const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string fifo_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class Repair : public ScratchTest {};

// A directory, a FIFO or a device is refused right after it is opened:
// earlier inputs are read, later ones are not, and no output is made.
TEST_F(Repair, RefusesInputsThatAreNotRegularFiles) {
  write_file(path("a"), random_bytes(100, 13));
  write_file(path("b"), random_bytes(100, 14));
  fs::create_directory(path("folder"));
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const FifoUnblocker unblocker(path("pipe"));

  for (const std::string name : {"folder", "pipe", "/dev/null"}) {
    SCOPED_TRACE(name);
    const RunResult result = run({"repair", "a", name, "b", "as", "out"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Reading a\nError: <" + name + "> is not a regular file.\n");
    EXPECT_FALSE(file_exists(path("out")));
  }
}

// A sysfs file measures a full page but yields only a short text.
TEST_F(Repair, InputShorterThanItsLengthIsAReadFailure) {
  std::string source;
  for (const char* candidate :
       {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state", "/sys/kernel/profiling"}) {
    std::ifstream probe(candidate, std::ios::binary);
    if (!probe) continue;
    const std::string text((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
    if (static_cast<int64_t>(text.size()) < file_size(candidate)) {
      source = candidate;
      break;
    }
  }
  if (source.empty()) GTEST_SKIP() << "no file that yields less than its length";

  write_file(path("a"), random_bytes(100, 15));
  write_file(path("b"), random_bytes(100, 16));
  const RunResult result = run({"repair", "a", source, "b", "as", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading a\nReading " + source + "\nError: Reading from <" + source + "> failed.\n");
  EXPECT_FALSE(file_exists(path("out")));
}

// A /proc file measures 0 bytes but has text: only the measured bytes count.
TEST_F(Repair, BytesBeyondTheMeasuredLengthAreIgnored) {
  const std::string source = "/proc/version";
  if (file_size(source) != 0) GTEST_SKIP() << "no /proc/version of length 0";
  const std::string a = random_bytes(300, 17);
  write_file(path("a"), a);
  const RunResult result = run({"repair", "a", source, "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading a\nReading " + source + "\nWriting out\n");
  EXPECT_EQ(read_file(path("out")), a);
}

TEST_F(Repair, FailedWriteIsReported) {
  struct Case {
    std::string output;
    size_t size;
    int64_t file_size_limit;
  };
  const Case cases[] = {
      {"/dev/full", 100, -1},      // fails when the stream is closed
      {"/dev/full", 3 << 20, -1},  // fails in the block write
      {"out", 100000, 40000},      // cut short by the file-size limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + std::to_string(c.size));
    const std::string a = random_bytes(c.size, c.size);
    write_file(path("a"), a);
    RunOptions options;
    options.file_size_limit = c.file_size_limit;
    const RunResult result = run({"repair", "a", "as", c.output}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error: Write to <" + c.output + "> failed.\n");
    EXPECT_EQ(result.err, "Reading a\nWriting " + c.output + "\n");
    if (c.file_size_limit >= 0) {
      // Nothing partial stands under the output's name.
      EXPECT_FALSE(file_exists(path(c.output)));
      EXPECT_EQ(count_temporaries(dir_), 0);
    }
  }
}

// Inputs longer than memory should hold are folded a block at a time, read
// side by side, in a few MiB: under an address-space limit smaller than
// the input, repair still writes the whole result. Only where not even a
// block can be had does it stop, before anything is written; the message
// carries the full 64-bit size (the test build, told to take blocks of
// 5 GiB + 1).
TEST_F(Repair, InputsLongerThanMemoryAreFoldedSideBySide) {
  if (built_with_asan()) GTEST_SKIP() << "address-space limits don't mix with AddressSanitizer";
  constexpr int64_t BIG = int64_t{300} << 20;
  const std::string a = random_bytes(1000, 18);
  write_file(path("a"), a);
  write_file(path("big"), "");
  fs::resize_file(path("big"), static_cast<uint64_t>(BIG));
  RunOptions options;
  options.address_space_limit = int64_t{256} << 20;
  const RunResult result = run({"repair", "a", "big", "as", "out"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading a\nReading big\nWriting out\n");
  EXPECT_EQ(file_size(path("out")), BIG);
  std::ifstream out(path("out"), std::ios::binary);
  std::string head(a.size(), '\0');
  out.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, a);
  out.seekg(BIG - 4096);
  std::string tail(4096, 'x');
  out.read(tail.data(), 4096);
  EXPECT_EQ(tail, std::string(4096, '\0'));
  out.close();
  fs::remove(path("out"));

  // Blocks of 5 GiB, four of them read ahead.
  options.tuning = "1000:5368709121:5368709121:5368709121";
  const RunResult refused = run({"repair", "a", "big", "as", "out"}, options);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "Error: Failed to allocate 21474836484 bytes for buffer.\n");
  EXPECT_EQ(refused.err, "Reading a\nReading big\n");
  EXPECT_FALSE(file_exists(path("out")));
  EXPECT_EQ(count_temporaries(dir_), 0);
}

// With a checksum file, the file repair writes decides: an output that is
// a link to a part is that part (its base names the checksum file, so a
// lost last part comes back at its exact length), and an output that is
// the same file as one of the inputs is refused before anything is read,
// as writing it would replace a good part (check's rebuild line for a part
// that is a link to another). Without a checksum file repair stays as it
// was: the output may be one of its inputs.
TEST_F(Repair, OutputsThatLeadToPartsOfASetWithAChecksumFile) {
  const std::string input = random_bytes(100000, 71);
  struct LinkCase {
    const char* label;
    std::function<void(const std::string& dir)> setup;
    std::vector<std::string> args;  // after "repair"
    std::string out;                // "" for a run that writes
    std::string written_to;         // the file that gets the result
    std::string meant;              // "P.NNN": that part's earlier content; "xor": the fold
  };
  const std::vector<LinkCase> cases = {
      {"a link to the lost last part",
       [](const std::string& dir) {
         fs::remove(dir + "/P.003");
         fs::create_symlink("P.003", dir + "/link.003");
       },
       {"P.000", "P.001", "P.002", "P.SHA", "as", "link.003"}, "", "P.003", "P.003"},
      {"a part that is a link to another part",
       [](const std::string& dir) {
         fs::remove(dir + "/P.001");
         fs::create_symlink("P.002", dir + "/P.001");
       },
       {"P.000", "P.002", "P.003", "P.SHA", "as", "P.001"},
       "Error: <P.001> is the same file as <P.002> - nothing written.\n", "", ""},
      {"a part that is a hard link to another part",
       [](const std::string& dir) {
         fs::remove(dir + "/P.001");
         fs::create_hard_link(dir + "/P.002", dir + "/P.001");
       },
       {"P.000", "P.002", "P.003", "P.SHA", "as", "P.001"},
       "Error: <P.001> is the same file as <P.002> - nothing written.\n", "", ""},
      {"an input named as the output", nullptr, {"P.000", "P.001", "P.002", "P.SHA", "as", "./P.002"},
       "Error: <./P.002> is the same file as <P.002> - nothing written.\n", "", ""},
      {"without a checksum file, an input as the output",
       [](const std::string& dir) { fs::remove(dir + "/P.SUM"); },
       {"P.000", "P.001", "P.002", "P.SHA", "as", "P.002"}, "", "P.002", "xor"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(path("in.bin"), input);
    ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", "P", "-c"}).status, 0);
    std::map<std::string, std::string> set;
    for (const char* name : {"P.000", "P.001", "P.002", "P.003", "P.SHA"}) set[name] = read_file(path(name));
    if (c.setup) c.setup(dir_);
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::vector<std::string> inputs(c.args.begin(), c.args.end() - 2);
    std::vector<std::string> folded;
    for (const std::string& name : inputs) folded.push_back(read_file(path(name)));
    std::map<std::string, std::string> expected;
    for (const auto& [name, bytes] : set) {
      if (file_exists(path(name))) expected[name] = read_file(path(name));
    }

    const RunResult result = run(args);
    EXPECT_EQ(result.out, c.out);
    if (c.out.empty()) {
      EXPECT_EQ(result.err, reading_lines(inputs) + "Writing " + c.args.back() + "\n");
      EXPECT_EQ(result.status, 0);
      expected[c.written_to] = c.meant == "xor" ? xor_of(folded) : set.at(c.meant);
    } else {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 1);
    }
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(read_file(path(name)) == bytes) << name << " holds other bytes";
    }
    EXPECT_EQ(count_temporaries(dir_), 0);
  }
}

}  // namespace
