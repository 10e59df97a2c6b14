// What the commands share: the exclusive-or fold and large stdio buffers.
#include "commands.h"

#include <cstdio>
#include <cstdlib>

unsigned char* allocate_or_fail(int64_t bytes) {
  void* buffer = std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1));
  if (buffer == nullptr) {
    std::printf("Error: Failed to allocate %llu bytes for buffer.\n",
                static_cast<unsigned long long>(bytes));
    std::exit(1);
  }
  return static_cast<unsigned char*>(buffer);
}

// The fixed-length inner loop lets the compiler use wide vector operations
// even at -O2, where it leaves loops of unknown length alone.
void xor_into(unsigned char* __restrict__ target, const unsigned char* __restrict__ source,
              int64_t count) {
  constexpr int64_t STRIDE = 64;
  int64_t i = 0;
  for (; count - i >= STRIDE; i += STRIDE) {
    for (int64_t k = 0; k < STRIDE; ++k) target[i + k] ^= source[i + k];
  }
  for (; i < count; ++i) target[i] ^= source[i];
}

// The same shape as xor_into: the bytes of a stride are or-ed together
// without a branch, which the compiler turns into wide vector operations.
bool all_zero(const unsigned char* bytes, int64_t count) {
  constexpr int64_t STRIDE = 64;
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

// stdio ignores the size asked for when it allocates a buffer itself, so the
// buffers are ours. Static: they outlive the exit that flushes open streams.
constexpr size_t LARGE_BUFFER_SIZE = size_t{1} << 20;
static char input_buffer[LARGE_BUFFER_SIZE];
static char output_buffer[LARGE_BUFFER_SIZE];

void set_large_buffer(FILE* file, BufferRole role) {
  char* buffer = role == BufferRole::INPUT ? input_buffer : output_buffer;
  // On refusal the stream keeps stdio's own buffer: slower, still correct.
  (void)setvbuf(file, buffer, _IOFBF, LARGE_BUFFER_SIZE);
}
