// The split of a stream: the standard input, a pipe or FIFO, or a file
// whose size reads 0 but that gives bytes. It is read once, to its end,
// and only into a new set: it can't be read again, and its end can't be
// told from that of a program before it that failed. Each part is renamed
// into place as it is whole (the first last of all); a split that ends
// without a whole set takes away what it wrote, so that a retry starts
// clean.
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
#include "tuning.h"
#include "window.h"

namespace {

constexpr int64_t PROGRESS_STEP = 32768;

[[noreturn]] void refuse_set_there(const std::string& name) {
  std::fprintf(stderr, "Error: <%s> is there; a stream is split only into a new set - nothing written.\n",
               name.c_str());
  std::exit(1);
}

// Before anything is read: any file of a set under the base name, the
// lowest numbered part first, then the shadow file, then the checksum file.
void refuse_existing_set(const char* base) {
  const std::string leaf = last_component(base);
  const std::string folder = std::string(base).substr(0, std::strlen(base) - leaf.size());
  PartName name;
  make_first_part_name(name, base);
  int64_t lowest = -1;
  bool shadow = false;
  bool sums = false;
  std::vector<std::string> listed;
  if (list_folder(folder, &listed)) {
    for (const std::string& entry : listed) {
      int64_t number = 0;
      if (part_number_of_leaf(entry, leaf, &number)) {
        if (lowest < 0 || number < lowest) lowest = number;
      } else if (same_component(entry, leaf + ".SHA")) {
        shadow = true;
      } else if (same_component(entry, leaf + ".SUM")) {
        sums = true;
      }
    }
  } else {
    // A folder that can't be listed: at least the names a set starts with.
    lowest = name_exists(name.text.c_str()) ? 0 : -1;
    set_shadow_suffix(name);
    shadow = name_exists(name.text.c_str());
    set_checksum_suffix(name);
    sums = name_exists(name.text.c_str());
  }
  if (lowest >= 0) {
    set_part_number(name, lowest);
  } else if (shadow) {
    set_shadow_suffix(name);
  } else if (sums) {
    set_checksum_suffix(name);
  } else {
    return;
  }
  refuse_set_there(name.text);
}

// A file of the new set, opened under a temporary name beside its place.
// The name must still be free (nothing may have appeared there since the
// run began) and one the file system takes.
void open_new_file(OutputFile& out, const std::string& name) {
  WriteTarget target;
  if (!find_write_target(name, &target) || target.kept.known ||
      !output_open_temporary(out, name, target.place, target.kept)) {
    refuse_unopened(name);
  }
}

// What the run has written so far.
struct StreamSet {
  PartName name;                  // of the part being written
  int64_t count = 0;              // parts begun
  std::vector<int64_t> sizes;     // of each part
  std::vector<Checksum> sums;     // of each finished part, with -c
  std::vector<std::string> places;  // where each part stands (the first: its temporary file)
  OutputFile first;
  OutputFile later;
};

// Closes the part being written; a part after the first is renamed into
// place, and taken away again should the run not end whole.
void finish_part(StreamSet& set, FILE* file, ChecksumState& hash, bool with_sums) {
  if (std::fclose(file) != 0) {
    std::fputs("Write failed - aborting.\n", stderr);
    std::exit(1);
  }
  if (with_sums) {
    set.sums.push_back(checksum_finish(hash));
    checksum_begin(hash);
  }
  if (set.count == 1) {
    set.first.file = nullptr;  // closed; renamed last of all
    set.places.push_back(set.first.temp);
    return;
  }
  set.later.file = nullptr;
  remove_if_run_stops(set.later.place);
  if (!output_finish(set.later)) refuse_unopened(set.name.text);
  set.places.push_back(set.later.place);
}

// The shadow file of parts too large to fold in memory: the parts as
// written, read back side by side a block at a time.
bool write_shadow_from_parts(const StreamSet& set, int64_t part_size, OutputFile& shadow,
                             ChecksumState& hash) {
  const WindowSizes sizes = window_sizes();
  unsigned char* block = allocate_or_fail(window_buffer_bytes(sizes));
  unsigned char* row = allocate_or_fail(sizes.block);
  std::memset(row, 0, static_cast<size_t>(sizes.block));
  // Beyond what the process may hold open, a part is opened for each block.
  const bool keep_open = static_cast<int64_t>(set.places.size()) + 16 < open_file_limit();
  std::vector<WindowRegion> regions;
  for (size_t k = 0; k < set.places.size(); ++k) {
    FILE* file = nullptr;
    if (keep_open && open_regular_input(set.places[k].c_str(), &file) != InputOpen::OPENED) file = nullptr;
    regions.push_back({set.places[k].c_str(), file, 0, set.sizes[k]});
  }
  bool written = true;
  const int64_t ended = window_pass(
      regions, part_size, sizes, block,
      [&](size_t, int64_t, const unsigned char* data, int64_t count) { xor_into(row, data, count); },
      [&](int64_t, int64_t count) {
        checksum_add(hash, row, count);
        if (written && std::fwrite(row, 1, static_cast<size_t>(count), shadow.file) != static_cast<size_t>(count)) {
          written = false;
        }
        std::memset(row, 0, static_cast<size_t>(sizes.block));
      },
      [](size_t) { return false; });
  std::free(block);
  std::free(row);
  for (const WindowRegion& region : regions) {
    if (region.file != nullptr) std::fclose(region.file);  // read only: nothing to lose
  }
  if (ended >= 0) {
    PartName part = set.name;
    set_part_number(part, ended);
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", part.text.c_str());
    std::exit(1);
  }
  return written;
}

}  // namespace

