// XXH128 from xxHash, compiled in from its header; the bulk of the work
// goes to the widest kernel the processor has (kernels.h).
#include "checksum.h"

#include <new>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "kernels.h"

// The storage array holds xxHash's state, so its size and alignment are checked at compile time: a
// state that didn't fit would stop the build here instead of overrunning the array.
static_assert(sizeof(XXH3_state_t) <= sizeof(ChecksumState::storage),
              "ChecksumState is too small for xxHash's state");
static_assert(alignof(XXH3_state_t) <= alignof(ChecksumState),
              "ChecksumState is not aligned for xxHash's state");

namespace {

// Reaches the state that checksum_begin built in the storage bytes; std::launder makes the pointer
// to that object usable through the array's address, so checksum_begin must have run first.
XXH3_state_t* xxh_state(ChecksumState& state) {
  return std::launder(reinterpret_cast<XXH3_state_t*>(state.storage));
}
const XXH3_state_t* xxh_state(const ChecksumState& state) {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(state.storage));
}

}  // namespace

// Must come before any checksum_add or checksum_finish on the state; calling it again starts the
// hash over.
void checksum_begin(ChecksumState& state) {
  // Zeroed first: xxHash asks that of a state it didn't allocate itself.
  XXH3_state_t* xxh = new (state.storage) XXH3_state_t{};
  // Can't fail with the state in place and the default secret.
  (void)XXH3_128bits_reset(xxh);
}

void checksum_add(ChecksumState& state, const void* data, int64_t count) {
  // Returning here keeps a negative count from the size_t cast, where it would become a huge
  // length.
  if (count <= 0) return;
  kernels().update(xxh_state(state), data, static_cast<size_t>(count));
}

Checksum checksum_finish(const ChecksumState& state) {
  const XXH128_hash_t hash = XXH3_128bits_digest(xxh_state(state));
  Checksum value;
  value.high = hash.high64;
  value.low = hash.low64;
  return value;
}

// With a count of 0 this gives the XXH128 of no bytes.
Checksum checksum_of_block(const void* data, int64_t count) {
  ChecksumState state;
  checksum_begin(state);
  checksum_add(state, data, count);
  return checksum_finish(state);
}

// The canonical digest is big-endian, high half first, so a first byte 0x3A becomes the digits
// "3a".
std::string checksum_text(const Checksum& value) {
  XXH128_hash_t hash;
  hash.high64 = value.high;
  hash.low64 = value.low;
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof canonical.digest);
  for (const unsigned char byte : canonical.digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool checksum_parse(std::string_view text, Checksum* value) {
  XXH128_canonical_t canonical;
  // The digest is 16 bytes, so only exactly 32 characters pass; surrounding spaces fail here.
  if (text.size() != 2 * sizeof canonical.digest) return false;
  for (size_t i = 0; i < sizeof canonical.digest; ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // For "F0", high is 15 and low 0, giving the byte 0xF0.
    canonical.digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  // *value is written only past every check, so a failed parse leaves it as it was; reading the
  // canonical bytes back makes checksum_parse(checksum_text(v)) give v.
  const XXH128_hash_t hash = XXH128_hashFromCanonical(&canonical);
  value->high = hash.high64;
  value->low = hash.low64;
  return true;
}
