// The sizes that decide how the commands use memory. The program's are
// fixed (tuning_fixed.cpp); the test build of the program may take smaller
// ones from its environment, so that the ways meant for parts of hundreds
// of MiB run on parts of a few KiB.
#pragma once

#include <cstdint>

struct Tuning {
  // Parts (and repair's results) up to this size are folded in memory;
  // larger ones are read side by side, a window of each file at a time.
  int64_t in_memory_limit;
  // The sizes of a side-by-side pass (see window.h).
  int64_t block;
  int64_t read_ahead;
  int64_t largest_window;
};

// The program's sizes, measured: a block of 256 KiB of each file and the
// fold of it stay in a core's cache; 64 MiB read ahead in all, at most
// 16 MiB of one file, lets a hard disk read long runs of each file.
constexpr Tuning PROGRAM_TUNING = {int64_t{32} << 20, int64_t{256} << 10, int64_t{64} << 20,
                                   int64_t{16} << 20};

const Tuning& tuning();
