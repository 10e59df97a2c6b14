// XXH128 checksums of file data: the hash of bytes handed in pieces, as
// they pass through a command, and its text as `xxhsum -H2` prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A 128-bit XXH128 value.
struct Checksum {
  uint64_t high = 0;
  uint64_t low = 0;
};
inline bool operator==(const Checksum& a, const Checksum& b) {
  return a.high == b.high && a.low == b.low;
}

// The hash's running state: xxHash's streaming state, kept in place so that
// neither this header nor the callers see xxHash itself (checksum.cpp checks
// that it fits).
struct ChecksumState {
  alignas(64) unsigned char storage[640];
};

void checksum_begin(ChecksumState& state);
// Adds count bytes (none when count is 0 or less).
void checksum_add(ChecksumState& state, const void* data, int64_t count);
// The value of every byte added since checksum_begin; the state is left as
// it was, so more bytes may follow.
Checksum checksum_finish(const ChecksumState& state);
// The value of count bytes in memory, in one go.
Checksum checksum_of_block(const void* data, int64_t count);

// 32 lowercase hex digits, most significant first: the canonical order that
// `xxhsum -H2` prints.
std::string checksum_text(const Checksum& value);
// Reads exactly 32 hex digits (either case) back; false for anything else.
bool checksum_parse(std::string_view text, Checksum* value);
