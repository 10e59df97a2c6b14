// Reading regions of several files side by side.
#include "window.h"

#include <algorithm>

#include "platform.h"
#include "tuning.h"

WindowSizes window_sizes() {
  const Tuning& sizes = tuning();
  return {sizes.block, sizes.read_ahead, sizes.largest_window};
}

namespace {

// What one region gets read ahead: its share of the whole, within a block
// and the largest window, in whole blocks.
int64_t window_of_region(const WindowSizes& sizes, size_t regions) {
  int64_t window = sizes.read_ahead / static_cast<int64_t>(std::max<size_t>(regions, 1));
  window = std::min(window, sizes.largest_window);
  return std::max(window / sizes.block, int64_t{1}) * sizes.block;
}

}  // namespace

int64_t window_pass(const std::vector<WindowRegion>& regions, int64_t length,
                    const WindowSizes& sizes, unsigned char* buffer, const WindowBlock& on_block,
                    const WindowRow& on_row, const WindowFailure& on_failure) {
  const int64_t window = window_of_region(sizes, regions.size());
  std::vector<bool> failed(regions.size(), false);
  int64_t longest = 0;
  for (const WindowRegion& region : regions) longest = std::max(longest, std::min(region.length, length));
  for (int64_t position = 0; position < longest; position += sizes.block) {
    // At the start of each window the next one is announced, so that it
    // comes from the disk while this one is folded.
    if (position % window == 0) {
      const int64_t from = position == 0 ? 0 : position + window;
      for (const WindowRegion& region : regions) {
        const int64_t left = std::min(region.length, length) - from;
        const int64_t ahead = position == 0 ? 2 * window : window;
        if (left > 0 && region.file != nullptr) {
          hint_will_read(region.file, region.offset + from, std::min(left, ahead));
        }
      }
    }
    for (size_t index = 0; index < regions.size(); ++index) {
      const WindowRegion& region = regions[index];
      const int64_t want = std::min(std::min(region.length, length) - position, sizes.block);
      if (want <= 0 || failed[index]) continue;
      FILE* file = region.file;
      if (file == nullptr && open_regular_input(region.name, &file) != InputOpen::OPENED) {
        failed[index] = true;
        if (!on_failure(index)) return static_cast<int64_t>(index);
        continue;
      }
      int64_t got = 0;
      const bool read = read_at(file, region.offset + position, buffer, want, &got) && got == want;
      if (region.file == nullptr) std::fclose(file);  // read only: nothing to lose
      if (!read) {
        failed[index] = true;
        if (!on_failure(index)) return static_cast<int64_t>(index);
        continue;
      }
      on_block(index, position, buffer, got);
    }
    on_row(position, std::min(longest - position, sizes.block));
  }
  return -1;
}
