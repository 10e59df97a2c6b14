// The repair command: folds its inputs together by exclusive-or into one
// block, as long as the longest input, and writes it to the file named
// after the word "as".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "commands.h"
#include "manual.h"
#include "output.h"
#include "parts.h"

namespace {

// Inputs are read in blocks of this size; the block lives for the whole
// process, so reading never needs an allocation that could fail.
constexpr size_t REPAIR_BLOCK_SIZE = size_t{1} << 20;
unsigned char repair_block[REPAIR_BLOCK_SIZE];

// The folded result so far: byte i is the exclusive-or of byte i of every
// input read that is longer than i; length is the longest input's.
struct Accumulator {
  unsigned char* bytes = nullptr;
  uint64_t length = 0;
};

[[noreturn]] void repair_end_run(Accumulator& result) {
  std::free(result.bytes);
  std::exit(1);
}

// Grows the block to exactly length bytes; false when memory runs out.
// The new bytes are left for the caller to fill.
bool repair_grow(Accumulator& result, uint64_t length) {
  if (length > std::numeric_limits<size_t>::max()) return false;
  void* grown = std::realloc(result.bytes, static_cast<size_t>(length));
  if (grown == nullptr) return false;
  result.bytes = static_cast<unsigned char*>(grown);
  return true;
}

// Reads the input's first length bytes into the block: the bytes the block
// already had are folded in through the staging block, and the bytes past
// old_length (new, so zero before the fold) take the input's bytes as they
// are, read straight into place. False when the input gives fewer bytes.
bool repair_read_input(FILE* input, unsigned char* bytes, uint64_t length, uint64_t old_length) {
  const uint64_t fold_end = length < old_length ? length : old_length;
  uint64_t done = 0;
  while (done < fold_end) {
    const uint64_t left = fold_end - done;
    const size_t want = left < REPAIR_BLOCK_SIZE ? static_cast<size_t>(left) : REPAIR_BLOCK_SIZE;
    if (std::fread(repair_block, 1, want, input) != want) return false;
    xor_into(bytes + done, repair_block, static_cast<int64_t>(want));
    done += want;
  }
  while (done < length) {
    const uint64_t left = length - done;
    const size_t want = left < REPAIR_BLOCK_SIZE ? static_cast<size_t>(left) : REPAIR_BLOCK_SIZE;
    if (std::fread(bytes + done, 1, want, input) != want) return false;
    done += want;
  }
  return true;
}

void repair_fold_input(Accumulator& result, const char* name) {
  FILE* input = nullptr;
  switch (open_regular_input(name, &input)) {
    case InputOpen::OPENED:
      break;
    case InputOpen::CANT_OPEN:
      std::printf("Can't open %s\n", name);
      std::free(result.bytes);
      show_repair_page();
    case InputOpen::NOT_REGULAR:
      std::fprintf(stderr, "Error: <%s> is not a regular file.\n", name);
      repair_end_run(result);
  }

  const int64_t measured = file_length(input);
  if (measured < 0) {
    std::fclose(input);
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name);
    repair_end_run(result);
  }
  const uint64_t length = static_cast<uint64_t>(measured);
  const uint64_t old_length = result.length;
  if (length > old_length) {
    if (!repair_grow(result, length)) {
      std::printf("Error: Failed to allocate %llu bytes for buffer.\n",
                  static_cast<unsigned long long>(length));
      std::fclose(input);
      repair_end_run(result);
    }
    result.length = length;
  }
  std::fprintf(stderr, "Reading %s\n", name);

  // Bytes past the measured length (a file that grew meanwhile) are left unread.
  bool read_whole = repair_read_input(input, result.bytes, length, old_length);
  if (std::fclose(input) != 0) read_whole = false;
  if (!read_whole) {
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name);
    repair_end_run(result);
  }
}

[[noreturn]] void repair_cant_open_output(Accumulator& result, const char* name) {
  std::printf("Can't open %s\n", name);
  std::free(result.bytes);
  show_repair_page();
}

[[noreturn]] void repair_write_failed(Accumulator& result, const char* name) {
  std::printf("Error: Write to <%s> failed.\n", name);
  repair_end_run(result);
}

// Every input is closed by now, so the output may be one of them: it is
// written beside its place and renamed there only when whole, so that a
// failed write or a stop can't take away what stood under its name.
void repair_write_output(Accumulator& result, const char* name) {
  OutputFile output;
  if (!output_open(output, name)) repair_cant_open_output(result, name);
  std::fprintf(stderr, "Writing %s\n", name);
  const size_t length = static_cast<size_t>(result.length);
  if (length > 0 && std::fwrite(result.bytes, 1, length, output.file) != length) {
    output_abandon(output);
    repair_write_failed(result, name);
  }
  if (!output_finish(output)) repair_write_failed(result, name);
}

}  // namespace

void cmd_repair(int32_t count, char** list) {
  Accumulator result;
  int64_t index = 0;
  while (index < count && std::strcmp(list[index], "as") != 0) {
    repair_fold_input(result, list[index]);
    ++index;
  }
  // index stands on "as", or past the last word when there was none.
  if (index + 1 >= count) {
    std::free(result.bytes);
    show_repair_page();
  }
  repair_write_output(result, list[index + 1]);
  std::free(result.bytes);
}
