// XXH3's inner loop for the build's own baseline (SSE2 on x86-64).
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "checksum_kernel.h"

void checksum_update_plain(void* state, const void* data, size_t count) {
  // Fails only for a null pointer with bytes behind it.
  (void)XXH3_128bits_update(static_cast<XXH3_state_t*>(state), data, count);
}