void split_stream(FILE* input, const char* input_label, const char* base, int64_t requested_size,
                  bool no_shadow, bool with_sums) {
  refuse_existing_set(base);
  StreamSet set;
  make_first_part_name(set.name, base);
  open_new_file(set.first, set.name.text);
  set_unbuffered(set.first.file);
  set.count = 1;
  set.sizes.push_back(0);

  // The fold in memory for parts up to the in-memory limit; larger ones
  // get their shadow file from the parts read back at the end.
  unsigned char* fold = nullptr;
  if (!no_shadow && requested_size <= tuning().in_memory_limit) {
    fold = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(requested_size), 1));
  }
  // Blocks of 128 KiB, as cat reads, straight from the input to the parts
  // (their streams unbuffered, the input's too: see cmd_split): no byte is
  // copied through a stdio buffer, and a writer on a pipe is kept waiting
  // no longer than for one block.
  constexpr int64_t BLOCK = int64_t{128} << 10;
  unsigned char* block = allocate_or_fail(BLOCK);
  ChecksumState hash;
  checksum_begin(hash);
  FILE* part = set.first.file;
  bool size_said = false;
  int64_t in_part = 0;
  int64_t written = 0;
  for (;;) {
    const int64_t room = in_part == requested_size ? requested_size : requested_size - in_part;
    // What the input gives in one go: from a pipe, what has arrived, so the
    // writer before it goes on while this part is written.
    const int64_t want = std::min(room, BLOCK);
    const int64_t read = read_available(input, block, want);
    if (read < 0) {
      std::fprintf(stderr, "Error: Reading from <%s> failed.\n", input_label);
      std::exit(1);
    }
    if (read == 0) break;
    const auto got = static_cast<size_t>(read);
    if (in_part == requested_size) {
      finish_part(set, part, hash, with_sums);
      set_part_number(set.name, set.count++);
      set.sizes.push_back(0);
      open_new_file(set.later, set.name.text);
      set_unbuffered(set.later.file);
      part = set.later.file;
      in_part = 0;
    }
    const auto count = static_cast<int64_t>(got);
    if (std::fwrite(block, 1, got, part) != got) {
      std::fputs("Write failed - aborting.\n", stderr);
      std::exit(1);
    }
    if (with_sums) checksum_add(hash, block, count);
    if (fold != nullptr) xor_into(fold + in_part, block, count);
    in_part += count;
    // A line for each multiple of the step passed, as a file's split shows.
    for (int64_t shown = (written / PROGRESS_STEP + 1) * PROGRESS_STEP; shown <= written + count;
         shown += PROGRESS_STEP) {
      std::fprintf(stderr, "\rWriting %s: ( %-8" PRId64 " / %-8s )", set.name.text.c_str(), shown, "?");
      std::fflush(stderr);
    }
    written += count;
    set.sizes.back() += count;
    // The size of a part is known once the first part is full.
    if (!size_said && in_part == requested_size) {
      std::printf("Filesize: %" PRId64 " bytes\n", requested_size);
      size_said = true;
    }
  }
  std::free(block);
  // ... or once the input ends before.
  const int64_t part_size = size_said ? requested_size : written;
  if (!size_said) std::printf("Filesize: %" PRId64 " bytes\n", part_size);
  std::printf(no_shadow ? "\nDone!                    \n" : "\nDone! Writing Shadowfile.\n");
  finish_part(set, part, hash, with_sums);

  // The files renamed into place, to be taken away should the run not end
  // whole, and let stay when it does.
  std::vector<std::string> kept;
  PartName shadow_name = set.name;
  set_shadow_suffix(shadow_name);
  bool shadow_written = true;
  ChecksumState shadow_hash;
  checksum_begin(shadow_hash);
  if (!no_shadow) {
    OutputFile shadow;
    open_new_file(shadow, shadow_name.text);
    if (fold != nullptr) {
      const auto length = static_cast<size_t>(part_size);
      checksum_add(shadow_hash, fold, part_size);
      shadow_written = length == 0 || std::fwrite(fold, 1, length, shadow.file) == length;
    } else {
      shadow_written = write_shadow_from_parts(set, part_size, shadow, shadow_hash);
    }
    remove_if_run_stops(shadow.place);
    shadow_written = shadow_written && output_finish(shadow);
    if (shadow_written) {
      kept.push_back(shadow.place);
    } else {
      keep_after_run(shadow.place);  // nothing of it stands there
      output_abandon(shadow);
      std::printf("Error: Writing to <%s> failed.\n", shadow_name.text.c_str());
    }
  }
  std::free(fold);

  // The checksum file's first line holds the length, known only now.
  bool sums_written = true;
  if (with_sums) {
    PartName sums_name = set.name;
    set_checksum_suffix(sums_name);
    SumWriter sums;
    open_new_file(sums.output, sums_name.text);
    sum_writer_put(sums, sum_file_header(written, set.count, part_size));
    PartName name = set.name;
    for (int64_t k = 0; k < set.count; ++k) {
      set_part_number(name, k);
      sum_writer_put(sums, sum_file_line(set.sums[static_cast<size_t>(k)], name.text));
    }
    // Only a shadow file that stands whole gets its line.
    if (!no_shadow && shadow_written) {
      sum_writer_put(sums, sum_file_line(checksum_finish(shadow_hash), shadow_name.text));
    }
    remove_if_run_stops(sums.output.place);
    sums_written = sum_writer_finish(sums, sums_name.text);
    if (sums_written) kept.push_back(sums.output.place);
  }
  // The set becomes visible only now, whole; from here on it stays.
  PartName first = set.name;
  set_part_number(first, 0);
  if (!output_finish(set.first)) refuse_unopened(first.text);
  for (size_t k = 1; k < set.places.size(); ++k) kept.push_back(set.places[k]);
  for (const std::string& place : kept) keep_after_run(place);
  std::printf("Output: %" PRId64 " files\n", set.count + (no_shadow ? 0 : 1));
  if (!shadow_written || !sums_written) std::exit(1);
}
