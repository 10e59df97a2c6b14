// Does hashing keep up with reading? Reads one file (best from the page
// cache: it is read once untimed first) in 1 MiB blocks, three ways: only
// reading, reading and hashing each block in turn, and reading while the
// hasher's worker thread hashes the block before; and, for scale, hashing
// as many bytes from memory without reading. Prints the best of a few
// rounds of each.
//
//   cmake --build build --target hash_bench
//   head -c 1G /dev/urandom > /tmp/hash-bench.bin
//   build/hash_bench /tmp/hash-bench.bin [rounds] [block size in KiB]
//   rm /tmp/hash-bench.bin
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checksum.h"

namespace {

// The block size, 1 MiB unless a third argument gives it in KiB.
size_t BLOCK = size_t{1} << 20;

enum class Mode { READ, INLINE, THREAD, HASH };

struct Round {
  double seconds = 0;
  int64_t bytes = 0;
  std::string checksum;
};

// The hash alone: as many bytes as the file holds, from one block in memory.
Round hash_round(int64_t bytes) {
  std::vector<unsigned char> block(BLOCK, 0x5A);
  ChecksumState state;
  Round round;
  const auto start = std::chrono::steady_clock::now();
  checksum_begin(state);
  for (round.bytes = 0; round.bytes < bytes; round.bytes += static_cast<int64_t>(BLOCK)) {
    checksum_add(state, block.data(), static_cast<int64_t>(BLOCK));
  }
  round.checksum = checksum_text(checksum_finish(state));
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return round;
}

Round run_round(const char* name, Mode mode) {
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "Can't open %s\n", name);
    std::exit(1);
  }
  // Unbuffered: each 1 MiB fread is one read into our block, as the
  // commands' large blocks are.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::vector<unsigned char> buffers[2] = {std::vector<unsigned char>(BLOCK),
                                           std::vector<unsigned char>(BLOCK)};
  ChecksumState state;
  ThreadedHasher hasher;
  Round round;
  const auto start = std::chrono::steady_clock::now();
  if (mode == Mode::INLINE) checksum_begin(state);
  if (mode == Mode::THREAD) hasher_begin(hasher);
  for (int turn = 0;; turn ^= 1) {
    unsigned char* block = buffers[turn].data();
    const size_t got = std::fread(block, 1, BLOCK, file);
    if (got == 0) break;
    round.bytes += static_cast<int64_t>(got);
    if (mode == Mode::INLINE) checksum_add(state, block, static_cast<int64_t>(got));
    if (mode == Mode::THREAD) hasher_add(hasher, block, static_cast<int64_t>(got));
  }
  if (mode == Mode::INLINE) round.checksum = checksum_text(checksum_finish(state));
  if (mode == Mode::THREAD) round.checksum = checksum_text(hasher_finish(hasher));
  const auto end = std::chrono::steady_clock::now();
  if (std::ferror(file)) {
    std::fprintf(stderr, "Reading %s failed\n", name);
    std::exit(1);
  }
  std::fclose(file);
  round.seconds = std::chrono::duration<double>(end - start).count();
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS] [BLOCK_KIB]\n", argv[0]);
    return 1;
  }
  const char* name = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc > 3) BLOCK = static_cast<size_t>(std::atoi(argv[3])) << 10;
  if (rounds < 1 || BLOCK == 0) {
    std::fprintf(stderr, "rounds and block size must be at least 1\n");
    return 1;
  }
  const int64_t bytes = run_round(name, Mode::READ).bytes;  // into the page cache

  struct Row {
    const char* what;
    Mode mode;
    Round best;
  };
  Row rows[] = {{"read only", Mode::READ, {}},
                {"read, hash inline", Mode::INLINE, {}},
                {"read, hash on the worker thread", Mode::THREAD, {}},
                {"hash only, from memory", Mode::HASH, {}}};
  // The modes in turn, round after round, so that a slow spell of the
  // machine doesn't fall on one mode alone.
  for (int r = 0; r < rounds; ++r) {
    for (Row& row : rows) {
      const Round round = row.mode == Mode::HASH ? hash_round(bytes) : run_round(name, row.mode);
      if (r == 0 || round.seconds < row.best.seconds) row.best = round;
    }
  }
  const double mib = static_cast<double>(rows[0].best.bytes) / (1 << 20);
  std::printf("%.0f MiB in blocks of %zu KiB, best of %d rounds (the last checksum is of other bytes):\n",
              mib, BLOCK >> 10, rounds);
  for (const Row& row : rows) {
    std::printf("  %-34s %7.3f s  %6.0f MiB/s  %s\n", row.what, row.best.seconds,
                mib / row.best.seconds, row.best.checksum.c_str());
  }
  if (rows[1].best.checksum != rows[2].best.checksum) {
    std::printf("the two checksums differ\n");
    return 1;
  }
  return 0;
}
