// Buffered byte streams: a file read or written one byte (or one span) at a
// time while the file itself sees whole blocks of the stream's capacity.
#pragma once

#include <cstdint>
#include <cstdio>

struct ByteStream {
  int32_t capacity;        // size of buffer, fixed at creation
  int32_t position;        // next byte to hand out or to store
  int32_t fill;            // reading: valid bytes in buffer
  unsigned char* buffer;   // owned by the stream
  FILE* file;              // borrowed: the caller opens and closes it
};

// Says that a buffer of that many bytes can't be had and ends the process
// with status 1.
[[noreturn]] void fail_buffer_allocation(uint64_t bytes);

// Ends the process with status 1 if memory runs out.
ByteStream* stream_create(FILE* file, int32_t capacity);
void stream_free(ByteStream* stream);

// Reads the next block into the buffer; -1 when the file gives no byte.
int stream_refill(ByteStream* stream);
// Writes the full buffer; ends the process with status 1 on a short write.
void stream_write_full(ByteStream* stream);

// The next byte (0-255), or -1 when the file gives no more.
inline int stream_get_byte(ByteStream* stream) {
  if (stream->position == stream->fill) [[unlikely]] {
    if (stream_refill(stream) < 0) return -1;
  }
  return stream->buffer[stream->position++];
}

// Stores the low 8 bits of value; a full buffer is written first.
inline void stream_put_byte(int value, ByteStream* stream) {
  if (stream->position == stream->capacity) [[unlikely]] stream_write_full(stream);
  stream->buffer[stream->position++] = static_cast<unsigned char>(value);
}

// Gives every pending byte to the file; status 1 on a short write.
void stream_flush(ByteStream* stream);

// Span versions of the byte operations, with the same blocks reaching the
// file at the same moments as the bytes would give one at a time.
// Hands out up to max pending bytes (reading a block first when none is
// pending); returns their number, 0 when the file gives no more. A max of 0
// or less hands out nothing and reads nothing.
int32_t stream_get_span(ByteStream* stream, const unsigned char** data, int32_t max);
// Stores count bytes (none when count is 0 or less).
void stream_put_span(ByteStream* stream, const unsigned char* data, int64_t count);
