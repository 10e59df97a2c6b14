// Join's copy of one part: plain, hashed while copying, or checked before
// writing.
#include "part_copy.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "stream.h"

namespace {

// Parts are copied in blocks of JOIN_BUFFER_SIZE; a checked copy hashes
// each block as it passes, while it is still in the cache (that costs less
// than handing it to another thread).
constexpr size_t COPY_BLOCK_SIZE = static_cast<size_t>(JOIN_BUFFER_SIZE);

[[noreturn]] void fail_joined_write(FILE* part, OutputFile& joined) {
  std::fprintf(stderr, "Error: Writing to <%s> failed.\n", joined.name.c_str());
  std::fclose(part);
  output_abandon(joined);  // the failure is reported already
  std::exit(1);
}

void write_joined(const void* bytes, size_t count, FILE* part, OutputFile& joined) {
  if (std::fwrite(bytes, 1, count, joined.file) != count || std::ferror(joined.file)) {
    fail_joined_write(part, joined);
  }
}

// Makes room for need bytes of the held part; false when memory (or the
// limit) doesn't allow it: the part is then read twice.
bool hold_room(PartCopier& copier, size_t need) {
  if (need > HELD_PART_MOST) return false;
  if (need <= copier.held_capacity) return true;
  size_t capacity = copier.held_capacity * 2;
  if (capacity < need) capacity = need;
  if (capacity > HELD_PART_MOST) capacity = HELD_PART_MOST;
  void* grown = std::realloc(copier.held, capacity);
  if (grown == nullptr) return false;
  copier.held = static_cast<unsigned char*>(grown);
  copier.held_capacity = capacity;
  return true;
}

// Reads the part block by block to its end; each block is hashed, and
// written when write is set. With held, the blocks are also kept in memory
// as long as room can be had, and *held says whether all of them were.
// Returns the number of bytes read, -1 on a read failure.
int64_t pass_over(PartCopier& copier, FILE* part, OutputFile& joined, bool write,
                  ChecksumState& hash, bool* held) {
  checksum_begin(hash);
  size_t total = 0;
  if (held != nullptr) *held = true;
  for (;;) {
    const size_t got = std::fread(copier.block, 1, COPY_BLOCK_SIZE, part);
    if (std::ferror(part)) return -1;
    if (got == 0) return static_cast<int64_t>(total);
    checksum_add(hash, copier.block, static_cast<int64_t>(got));
    if (write) write_joined(copier.block, got, part, joined);
    if (held != nullptr && *held) {
      *held = hold_room(copier, total + got);
      if (*held) std::memcpy(copier.held + total, copier.block, got);
    }
    total += got;
  }
}

PartCopy copy_plain(PartCopier& copier, FILE* part, OutputFile& joined) {
  for (;;) {
    const size_t got = std::fread(copier.block, 1, COPY_BLOCK_SIZE, part);
    if (std::ferror(part)) return PartCopy::UNREADABLE;
    if (got == 0) return PartCopy::COPIED;
    write_joined(copier.block, got, part, joined);
  }
}

PartCopy copy_while_checking(PartCopier& copier, FILE* part, OutputFile& joined,
                             const Checksum& expected) {
  ChecksumState hash;
  if (pass_over(copier, part, joined, true, hash, nullptr) < 0) return PartCopy::UNREADABLE;
  return checksum_finish(hash) == expected ? PartCopy::COPIED : PartCopy::MISMATCH;
}

// No byte of a part that doesn't match reaches an output that can't take
// it back. The part is held in memory while it is read and hashed, and
// written once it matched; one too large to hold is read a second time,
// written while it is hashed again, and must match that time too.
PartCopy copy_after_checking(PartCopier& copier, FILE* part, OutputFile& joined,
                             const Checksum& expected) {
  ChecksumState hash;
  bool held = false;
  const int64_t length = pass_over(copier, part, joined, false, hash, &held);
  if (length < 0) return PartCopy::UNREADABLE;
  if (!(checksum_finish(hash) == expected)) return PartCopy::MISMATCH;
  if (held) {
    if (length > 0) write_joined(copier.held, static_cast<size_t>(length), part, joined);
    return PartCopy::COPIED;
  }
  if (!stream_seek(part, 0, SEEK_SET)) return PartCopy::UNREADABLE;
  if (pass_over(copier, part, joined, true, hash, nullptr) < 0) return PartCopy::UNREADABLE;
  return checksum_finish(hash) == expected ? PartCopy::COPIED : PartCopy::MISMATCH;
}

}  // namespace

void part_copier_begin(PartCopier& copier, PartCheck check) {
  copier.check = check;
  copier.block = static_cast<unsigned char*>(std::malloc(COPY_BLOCK_SIZE));
  if (copier.block == nullptr) fail_buffer_allocation(COPY_BLOCK_SIZE);
}

void part_copier_end(PartCopier& copier) {
  std::free(copier.block);
  std::free(copier.held);
  copier = PartCopier();
}

PartCopy copy_part(PartCopier& copier, FILE* part, const PartName& name, OutputFile& joined,
                   const FileId* joined_id, const Checksum& expected) {
  std::fprintf(stderr, "Reading %s\n", name.text.c_str());
  PartCopy result = PartCopy::UNREADABLE;
  if (part != nullptr) {
    // A part that turned into the joined file after the check up front (a
    // symbolic link to the joined name, which only now exists) would grow
    // as fast as it is read: it counts as unreadable.
    FileId part_id;
    const bool joined_itself =
        joined_id != nullptr && file_id_of_stream(part, &part_id) && same_file(part_id, *joined_id);
    if (!joined_itself) {
      switch (copier.check) {
        case PartCheck::NONE:
          result = copy_plain(copier, part, joined);
          break;
        case PartCheck::WHILE_COPYING:
          result = copy_while_checking(copier, part, joined, expected);
          break;
        case PartCheck::BEFORE_WRITING:
          result = copy_after_checking(copier, part, joined, expected);
          break;
      }
    }
    if (std::fclose(part) != 0 && result == PartCopy::COPIED) result = PartCopy::UNREADABLE;
  }
  if (result == PartCopy::UNREADABLE) {
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name.text.c_str());
  }
  return result;
}
