// Regions of several files read side by side: every byte of every region
// arrives once and in order, rows end where the longest region's blocks
// end, and a file shorter than its region stops the pass.
#include "window.h"

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "platform.h"

namespace {

class Window : public ScratchTest {};

TEST_F(Window, EveryRegionArrivesWholeAndInOrder) {
  const std::string data = random_bytes(50000, 5);
  write_file(path("a"), data);
  write_file(path("b"), data.substr(0, 7000));
  FILE* a = platform_open(path("a").c_str(), "rb");
  ASSERT_NE(a, nullptr);

  struct Case {
    const char* label;
    WindowSizes sizes;
    int64_t length;
  };
  const Case cases[] = {
      {"blocks that don't divide the regions", {1000, 6000, 3000}, 50000},
      {"one block larger than every region", {65536, 65536, 65536}, 50000},
      {"a read-ahead smaller than a block", {4096, 100, 100}, 50000},
      {"a length that cuts the regions short", {1000, 6000, 3000}, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Regions at other offsets of one file, as a split reads its input,
    // and a region of another, shorter file.
    // The last region is opened by name for each block, as where more
    // files take part than may be open at once.
    const std::string b_name = path("b");
    const std::vector<WindowRegion> regions = {{nullptr, a, 0, 20000},
                                               {nullptr, a, 20000, 20000},
                                               {nullptr, a, 40000, 10000},
                                               {b_name.c_str(), nullptr, 0, 7000}};
    std::vector<std::string> got(regions.size());
    std::vector<int64_t> rows;
    int64_t expected_position = 0;
    std::vector<unsigned char> buffer(static_cast<size_t>(window_buffer_bytes(c.sizes)));
    const int64_t failed = window_pass(
        regions, c.length, c.sizes, buffer.data(),
        [&](size_t region, int64_t position, const unsigned char* bytes, int64_t count) {
          EXPECT_EQ(position, static_cast<int64_t>(got[region].size()));
          EXPECT_EQ(position, expected_position);
          got[region].append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        },
        [&](int64_t position, int64_t count) {
          EXPECT_EQ(position, expected_position);
          rows.push_back(count);
          expected_position += count;
        },
        [](size_t) { return false; });
    EXPECT_EQ(failed, -1);
    for (size_t i = 0; i < regions.size(); ++i) {
      const int64_t length = std::min(regions[i].length, c.length);
      const std::string& source = i < 3 ? data : data.substr(0, 7000);
      EXPECT_EQ(got[i], source.substr(static_cast<size_t>(regions[i].offset),
                                      static_cast<size_t>(length)))
          << "region " << i;
    }
    EXPECT_EQ(expected_position, std::min<int64_t>(20000, c.length));
    for (size_t k = 0; k + 1 < rows.size(); ++k) EXPECT_EQ(rows[k], c.sizes.block);
  }
  std::fclose(a);
}

// A file shorter than its region ends the pass, or where the caller goes on
// without it, leaves the other regions to be read whole.
TEST_F(Window, AFileShorterThanItsRegionStopsThePassOrDropsOut) {
  write_file(path("a"), random_bytes(9000, 6));
  write_file(path("b"), random_bytes(4000, 7));
  FILE* a = platform_open(path("a").c_str(), "rb");
  FILE* b = platform_open(path("b").c_str(), "rb");
  std::vector<unsigned char> buffer(static_cast<size_t>(window_buffer_bytes({1000, 4000, 2000})));
  for (const bool go_on : {false, true}) {
    SCOPED_TRACE(go_on ? "going on without it" : "stopping");
    int64_t rows = 0;
    int64_t bytes_of_a = 0;
    std::vector<size_t> failures;
    const int64_t ended = window_pass(
        {{nullptr, a, 0, 9000}, {nullptr, b, 0, 9000}}, 9000, {1000, 4000, 2000}, buffer.data(),
        [&](size_t region, int64_t, const unsigned char*, int64_t count) {
          if (region == 0) bytes_of_a += count;
        },
        [&](int64_t, int64_t) { ++rows; },
        [&](size_t region) {
          failures.push_back(region);
          return go_on;
        });
    EXPECT_EQ(failures, std::vector<size_t>{1});
    EXPECT_EQ(ended, go_on ? -1 : 1);
    EXPECT_EQ(rows, go_on ? 9 : 4);  // without b, or up to the row b couldn't fill
    EXPECT_EQ(bytes_of_a, go_on ? 9000 : 5000);
  }
  std::fclose(a);
  std::fclose(b);
}

}  // namespace
