// The loops of the kernels, compiled into each kernels_*.cpp with that
// file's vector unit: each copy stays in its own file (internal linkage),
// so the copies built for wider units never run where they can't.
#pragma once

#include <cstddef>
#include <cstdint>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

void update_loop(void* state, const void* data, size_t count) {
  // Fails only for a null pointer with bytes behind it.
  (void)XXH3_128bits_update(static_cast<XXH3_state_t*>(state), data, count);
}

// A fixed-length inner loop the compiler turns into the widest vector
// operations it was told of, even at -O2.
constexpr int64_t STRIDE = 64;

void xor_loop(unsigned char* __restrict__ target, const unsigned char* __restrict__ source,
              int64_t count) {
  int64_t i = 0;
  for (; count - i >= STRIDE; i += STRIDE) {
    for (int64_t k = 0; k < STRIDE; ++k) target[i + k] ^= source[i + k];
  }
  for (; i < count; ++i) target[i] ^= source[i];
}

// The bytes of a stride are or-ed together without a branch.
bool zero_loop(const unsigned char* bytes, int64_t count) {
  int64_t i = 0;
  for (; count - i >= STRIDE; i += STRIDE) {
    unsigned char any = 0;
    for (int64_t k = 0; k < STRIDE; ++k) any = static_cast<unsigned char>(any | bytes[i + k]);
    if (any != 0) return false;
  }
  for (; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace
