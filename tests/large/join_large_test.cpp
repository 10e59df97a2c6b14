// Joining part files whose sizes and offsets pass 2 GiB and 4 GiB.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr int64_t GIB = int64_t{1} << 30;

struct Marker {
  int64_t offset;  // within its part
  std::string text;
};

// A sparse file of the given size with the markers written into it.
void make_sparse(const std::string& name, int64_t size, const std::vector<Marker>& markers) {
  // Makes an empty file, then extends it to the full size with zero bytes, before the markers are
  // written in place.
  write_file(name, "");
  std::filesystem::resize_file(utf8_path(name), static_cast<uintmax_t>(size));
  std::fstream file(utf8_path(name), std::ios::binary | std::ios::in | std::ios::out);
  for (const Marker& m : markers) {
    file.seekp(m.offset);
    file.write(m.text.data(), static_cast<std::streamsize>(m.text.size()));
  }
  file.close();
  ASSERT_FALSE(file.fail());
}

std::string read_at(std::ifstream& file, int64_t offset, size_t count) {
  std::string bytes(count, '\0');
  // clear() drops the end-of-file or failure flags left by an earlier read, so seekg can work; a
  // read past the end returns fewer bytes.
  file.clear();
  file.seekg(offset);
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

class JoinLarge : public ScratchTest {};

TEST_F(JoinLarge, PartsPastTwoAndFourGibAreRejoined) {
  // The first two parts each pass 2^31 bytes, and together they end at 4 GiB + 8, so the third
  // part's bytes lie past 2^32 in the joined file.
  const std::vector<int64_t> sizes = {2 * GIB + 7, 2 * GIB + 1, GIB + 12345};
  std::vector<std::vector<Marker>> markers;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string tag = "part" + std::to_string(i);
    const std::string end = tag + "-end";
    // Markers sit at the first bytes, just past the middle, and at the last bytes, so a part cut
    // short or shifted changes at least one of them.
    markers.push_back({{0, tag + "-start"},
                       {sizes[i] / 2 + 3, tag + "-middle"},
                       {sizes[i] - static_cast<int64_t>(end.size()), end}});  // its last bytes
    // The name is built with two zeros, which holds only while there are fewer than ten parts.
    make_sparse(path("P.00" + std::to_string(i)), sizes[i], markers[i]);
  }

  const RunResult result = run({"join", "P", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Reading P.000\nReading P.001\nReading P.002\nDone writing out\n");

  ASSERT_EQ(file_size(path("out")), sizes[0] + sizes[1] + sizes[2]);
  std::ifstream joined(utf8_path(path("out")), std::ios::binary);
  ASSERT_TRUE(joined.is_open());
  int64_t start = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    for (const Marker& m : markers[i]) {
      SCOPED_TRACE(m.text);
      EXPECT_EQ(read_at(joined, start + m.offset, m.text.size()), m.text);
    }
    // The hole between the markers came through as zero bytes.
    EXPECT_EQ(read_at(joined, start + sizes[i] / 4, 4096), std::string(4096, '\0'));
    // start turns offsets within a part into offsets in the joined file; for the third part it is
    // 4 GiB + 8.
    start += sizes[i];
  }
}

}  // namespace
