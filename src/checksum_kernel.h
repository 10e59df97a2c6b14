// XXH3's inner loop, built once for each vector unit this build knows:
// checksum.cpp hashes with the widest one the processor has, and every
// one of them gives the same values.
#pragma once

#include <cstddef>
#include <vector>

// Adds count bytes to an XXH3 state (a ChecksumState's storage).
using ChecksumUpdate = void (*)(void* state, const void* data, size_t count);

struct ChecksumKernel {
  const char* name;
  ChecksumUpdate update;
};

// The kernels the processor can run, the widest first; the last one, the
// plain build, runs on every processor the program runs on.
std::vector<ChecksumKernel> checksum_kernels();

// The kernels themselves (checksum_plain.cpp everywhere; the others only
// in builds for processors that may have them).
void checksum_update_plain(void* state, const void* data, size_t count);
void checksum_update_avx2(void* state, const void* data, size_t count);
void checksum_update_avx512(void* state, const void* data, size_t count);
