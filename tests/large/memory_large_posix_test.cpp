// Parts of any size in constant memory: a set of 256 MiB parts is split,
// checked, repaired and joined under a limit on the address space smaller
// than one part, each command in a child of its own whose peak resident
// memory stays at most 64 MiB, and that writes no more than the files it
// makes (every byte written once). Needs about 3 GB of free disk; it
// carries the label "large" and runs only when asked:
//   ctest --test-dir build -L large --output-on-failure
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "checksum.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t PART = int64_t{256} << 20;
constexpr int64_t INPUT_SIZE = 3 * PART + 12345;
constexpr int64_t MOST_MEMORY = int64_t{64} << 20;
// Standard output and error, and slack for what the system counts.
constexpr int64_t FEW_MIB = int64_t{4} << 20;

class MemoryLargeTest : public ScratchTest {
 protected:
  // Runs the command as a user would, under the address-space limit, and
  // checks its memory and the bytes it wrote: at most writes bytes more
  // than the files it was to make.
  RunResult run_limited(const std::vector<std::string>& args, int64_t files_written) {
    RunOptions options;
    options.address_space_limit = int64_t{200} << 20;
    const RunResult result = run(args, options);
    EXPECT_LE(result.peak_memory, MOST_MEMORY) << args[0];
    EXPECT_GE(result.bytes_written, files_written) << args[0];
    EXPECT_LE(result.bytes_written, files_written + FEW_MIB) << args[0];
    return result;
  }

  Checksum sum_of(const std::string& name) const {
    const std::string bytes = read_file(path(name));
    return checksum_of_block(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
};

TEST_F(MemoryLargeTest, SplitCheckRepairJoinInConstantMemory) {
  if (built_with_asan()) GTEST_SKIP() << "address-space limits don't mix with AddressSanitizer";
  write_file(path("in.bin"), random_bytes(static_cast<size_t>(INPUT_SIZE), 23));
  const Checksum input_sum = sum_of("in.bin");

  const RunResult split = run_limited({"split", "in.bin", "-s", "256MiB", "-o", "P", "-c"},
                                      INPUT_SIZE + PART);
  EXPECT_EQ(split.out, "Filesize: 268435456 bytes\n\nDone! Writing Shadowfile.\nOutput: 5 files\n");
  ASSERT_EQ(split.status, 0) << split.err.substr(0, 500);
  EXPECT_EQ(file_size(path("P.003")), 12345);
  EXPECT_EQ(file_size(path("P.SHA")), PART);

  const std::string whole = "P: 4 parts, the shadow file and their checksums agree - the set is whole.\n";
  const RunResult check = run_limited({"check", "P"}, 0);
  EXPECT_EQ(check.out, whole);
  EXPECT_EQ(check.status, 0);

  // The fold without a checksum file.
  fs::rename(path("P.SUM"), path("sums"));
  const RunResult folded = run_limited({"check", "P"}, 0);
  EXPECT_EQ(folded.out,
            "P: 4 parts and the shadow file agree; without a checksum file, the parts' order and parts "
            "of zero bytes can't be checked.\n");
  EXPECT_EQ(folded.status, 0);
  fs::rename(path("sums"), path("P.SUM"));

  for (const std::string lost : {"P.001", "P.003"}) {
    SCOPED_TRACE(lost);
    const int64_t size = file_size(path(lost));
    fs::remove(path(lost));
    std::vector<std::string> args = {"repair"};
    for (const std::string name : {"P.000", "P.001", "P.002", "P.003", "P.SHA"}) {
      if (name != lost) args.push_back(name);
    }
    args.insert(args.end(), {"as", lost});
    const RunResult repair = run_limited(args, size);
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_EQ(file_size(path(lost)), size);
  }
  EXPECT_EQ(run_limited({"check", "P"}, 0).out, whole);

  const RunResult join = run_limited({"join", "P", "as", "out.bin"}, INPUT_SIZE);
  EXPECT_EQ(join.status, 0);
  EXPECT_EQ(sum_of("out.bin"), input_sum);
}

}  // namespace
