// The program's sizes, measured: a block of 256 KiB of each file and the
// fold of it stay in a core's cache; 64 MiB read ahead in all, at most
// 16 MiB of one file, lets a hard disk read long runs of each file.
#include "tuning.h"

const Tuning& tuning() {
  static const Tuning sizes = {int64_t{32} << 20, int64_t{256} << 10, int64_t{64} << 20,
                               int64_t{16} << 20};
  return sizes;
}
