// The repair command: folds its inputs together by exclusive-or into one
// block, as long as the longest input, and writes it to the file named
// after the word "as". Inputs longer than memory should hold are folded a
// block at a time instead, read side by side, and the result written as it
// is made. Where the output is a file listed in its set's checksum file,
// the result is written at that file's exact length and only when it
// matches its checksum.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "checksum.h"
#include "commands.h"
#include "manual.h"
#include "output.h"
#include "parts.h"
#include "sumfile.h"
#include "tuning.h"
#include "window.h"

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

// An input too long to be held in memory: read side by side with the
// others once every input is known.
struct LargeInput {
  std::string name;
  FILE* file = nullptr;  // null where more inputs take part than may be held open
  int64_t length = 0;
};

// A run's result and its output, opened before any input is read (or not
// at all, when the words name none). The inputs up to the first one that
// is too long to hold are folded in memory as they come; from that one on
// they wait to be read side by side.
struct RepairRun {
  Accumulator result;
  std::vector<LargeInput> large;
  bool keep_inputs_open = true;
  OutputFile output;
};

// Every early end drops the output's temporary file at once, so the
// output's name keeps what it held.
void repair_release(RepairRun& run) {
  output_abandon(run.output);
  std::free(run.result.bytes);
  run.result.bytes = nullptr;
  for (LargeInput& input : run.large) {
    if (input.file != nullptr) std::fclose(input.file);  // read only: nothing to lose
    input.file = nullptr;
  }
}

[[noreturn]] void repair_end_run(RepairRun& run) {
  repair_release(run);
  std::exit(1);
}

[[noreturn]] void repair_page(RepairRun& run) {
  repair_release(run);
  show_repair_page();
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

void repair_fold_input(RepairRun& run, const char* name) {
  Accumulator& result = run.result;
  FILE* input = nullptr;
  switch (open_regular_input(name, &input)) {
    case InputOpen::OPENED:
      break;
    case InputOpen::CANT_OPEN:
      std::printf("Can't open %s\n", name);
      repair_page(run);
    case InputOpen::NOT_REGULAR:
      std::fprintf(stderr, "Error: <%s> is not a regular file.\n", name);
      repair_end_run(run);
  }

  const int64_t measured = file_length(input);
  if (measured < 0) {
    std::fclose(input);
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name);
    repair_end_run(run);
  }
  const uint64_t length = static_cast<uint64_t>(measured);
  const uint64_t old_length = result.length;
  // Too long to hold, or memory for it can't be had: read side by side.
  const bool too_long = !run.large.empty() || measured > tuning().in_memory_limit ||
                        (length > old_length && !repair_grow(result, length));
  if (too_long) {
    if (!run.keep_inputs_open) {
      std::fclose(input);
      input = nullptr;
    }
    run.large.push_back({name, input, measured});
    std::fprintf(stderr, "Reading %s\n", name);
    return;
  }
  if (length > old_length) result.length = length;
  std::fprintf(stderr, "Reading %s\n", name);

  // Bytes past the measured length (a file that grew meanwhile) are left unread.
  bool read_whole = repair_read_input(input, result.bytes, length, old_length);
  if (std::fclose(input) != 0) read_whole = false;
  if (!read_whole) {
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name);
    repair_end_run(run);
  }
}

// What the checksum file <base>.SUM says about the output, when the file
// the output writes (links followed) is a part (<base>.NNN) or the shadow
// file (<base>.SHA) that a whole checksum file lists; a damaged one vouches
// for nothing.
struct OutputSum {
  bool listed = false;
  std::string sum_name;       // <base>.SUM, the base as the file written names it
  Checksum expected;
  int64_t exact_length = -1;  // a part's length; -1 for the shadow file
};

