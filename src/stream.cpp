// Buffered byte streams: the out-of-line steps (creation, block reads and
// writes, failures) and the span operations.
#include "stream.h"

#include <cstdlib>
#include <cstring>

// Memory is gone: nothing sensible is left to do but say so and stop.
void fail_buffer_allocation(uint64_t bytes) {
  std::fprintf(stderr, "Captain, sensors reveal a distortion in the\n");
  std::fprintf(stderr, "space/time continuum. We cannot find space\n");
  std::fprintf(stderr, "for our %llu bytes buffer at this time\n",
               static_cast<unsigned long long>(bytes));
  std::fprintf(stderr, "Starfleet is aborting our mission.\n");
  std::exit(1);
}

// A short block write: the file is closed so that what reached it stays.
[[noreturn]] static void fail_write(ByteStream* stream) {
  std::fprintf(stderr, "Write failed - aborting.\n");
  std::fclose(stream->file);
  std::exit(1);
}

ByteStream* stream_create(FILE* file, int32_t capacity) {
  auto* stream = static_cast<ByteStream*>(std::malloc(sizeof(ByteStream)));
  if (stream == nullptr) fail_buffer_allocation(static_cast<uint32_t>(capacity));
  stream->capacity = capacity;
  stream->position = 0;
  stream->fill = 0;
  stream->buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
  if (stream->buffer == nullptr) {
    std::free(stream);
    fail_buffer_allocation(static_cast<uint32_t>(capacity));
  }
  stream->file = file;
  return stream;
}

// Drops pending bytes on purpose: a writer flushes first.
void stream_free(ByteStream* stream) {
  std::free(stream->buffer);
  std::free(stream);
}

// Read errors and the end of the file both give an empty block, and neither
// is remembered: the next call reads again.
int stream_refill(ByteStream* stream) {
  const size_t got = std::fread(stream->buffer, 1, static_cast<size_t>(stream->capacity), stream->file);
  stream->fill = static_cast<int32_t>(got);
  stream->position = 0;
  return got == 0 ? -1 : stream->fill;
}

void stream_write_full(ByteStream* stream) {
  const size_t wrote = std::fwrite(stream->buffer, 1, static_cast<size_t>(stream->capacity), stream->file);
  stream->position = 0;
  if (wrote != static_cast<size_t>(stream->capacity)) fail_write(stream);
}

void stream_flush(ByteStream* stream) {
  const size_t wrote = std::fwrite(stream->buffer, 1, static_cast<size_t>(stream->position), stream->file);
  if (wrote != static_cast<size_t>(stream->position)) fail_write(stream);
  stream->position = 0;
}

int32_t stream_get_span(ByteStream* stream, const unsigned char** data, int32_t max) {
  *data = stream->buffer + stream->position;
  if (max <= 0) return 0;
  if (stream->position == stream->fill) {
    if (stream_refill(stream) < 0) return 0;
    *data = stream->buffer;
  }
  const int32_t pending = stream->fill - stream->position;
  const int32_t count = pending < max ? pending : max;
  stream->position += count;
  return count;
}

// Copies as much as fits; a full buffer goes out only when more bytes follow,
// exactly as with one byte at a time.
void stream_put_span(ByteStream* stream, const unsigned char* data, int64_t count) {
  while (count > 0) {
    if (stream->position == stream->capacity) stream_write_full(stream);
    const int64_t room = stream->capacity - stream->position;
    const int32_t part = static_cast<int32_t>(count < room ? count : room);
    std::memcpy(stream->buffer + stream->position, data, static_cast<size_t>(part));
    stream->position += part;
    data += part;
    count -= part;
  }
}
