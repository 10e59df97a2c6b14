// XXH3's inner loop for AVX2 (this file is compiled with -mavx2).
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "checksum_kernel.h"

void checksum_update_avx2(void* state, const void* data, size_t count) {
  // Fails only for a null pointer with bytes behind it.
  (void)XXH3_128bits_update(static_cast<XXH3_state_t*>(state), data, count);
}
