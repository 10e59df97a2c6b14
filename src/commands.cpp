// What the commands share: the exclusive-or fold and large stdio buffers.
#include "commands.h"

#include <cstdio>
#include <cstdlib>

#include "kernels.h"

unsigned char* allocate_or_fail(int64_t bytes) {
  void* buffer = std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1));
  if (buffer == nullptr) {
    std::printf("Error: Failed to allocate %llu bytes for buffer.\n",
                static_cast<unsigned long long>(bytes));
    std::exit(1);
  }
  return static_cast<unsigned char*>(buffer);
}

// The widest kernels the processor has (kernels.h).
void xor_into(unsigned char* target, const unsigned char* source, int64_t count) {
  kernels().xor_into(target, source, count);
}

bool all_zero(const unsigned char* bytes, int64_t count) { return kernels().all_zero(bytes, count); }

// stdio ignores the size asked for when it allocates a buffer itself, so the
// buffer is ours. Static: it outlives the exit that flushes open streams.
constexpr size_t LARGE_BUFFER_SIZE = size_t{1} << 20;
static char input_buffer[LARGE_BUFFER_SIZE];

void set_large_buffer(FILE* file) {
  // On refusal the stream keeps stdio's own buffer: slower, still correct.
  (void)setvbuf(file, input_buffer, _IOFBF, LARGE_BUFFER_SIZE);
}

void set_unbuffered(FILE* file) { (void)setvbuf(file, nullptr, _IONBF, 0); }