OutputSum output_sum_of(const char* output_name) {
  OutputSum found;
  std::string output;
  if (!output_place(output_name, &output)) return found;  // output_open refuses it
  const std::string last = last_component(output);
  const size_t dot = last.rfind('.');
  if (dot == std::string::npos) return found;
  const std::string suffix = last.substr(dot + 1);
  int64_t number = 0;
  const bool part = parse_part_suffix(suffix, &number);
  if (!part && !same_component(suffix, "SHA")) return found;
  PartName name;
  make_first_part_name(name, output.substr(0, output.size() - last.size() + dot).c_str());
  set_checksum_suffix(name);
  const SumFile sums = sum_file_read(name.text.c_str());
  if (!sums.counts || sums.damaged) return found;
  if (part ? number >= sums.parts : !sums.has_shadow) return found;
  found.listed = true;
  found.sum_name = name.text;
  if (part) {
    found.expected = sums.part_sums[static_cast<size_t>(number)];
    found.exact_length = sum_file_part_length(sums, number);
  } else {
    found.expected = sums.shadow_sum;
  }
  return found;
}

// With a checksum file, the result is checked and the output replaced; an
// input folded in that is the checksum file, or the output itself (check's
// rebuild line for a part that is a link to another part), would spoil the
// result or write over a good file. Refused before any input is read.
void refuse_inputs_that_spoil(const OutputSum& sums, const char* output, char** inputs,
                              int64_t count) {
  FileId sum_id, output_id;
  const bool sum_known = file_id_of_name(sums.sum_name.c_str(), &sum_id);
  const bool output_known = output_target_id(output, &output_id);
  for (int64_t index = 0; index < count; ++index) {
    FileId id;
    if (!file_id_of_name(inputs[index], &id)) continue;
    if (sum_known && same_file(id, sum_id)) {
      std::printf("Error: <%s> is the checksum file, not a part.\n", inputs[index]);
      std::exit(1);
    }
    if (output_known && same_file(id, output_id)) {
      std::printf("Error: <%s> is the same file as <%s> - nothing written.\n", output,
                  inputs[index]);
      std::exit(1);
    }
  }
}

// Opened before any input is read: an output that can't be written, or
// can't be replaced (no temporary file can be made beside it, or the
// rename would be refused), stops the run before any work is done. It is
// written beside its place and renamed there only when whole, so that a
// failed write or a stop can't take away what stood under its name, even
// where it is one of the inputs.
void repair_open_output(RepairRun& run, const char* name) {
  switch (output_open(run.output, name)) {
    case OutputOpen::OPENED:
      return;
    case OutputOpen::CANT_OPEN:
      std::printf("Can't open %s\n", name);
      repair_page(run);
    case OutputOpen::REFUSED:
      repair_end_run(run);
  }
}

