// The whole cycle past 4 GiB: split a 4.5 GiB input with a shadow file into
// parts of 2000000000 bytes, lose the short last part, rebuild it, join, and
// compare every byte. Needs about 12 GB of free disk and 2 GB of memory per
// run; it carries the label "large" and runs only when asked:
//   ctest --test-dir build -L large --output-on-failure
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t INPUT_SIZE = (int64_t{9} << 29);  // 4.5 GiB
constexpr int64_t PART_SIZE = 2000000000;
constexpr int64_t LAST_PART_SIZE = INPUT_SIZE - 2 * PART_SIZE;
constexpr size_t BLOCK = size_t{4} << 20;

// Reads up to count bytes at offset; the number read.
size_t read_at(std::ifstream& file, char* buffer, size_t count, int64_t offset) {
  file.clear();
  file.seekg(offset);
  file.read(buffer, static_cast<std::streamsize>(count));
  return static_cast<size_t>(file.gcount());
}

// The offset of the first difference between two stretches of files (or of
// the first non-zero byte, with no second file), -1 when there is none.
int64_t first_difference(const std::string& a, int64_t a_start, const std::string& b, int64_t b_start,
                         int64_t length) {
  std::ifstream fa(utf8_path(a), std::ios::binary);
  std::ifstream fb;
  if (!b.empty()) fb.open(utf8_path(b), std::ios::binary);
  std::vector<char> left(BLOCK);
  std::vector<char> right(BLOCK, '\0');
  int64_t result = !fa.is_open() || (!b.empty() && !fb.is_open()) ? 0 : -1;
  for (int64_t done = 0; result < 0 && done < length; done += static_cast<int64_t>(BLOCK)) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, static_cast<int64_t>(BLOCK)));
    if (read_at(fa, left.data(), want, a_start + done) != want ||
        (fb.is_open() && read_at(fb, right.data(), want, b_start + done) != want)) {
      result = done;
    } else if (std::memcmp(left.data(), right.data(), want) != 0) {
      size_t i = 0;
      while (left[i] == right[i]) ++i;
      result = done + static_cast<int64_t>(i);
    }
  }
  return result;
}

// Mostly holes, with 1 MiB of random bytes at the start, every 256 MiB, on
// both sides of 4 GiB and of each part boundary, and at the very end.
void make_input(const std::string& name) {
  write_file(name, "");
  fs::resize_file(utf8_path(name), static_cast<uintmax_t>(INPUT_SIZE));
  std::fstream file(utf8_path(name), std::ios::binary | std::ios::in | std::ios::out);
  std::vector<int64_t> offsets = {0, (int64_t{1} << 32) - (512 << 10), PART_SIZE - (512 << 10),
                                  2 * PART_SIZE - (512 << 10), INPUT_SIZE - (1 << 20)};
  for (int64_t at = 256 << 20; at + (1 << 20) < INPUT_SIZE; at += 256 << 20) offsets.push_back(at + 4097);
  uint64_t seed = 1;
  for (int64_t at : offsets) {
    const std::string bytes = random_bytes(1 << 20, seed++);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  file.close();
  ASSERT_FALSE(file.fail());
}

class CycleLargeTest : public ScratchTest {};

TEST_F(CycleLargeTest, SplitRepairJoinPast4GiB) {
  make_input(path("in.dat"));

  const RunResult split = run({"split", "in.dat", "-s", std::to_string(PART_SIZE), "-o", "big"});
  EXPECT_EQ(split.out, "Filesize: 2000000000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
  // Parts this large are written side by side: the last byte goes to a full part.
  EXPECT_TRUE(split.err.ends_with(": ( 4831838208 / 4831838208 )"));
  ASSERT_EQ(split.status, 0) << split.err.substr(0, 2000);
  EXPECT_EQ(file_size(path("big.000")), PART_SIZE);
  EXPECT_EQ(file_size(path("big.001")), PART_SIZE);
  EXPECT_EQ(file_size(path("big.002")), LAST_PART_SIZE);
  EXPECT_EQ(file_size(path("big.SHA")), PART_SIZE);
  EXPECT_FALSE(file_exists(path("big.003")));

  fs::remove(path("big.002"));
  const RunResult repair = run({"repair", "big.000", "big.001", "big.SHA", "as", "big.002"});
  EXPECT_EQ(repair.err, "Reading big.000\nReading big.001\nReading big.SHA\nWriting big.002\n");
  EXPECT_EQ(repair.out, "");
  ASSERT_EQ(repair.status, 0);
  // The rebuilt last part is the input's tail, then zeros up to a full part.
  ASSERT_EQ(file_size(path("big.002")), PART_SIZE);
  EXPECT_EQ(first_difference(path("big.002"), 0, path("in.dat"), 2 * PART_SIZE, LAST_PART_SIZE), -1);
  EXPECT_EQ(first_difference(path("big.002"), LAST_PART_SIZE, "", 0, PART_SIZE - LAST_PART_SIZE), -1);

  // Cut the padding off, as a user who knows the length would, and join.
  fs::resize_file(utf8_path(path("big.002")), LAST_PART_SIZE);
  fs::remove(path("big.SHA"));
  const RunResult join = run({"join", "big", "as", "joined.dat"});
  EXPECT_EQ(join.err, "Reading big.000\nReading big.001\nReading big.002\nDone writing joined.dat\n");
  ASSERT_EQ(join.status, 0);
  ASSERT_EQ(file_size(path("joined.dat")), INPUT_SIZE);
  EXPECT_EQ(first_difference(path("joined.dat"), 0, path("in.dat"), 0, INPUT_SIZE), -1);
}

}  // namespace
