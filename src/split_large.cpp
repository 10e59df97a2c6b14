// The split of parts larger than memory should hold: the input is read a
// block of each part at a time, side by side (window.h), so that the
// shadow file's fold of one block stays in the processor's cache, and the
// parts are written side by side into their temporary files.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checksum.h"
#include "commands.h"
#include "split.h"
#include "sumfile.h"
#include "window.h"

namespace {

constexpr int64_t PROGRESS_STEP = 32768;

// A part's temporary file: held open, or, where more parts are written
// than the process may hold open, opened again for each block.
struct PartOutput {
  OutputFile file;
  bool held_open = true;
};

// Makes the temporary file of every file the run writes, before anything
// of an earlier set goes: where one can't be made, the folder stays as it
// was.
void open_all(const SplitPlan& plan, int64_t part_size, bool keep_open,
              std::vector<PartOutput>& parts, OutputFile& shadow, SumWriter& sums, bool with_sums) {
  const auto refuse = [&](const std::string& name) {
    for (PartOutput& part : parts) output_abandon(part.file);
    output_abandon(shadow);
    output_abandon(sums.output);
    refuse_unwritable(part_size, name);
  };
  PartName name = plan.first;
  for (size_t k = 0; k < parts.size(); ++k) {
    set_part_number(name, static_cast<int64_t>(k));
    const WriteTarget target = k == 0 ? plan.first_target : later_part_target(name.text);
    PartOutput& part = parts[k];
    if (!output_open_temporary(part.file, name.text, target.place, target.kept)) refuse(name.text);
    // Whole blocks go straight to the file: no stream buffer per part.
    std::setvbuf(part.file.file, nullptr, _IONBF, 0);
    if (!keep_open) {
      part.held_open = false;
      if (std::fclose(part.file.file) != 0) refuse(name.text);
      part.file.file = nullptr;
    }
  }
  if (!output_open_temporary(shadow, plan.shadow.text, plan.shadow_target.place,
                             plan.shadow_target.kept)) {
    refuse(plan.shadow.text);
  }
  if (with_sums && !output_open_temporary(sums.output, plan.sums.text, plan.sums_target.place,
                                          plan.sums_target.kept)) {
    refuse(plan.sums.text);
  }
}

// The earlier set goes, its first part before anything else, so that from
// then on no set under the base name can be joined until the new one is
// whole.
void remove_earlier_parts(const SplitPlan& plan, const std::vector<PartOutput>& parts,
                          int64_t part_size) {
  for (const PartOutput& part : parts) {
    if (part.file.kept.known && !remove_file(part.file.place.c_str())) {
      refuse_unwritable(part_size, part.file.name);
    }
  }
  remove_earlier_set(plan);
}

[[noreturn]] void fail_part_write() {
  std::fputs("Write failed - aborting.\n", stderr);
  std::exit(1);
}

void write_block(PartOutput& part, const unsigned char* data, int64_t count) {
  FILE* file = part.held_open ? part.file.file : platform_open(part.file.temp.c_str(), "ab");
  if (file == nullptr) fail_part_write();
  const bool written = std::fwrite(data, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
  if (!part.held_open && std::fclose(file) != 0) fail_part_write();
  if (!written) fail_part_write();
}

}  // namespace

void split_side_by_side(FILE* input, const char* input_name, const SplitPlan& plan,
                        int64_t input_length, int64_t part_size, bool with_sums) {
  // The buffers first: a run that can't have them changes nothing.
  const WindowSizes sizes = window_sizes();
  unsigned char* block = allocate_or_fail(window_buffer_bytes(sizes));
  unsigned char* row = allocate_or_fail(sizes.block);
  std::memset(row, 0, static_cast<size_t>(sizes.block));

  const int64_t count = plan.last_part + 1;
  std::vector<PartOutput> parts(static_cast<size_t>(count));
  OutputFile shadow;
  SumWriter sums;
  open_all(plan, part_size, count + 16 < open_file_limit(), parts, shadow, sums, with_sums);
  remove_earlier_parts(plan, parts, part_size);
  std::printf("Filesize: %" PRId64 " bytes\n", part_size);

  std::vector<WindowRegion> regions;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t offset = k * part_size;
    regions.push_back({input_name, input, offset, std::min(part_size, input_length - offset)});
  }
  std::vector<ChecksumState> part_sums(with_sums ? parts.size() : 0);
  for (ChecksumState& state : part_sums) checksum_begin(state);
  ChecksumState shadow_sum;
  checksum_begin(shadow_sum);
  bool shadow_failed = false;
  int64_t written = 0;

  const int64_t ended = window_pass(
      regions, part_size, sizes, block,
      [&](size_t k, int64_t, const unsigned char* data, int64_t bytes) {
        write_block(parts[k], data, bytes);
        if (with_sums) checksum_add(part_sums[k], data, bytes);
        xor_into(row, data, bytes);
        const int64_t before = written;
        written += bytes;
        if (written / PROGRESS_STEP != before / PROGRESS_STEP) {
          std::fprintf(stderr, "\rWriting %s: ( %-8" PRId64 " / %-8" PRId64 " )",
                       parts[k].file.name.c_str(), written, input_length);
          std::fflush(stderr);
        }
      },
      [&](int64_t, int64_t bytes) {
        // A shadow file cut short would rebuild a wrong part: after a failed
        // write it is given up, and the parts stand as a set without it.
        checksum_add(shadow_sum, row, bytes);
        if (!shadow_failed &&
            std::fwrite(row, 1, static_cast<size_t>(bytes), shadow.file) != static_cast<size_t>(bytes)) {
          shadow_failed = true;
        }
        std::memset(row, 0, static_cast<size_t>(sizes.block));
      },
      [](size_t) { return false; });
  std::free(block);
  std::free(row);
  if (ended >= 0) {
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", input_name);
    std::exit(1);
  }
  std::printf("\nDone! Writing Shadowfile.\n");

  for (PartOutput& part : parts) {
    if (part.held_open && std::fclose(part.file.file) != 0) fail_part_write();
    part.file.file = nullptr;  // closed, to be renamed below
  }
  if (with_sums) {
    sum_writer_put(sums, sum_file_header(input_length, count, part_size));
    for (size_t k = 0; k < parts.size(); ++k) {
      sum_writer_put(sums, sum_file_line(checksum_finish(part_sums[k]), parts[k].file.name));
    }
  }
  const bool shadow_written = !shadow_failed && output_finish(shadow);
  if (!shadow_written) {
    output_abandon(shadow);
    std::printf("Error: Writing to <%s> failed.\n", plan.shadow.text.c_str());
  } else if (with_sums) {
    // Only a shadow file that stands whole gets its line.
    sum_writer_put(sums, sum_file_line(checksum_finish(shadow_sum), plan.shadow.text));
  }
  for (size_t k = 1; k < parts.size(); ++k) {
    if (!output_finish(parts[k].file)) refuse_unopened(parts[k].file.name);
  }
  const bool sums_written = !with_sums || sum_writer_finish(sums, plan.sums.text);
  // The set becomes visible only now, whole.
  if (!output_finish(parts[0].file)) refuse_unopened(parts[0].file.name);
  std::printf("Output: %" PRId64 " files\n", count + 1);
  if (!shadow_written || !sums_written) std::exit(1);
}
