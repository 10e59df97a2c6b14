// The example, the manual pages and the texts asked for with --help through
// a shell pipe and onto a full device.
#include "harness.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

std::string expected_text(const std::string& name) {
  return read_file(std::string(FRAGMOOR_SOURCE_DIR) + "/tests/expected/" + name + ".txt");
}

class Manual : public ScratchTest {};

// Runs a shell command line and returns what it wrote to the pipe, with its
// exit status.
RunResult run_through_pipe(const std::string& command) {
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) result.out.append(block, got);
  const int wait_status = pclose(pipe);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return result;
}

TEST_F(Manual, ExampleArrivesWholeThroughPipe) {
  // Standard error joins the pipe too, so any stray byte there shows up.
  const RunResult result = run_through_pipe("'" FRAGMOOR_BIN "' example 2>&1");
  EXPECT_EQ(result.out, expected_text("example"));
  EXPECT_EQ(result.status, 1);
}

// A page that can't reach the standard output ends with status 1 as every
// page does, and says that it was lost.
TEST_F(Manual, UnwritableStandardOutputIsReported) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const RunResult result = run_through_pipe("'" FRAGMOOR_BIN "' 2>&1 >/dev/full");
  EXPECT_EQ(result.out, "Error: Writing to <standard output> failed.\n");
  EXPECT_EQ(result.status, 1);
}

// A text that was asked for reports success only when it arrived: onto a
// full device it ends with status 1 and says why, once.
TEST_F(Manual, AskedForTextThatCantBeWrittenEndsWithStatusOne) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* words : {"--help", "--version", "check --help", "example -h"}) {
    SCOPED_TRACE(words);
    const RunResult result = run_through_pipe("'" FRAGMOOR_BIN "' " + std::string(words) + " 2>&1 >/dev/full");
    EXPECT_EQ(result.out, "Error: Writing to <standard output> failed.\n");
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
