// The inner loops that touch every byte: XXH3's hashing and the
// exclusive-or fold (and the test of a fold for zero bytes). Each is built
// once for each vector unit this build knows; the commands run the widest
// set the processor has, and every set gives the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Adds count bytes to an XXH3 state (a ChecksumState's storage).
using ChecksumUpdate = void (*)(void* state, const void* data, size_t count);
// target[i] ^= source[i] for i below count.
using XorInto = void (*)(unsigned char* target, const unsigned char* source, int64_t count);
// True when the count bytes are all zero.
using AllZero = bool (*)(const unsigned char* bytes, int64_t count);

struct Kernels {
  const char* name;
  ChecksumUpdate update;
  XorInto xor_into;
  AllZero all_zero;
};

// The sets the processor can run, the widest first; the last one, the
// plain build, runs on every processor the program runs on.
std::vector<Kernels> kernel_sets();
// The widest of them, chosen once.
const Kernels& kernels();

// The sets themselves (kernels_plain.cpp everywhere; the others only in
// builds for processors that may have them).
extern const Kernels PLAIN_KERNELS;
extern const Kernels AVX2_KERNELS;
extern const Kernels AVX512_KERNELS;
