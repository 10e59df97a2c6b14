// The join command where POSIX file system features come in: hard and
// symbolic links, a file-size limit, a full device.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "join_fixture.h"

namespace {

size_t count_lines(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = split_lines(text);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(Join, JoinedFileThatIsAPartIsRefused) {
  const std::vector<std::string> contents = {random_bytes(30000, 8), "middle", "last"};
  make_parts("P", contents);
  write_file(path("P.SHA"), "shadow");
  ASSERT_EQ(link(path("P.001").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(symlink("P.002", path("soft").c_str()), 0);
  write_file(path("target"), "target");
  ASSERT_EQ(symlink("P.000", path("P.003").c_str()), 0);  // a part that links to a part

  const std::vector<std::string> names = {"P.001", "./P.000", "hard", "soft", "P.003"};
  const std::vector<std::string> before = listing();
  for (const std::string& joined : names) {
    SCOPED_TRACE(joined);
    const RunResult result = run({"join", "P", "as", joined});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: <" + joined + "> is one of the part files - nothing written.\n");
    for (size_t i = 0; i < contents.size(); ++i) {
      EXPECT_EQ(read_file(path(part_file("P", static_cast<int>(i)))), contents[i]);
    }
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(Join, PartThatLinksToTheJoinedFileIsRefused) {
  make_parts("P", {"part"});
  write_file(path("target"), "target");
  ASSERT_EQ(symlink("target", path("P.001").c_str()), 0);

  const RunResult result = run({"join", "P", "as", "target"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: <target> is one of the part files - nothing written.\n");
  EXPECT_EQ(read_file(path("target")), "target");
}

// A link to a joined file that doesn't exist yet can't be caught up front;
// once the joined file exists, that part would grow as fast as it is read.
TEST_F(Join, PartThatBecomesTheJoinedFileStopsJoining) {
  make_parts("P", {"part"});
  ASSERT_EQ(symlink("out", path("P.001").c_str()), 0);

  const RunResult result = run({"join", "P", "as", "out"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Reading P.000\nReading P.001\nError: Reading from <P.001> failed.\n"
                        "Not written: <out> is as it was.\n");
  EXPECT_FALSE(file_exists(path("out")));
  EXPECT_EQ(count_temporaries(dir_), 0);
}

TEST_F(Join, WriteFailureOverFileSizeLimit) {
  struct Case {
    size_t part_size;
    int64_t limit;
    bool existing;  // a joined file of that name is there already
  };
  // Small totals fail only when the joined file is closed, large ones while
  // copying.
  const Case cases[] = {{30000, 50000, false}, {1 << 20, 3 << 20, false}, {30000, 50000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + (c.existing ? " over an existing file" : ""));
    std::error_code ignored;
    std::filesystem::remove(path("out"), ignored);
    if (c.existing) write_file(path("out"), "earlier join");
    std::string all;
    for (int i = 0; i < 5; ++i) {
      const std::string data = random_bytes(c.part_size, 10 + static_cast<uint64_t>(i));
      write_file(path(part_file("P", i)), data);
      all += data;
    }
    RunOptions options;
    options.file_size_limit = c.limit;
    const RunResult result = run({"join", "P", "as", "out"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(count_lines(result.err, "Error: Writing to <out> failed.\n"), 1u);
    EXPECT_EQ(split_lines(result.err).back(), "Error: Writing to <out> failed.\n");
    EXPECT_EQ(result.err.find("Done writing"), std::string::npos);
    // The joined name holds what it held before; no temporary file stays.
    if (c.existing) {
      EXPECT_EQ(read_file(path("out")), "earlier join");
    } else {
      EXPECT_FALSE(file_exists(path("out")));
    }
    EXPECT_EQ(count_temporaries(dir_), 0);
  }
}

TEST_F(Join, WriteFailureOnFullDevice) {
  make_parts("P", {"abc", "def"});

  const RunResult result = run({"join", "P", "as", "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The first part's write fails at once.
  EXPECT_EQ(result.err, "Reading P.000\nError: Writing to </dev/full> failed.\n");
}

}  // namespace
