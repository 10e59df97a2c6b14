// XXH128 checksums of file data: the hash of bytes handed in pieces, its
// text as `xxhsum -H2` prints it, and a hasher on a second thread, so that
// hashing a block runs while the next one is read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

// Hashes on a worker thread of its own. The caller hands it a block and
// goes on at once (to read the next block); the block must stay untouched
// until the caller's next hand-over or hasher_finish returns, so the caller
// reads into two buffers in turn. Where no thread can be started the
// blocks are hashed on the caller's thread, with the same result.
struct ThreadedHasher {
  ChecksumState state;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable handed;  // to the worker: a block or the end is there
  std::condition_variable hashed;  // to the caller: the block is done
  const unsigned char* block = nullptr;
  int64_t count = 0;
  bool pending = false;  // a block waits or is being hashed
  bool closing = false;  // no more blocks: the worker ends
  bool inline_only = false;

  ThreadedHasher() = default;
  ThreadedHasher(const ThreadedHasher&) = delete;
  ThreadedHasher& operator=(const ThreadedHasher&) = delete;
  // A hasher left without hasher_finish (a command that stops early) still
  // ends its thread.
  ~ThreadedHasher();
};

// Starts a new hash (and the worker, when none is running).
void hasher_begin(ThreadedHasher& hasher);
// Waits until the block handed over before is hashed (so the caller may
// reuse it), then hands this one over and returns; an empty block too.
void hasher_add(ThreadedHasher& hasher, const void* data, int64_t count);
// Waits for the last block and ends the worker; the value of every byte
// handed over since hasher_begin.
Checksum hasher_finish(ThreadedHasher& hasher);
