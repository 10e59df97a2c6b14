// Reading regions of several files side by side: block k of every region
// in turn, then block k + 1, so that the exclusive-or of one block of each
// stays in the processor's cache, however long the regions. Each region is
// still read front to back, and the system is told ahead of each window (a
// run of blocks) of every region, so that a disk reads a window of each
// file in one go rather than seeking between files block by block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

struct WindowRegion {
  const char* name = nullptr;  // the file's name
  // The file, open and read with read_at only; or null, where more files
  // take part than the process may hold open: the pass then opens it for
  // each block by its name.
  FILE* file = nullptr;
  int64_t offset = 0;  // where the region starts in the file
  int64_t length = 0;  // its bytes; regions may differ in length
};

struct WindowSizes {
  int64_t block;           // bytes of a region per step
  int64_t read_ahead;      // bytes announced ahead, all regions together
  int64_t largest_window;  // ... and at most this many of one region
};

// The sizes the program uses (tuning.h).
WindowSizes window_sizes();

// Blocks read ahead of the one being handed over: enough for the reader
// to keep ahead of the callbacks, few enough to stay in the cache.
constexpr int WINDOW_SLOTS = 4;
int64_t window_buffer_bytes(const WindowSizes& sizes);

// The pass over the regions up to length bytes of each: at every position
// p = 0, block, 2 block, ...: for each region longer than p, its next
// bytes (up to a block) go to on_block(region index, p, bytes, count);
// then on_row(p, count) with the count of the longest region's block.
// A region that can't be read (a read error, a file shorter than its
// region, or one that can't be opened again) goes to on_failure(region
// index): true goes on without it, false ends the pass. Returns the index
// of the region that ended the pass, or -1. The callbacks run on the
// calling thread, in that order, while a thread of the pass reads the
// blocks ahead into the buffer: the caller's, of window_buffer_bytes bytes
// (the callbacks' blocks point into it).
using WindowBlock = std::function<void(size_t region, int64_t position, const unsigned char* data,
                                       int64_t count)>;
using WindowRow = std::function<void(int64_t position, int64_t count)>;
using WindowFailure = std::function<bool(size_t region)>;
int64_t window_pass(const std::vector<WindowRegion>& regions, int64_t length,
                    const WindowSizes& sizes, unsigned char* buffer, const WindowBlock& on_block,
                    const WindowRow& on_row, const WindowFailure& on_failure);
