// Reading regions of several files side by side.
#include "window.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform.h"
#include "tuning.h"

WindowSizes window_sizes() {
  const Tuning& sizes = tuning();
  return {sizes.block, sizes.read_ahead, sizes.largest_window};
}

int64_t window_buffer_bytes(const WindowSizes& sizes) { return WINDOW_SLOTS * sizes.block; }

namespace {

// What one region gets read ahead: its share of the whole, within a block
// and the largest window, in whole blocks.
int64_t window_of_region(const WindowSizes& sizes, size_t regions) {
  int64_t window = sizes.read_ahead / static_cast<int64_t>(std::max<size_t>(regions, 1));
  window = std::min(window, sizes.largest_window);
  return std::max(window / sizes.block, int64_t{1}) * sizes.block;
}

// One step of the pass, as the reader hands it over: a block of a region,
// a region that failed, or the end of a row.
struct Step {
  enum Kind { BLOCK, FAILED, ROW, END } kind = END;
  size_t region = 0;
  int64_t position = 0;
  int64_t count = 0;
  const unsigned char* data = nullptr;
};

// The steps between the reader and the folding side, at most WINDOW_SLOTS
// blocks of them in flight: the reader fills slot after slot while the
// caller folds the ones before.
struct StepQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Step> steps;  // a ring
  size_t head = 0;          // next to take
  size_t size = 0;
  int blocks_held = 0;      // blocks handed over whose slot isn't free yet
  bool stop = false;        // the caller ended the pass
};

// The pass's reads, in its order: block k of every region, then the end of
// row k. A block is read into the slot after the one before, once
// free_slot() says it may be; each step goes to emit(), and either
// returning false ends the reading.
template <typename FreeSlot, typename Emit>
void read_steps(const std::vector<WindowRegion>& regions, int64_t length, const WindowSizes& sizes,
                unsigned char* buffer, int64_t longest, int slots, FreeSlot free_slot, Emit emit) {
  const int64_t window = window_of_region(sizes, regions.size());
  std::vector<bool> failed(regions.size(), false);
  int slot = 0;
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
      if (!free_slot()) return;
      unsigned char* data = buffer + slot * sizes.block;
      FILE* file = region.file;
      bool read = file != nullptr || open_regular_input(region.name, &file) == InputOpen::OPENED;
      int64_t got = 0;
      if (read) {
        read = read_at(file, region.offset + position, data, want, &got) && got == want;
        if (region.file == nullptr) std::fclose(file);  // read only: nothing to lose
      }
      if (!read) {
        failed[index] = true;
        if (!emit(Step{Step::FAILED, index, position, 0, nullptr})) return;
        continue;
      }
      if (!emit(Step{Step::BLOCK, index, position, got, data})) return;
      slot = (slot + 1) % slots;
    }
    if (!emit(Step{Step::ROW, 0, position, std::min(longest - position, sizes.block), nullptr})) return;
  }
  emit(Step{Step::END, 0, 0, 0, nullptr});
}

}  // namespace

int64_t window_pass(const std::vector<WindowRegion>& regions, int64_t length,
                    const WindowSizes& sizes, unsigned char* buffer, const WindowBlock& on_block,
                    const WindowRow& on_row, const WindowFailure& on_failure) {
  int64_t longest = 0;
  for (const WindowRegion& region : regions) longest = std::max(longest, std::min(region.length, length));

  // A step handed to the caller; false once the pass ends.
  int64_t ended = -1;
  auto handle = [&](const Step& step) {
    switch (step.kind) {
      case Step::BLOCK:
        on_block(step.region, step.position, step.data, step.count);
        return true;
      case Step::ROW:
        on_row(step.position, step.count);
        return true;
      case Step::FAILED:
        if (on_failure(step.region)) return true;
        ended = static_cast<int64_t>(step.region);
        return false;
      case Step::END:
        break;
    }
    return false;
  };

  // Reading and folding overlap: a thread of its own reads the blocks in
  // the pass's order into the slots of the buffer, so the copy from the
  // system's cache and the caller's work on the blocks before run at once.
  StepQueue queue;
  queue.steps.resize(4 * WINDOW_SLOTS);
  auto free_slot = [&] {
    std::unique_lock<std::mutex> hold(queue.lock);
    queue.changed.wait(hold, [&] { return queue.stop || queue.blocks_held < WINDOW_SLOTS; });
    return !queue.stop;
  };
  auto put = [&](const Step& step) {
    std::unique_lock<std::mutex> hold(queue.lock);
    queue.changed.wait(hold, [&] { return queue.stop || queue.size < queue.steps.size(); });
    if (queue.stop) return false;
    queue.steps[(queue.head + queue.size) % queue.steps.size()] = step;
    ++queue.size;
    if (step.kind == Step::BLOCK) ++queue.blocks_held;
    queue.changed.notify_all();
    return true;
  };
  std::thread reader;
  try {
    reader = std::thread([&] {
      read_steps(regions, length, sizes, buffer, longest, WINDOW_SLOTS, free_slot, put);
    });
  } catch (const std::system_error&) {
    // No thread to be had: each block is read and handed over in turn.
    read_steps(regions, length, sizes, buffer, longest, 1, [] { return true; }, handle);
    return ended;
  }

  for (;;) {
    Step step;
    {
      std::unique_lock<std::mutex> hold(queue.lock);
      queue.changed.wait(hold, [&] { return queue.size > 0; });
      step = queue.steps[queue.head];
    }
    const bool go_on = handle(step);
    std::lock_guard<std::mutex> hold(queue.lock);
    queue.head = (queue.head + 1) % queue.steps.size();
    --queue.size;
    if (step.kind == Step::BLOCK) --queue.blocks_held;
    if (!go_on) {
      queue.stop = true;
      queue.changed.notify_all();
      break;
    }
    queue.changed.notify_all();
  }
  reader.join();
  return ended;
}