// The fold of inputs too long to hold: a block of each in turn, with the
// inputs held in memory folded in, and each block of the result written as
// soon as it is made (to the temporary file, or in place), and hashed, so
// that with a checksum file the result is renamed into place only when it
// matches. written_length: the longest
// input's length, or the listed length of the part rebuilt.
void repair_side_by_side(RepairRun& run, int64_t written_length, const OutputSum& sums) {
  OutputFile& output = run.output;
  const WindowSizes sizes = window_sizes();
  unsigned char* block = allocate_or_fail(window_buffer_bytes(sizes));
  unsigned char* row = allocate_or_fail(sizes.block);
  std::memset(row, 0, static_cast<size_t>(sizes.block));
  std::vector<WindowRegion> regions;
  for (const LargeInput& input : run.large) {
    regions.push_back({input.name.c_str(), input.file, 0, input.length});
  }
  ChecksumState hash;
  checksum_begin(hash);
  const auto write_failed = [&] {
    std::free(block);
    std::free(row);
    std::printf("Error: Write to <%s> failed.\n", output.name.c_str());
    repair_end_run(run);
  };
  const auto fold_in_memory = [&](int64_t position, int64_t count) {
    const auto held = static_cast<int64_t>(run.result.length);
    if (position < held) xor_into(row, run.result.bytes + position, std::min(count, held - position));
  };
  // Past the longest input the result is zero bytes (a part's exact length
  // can't be longer than the shadow file, but the pass stops there).
  const int64_t ended = window_pass(
      regions, written_length, sizes, block,
      [&](size_t, int64_t, const unsigned char* data, int64_t count) { xor_into(row, data, count); },
      [&](int64_t position, int64_t count) {
        fold_in_memory(position, count);
        checksum_add(hash, row, count);
        if (std::fwrite(row, 1, static_cast<size_t>(count), output.file) != static_cast<size_t>(count)) {
          write_failed();
        }
        std::memset(row, 0, static_cast<size_t>(sizes.block));
      },
      [](size_t) { return false; });
  std::free(block);
  std::free(row);
  if (ended >= 0) {
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", regions[static_cast<size_t>(ended)].name);
    repair_end_run(run);
  }
  if (sums.listed && !(checksum_finish(hash) == sums.expected)) {
    std::printf("Error: <%s> doesn't match its checksum in <%s>: another part or the shadow "
                "file is damaged too.\n",
                output.name.c_str(), sums.sum_name.c_str());
    repair_end_run(run);
  }
  // Said when the result is whole, as for a result held in memory.
  std::fprintf(stderr, "Writing %s\n", output.name.c_str());
  if (!output_finish(output)) {
    std::printf("Error: Write to <%s> failed.\n", output.name.c_str());
    repair_end_run(run);
  }
}

void repair_write_output(RepairRun& run, uint64_t written_length) {
  OutputFile& output = run.output;
  std::fprintf(stderr, "Writing %s\n", output.name.c_str());
  const size_t length = static_cast<size_t>(written_length);
  if ((length > 0 && std::fwrite(run.result.bytes, 1, length, output.file) != length) ||
      !output_finish(output)) {
    std::printf("Error: Write to <%s> failed.\n", output.name.c_str());
    repair_end_run(run);
  }
}

}  // namespace

void cmd_repair(int32_t count, char** list) {
  int64_t inputs = 0;
  while (inputs < count && std::strcmp(list[inputs], "as") != 0) ++inputs;
  // inputs stands on "as", or past the last word when there was none.
  const char* output = inputs + 1 < count ? list[inputs + 1] : nullptr;
  RepairRun run;
  OutputSum sums;
  if (output != nullptr) {
    sums = output_sum_of(output);
    if (sums.listed) refuse_inputs_that_spoil(sums, output, list, inputs);
    repair_open_output(run, output);
  }

  // Beyond what the process may hold open, a long input is opened again for
  // each block.
  run.keep_inputs_open = inputs + 16 < open_file_limit();
  for (int64_t index = 0; index < inputs; ++index) repair_fold_input(run, list[index]);
  if (output == nullptr) repair_page(run);

  Accumulator& result = run.result;
  uint64_t length = result.length;
  for (const LargeInput& input : run.large) length = std::max(length, static_cast<uint64_t>(input.length));
  // A rebuilt last part is cut to its exact length, not left padded to the
  // shadow file's; a result that isn't the listed file is never written,
  // so the output's name keeps what it held.
  if (sums.listed && sums.exact_length >= 0 && static_cast<uint64_t>(sums.exact_length) < length) {
    length = static_cast<uint64_t>(sums.exact_length);
  }
  if (!run.large.empty()) {
    repair_side_by_side(run, static_cast<int64_t>(length), sums);
    repair_release(run);
    return;
  }
  if (sums.listed) {
    if (!(checksum_of_block(result.bytes, static_cast<int64_t>(length)) == sums.expected)) {
      std::printf("Error: <%s> doesn't match its checksum in <%s>: another part or the shadow "
                  "file is damaged too.\n",
                  output, sums.sum_name.c_str());
      repair_end_run(run);
    }
  }
  repair_write_output(run, length);
  repair_release(run);
}
