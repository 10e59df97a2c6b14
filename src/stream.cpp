// Buffered byte streams.
#include "stream.h"

ByteStream* stream_create(FILE*, int32_t) { return nullptr; }
void stream_free(ByteStream*) {}
int stream_refill(ByteStream*) { return -1; }
void stream_write_full(ByteStream*) {}
void stream_flush(ByteStream*) {}
int32_t stream_get_span(ByteStream*, const unsigned char**, int32_t) { return 0; }
void stream_put_span(ByteStream*, const unsigned char*, int64_t) {}
