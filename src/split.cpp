// The split command: cuts a file into part files and a shadow file, the
// byte-wise exclusive-or of all parts, from which one lost part comes back.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checksum.h"
#include "commands.h"
#include "manual.h"
#include "options.h"
#include "output.h"
#include "parts.h"
#include "split.h"
#include "split_plan.h"
#include "stream.h"
#include "sumfile.h"
#include "tuning.h"

namespace {

constexpr int32_t DEFAULT_PART_SIZE = 730000;
constexpr int32_t SMALLEST_PART_SIZE = 10000;
// The streams move the bytes in blocks of 1 MiB: the input's are read
// straight from its large stdio buffer's place (a request as large as the
// buffer goes past it), and a part's go straight to its file (unbuffered),
// so each byte is copied once between them.
constexpr int32_t INPUT_STREAM_SIZE = 1 << 20;
constexpr int64_t PROGRESS_STEP = 32768;

// The input's name as typed, for the messages about reading it.
const char* input_name = "";

[[noreturn]] void refuse_irregular_input() {
  std::fprintf(stderr, "Error: <%s> is not a regular file.\n", input_name);
  std::exit(1);
}

}  // namespace

// Decimal conversion as atoi does it (blanks, sign, digits up to the first
// other character, none giving 0), held to the signed 32-bit range. Digits
// followed by one unit and nothing else are multiplied by it.
int32_t part_size_value(const char* text) {
  struct Unit {
    const char* letters;
    int64_t factor;
  };
  static const Unit units[] = {
      {"K", 1024},          {"k", 1024},          {"KiB", 1024},
      {"M", 1024 * 1024},   {"m", 1024 * 1024},   {"MiB", 1024 * 1024},
      {"G", 1 << 30},       {"g", 1 << 30},       {"GiB", 1 << 30},
      {"kB", 1000},         {"KB", 1000},         {"MB", 1000 * 1000},
      {"GB", 1000 * 1000 * 1000},
  };
  char* end = nullptr;
  const long long converted = std::strtoll(text, &end, 10);
  // Held to 32 bits first, so that the product below can't overflow.
  int64_t value = converted > INT32_MAX ? INT32_MAX : converted < INT32_MIN ? INT32_MIN : converted;
  if (end != text) {
    for (const Unit& unit : units) {
      if (std::strcmp(end, unit.letters) == 0) value *= unit.factor;
    }
  }
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

namespace {

bool names_the_input(const std::string& name, const FileId& input) {
  FileId id;
  return file_id_of_name(name.c_str(), &id) && same_file(id, input);
}

// Opening any of these names for writing, or removing them as leftovers,
// would empty or take away the input before it is read, so the run stops
// before anything is created or removed. The shadow file's name is always
// either written or removed; the checksum file's name is written under -c
// and removed where a checksum file stands there.
void refuse_overwriting_input(FILE* input, const char* base, int64_t last_part, bool writes_sums) {
  FileId input_id;
  if (!file_id_of_stream(input, &input_id)) return;
  const PartRange leftovers = leftover_parts(base, last_part);
  PartName name;
  make_first_part_name(name, base);
  bool clash = false;
  for (int64_t number = 0; !clash && number < leftovers.end; ++number) {
    if (number > last_part && number < leftovers.first) continue;
    set_part_number(name, number);
    clash = names_the_input(name.text, input_id);
  }
  if (!clash) {
    set_shadow_suffix(name);
    clash = names_the_input(name.text, input_id);
  }
  if (!clash) {
    set_checksum_suffix(name);
    clash = names_the_input(name.text, input_id) &&
            (writes_sums || sum_file_read(name.text.c_str()).counts);
  }
  if (clash) {
    std::fprintf(stderr, "Error: <%s> would overwrite the input file - nothing written.\n",
                 name.text.c_str());
    std::exit(1);
  }
}

// A part after the first is written as the first is: the earlier file at
// its place goes just before the new one's temporary file is made (so the
// run needs no more room than the set, and other names of the earlier file
// keep their content), and the new one is renamed there when whole. The
// plan has checked the name; here it is only looked up again.
void open_later_part(OutputFile& part, const PartName& name) {
  const WriteTarget target = later_part_target(name.text);
  if ((target.kept.known && !remove_file(target.place.c_str())) ||
      !output_open_temporary(part, name.text, target.place, target.kept)) {
    refuse_unopened(name.text);
  }
  set_unbuffered(part.file);
}

// A part's bytes go to its file unbuffered, straight from the input's
// buffer; a short write ends the run, the file closed so what reached it stays.
[[noreturn]] void fail_part_write(FILE* file) {
  std::fputs("Write failed - aborting.\n", stderr);
  std::fclose(file);
  std::exit(1);
}

void write_part_bytes(FILE* file, const unsigned char* data, int64_t count) {
  if (count > 0 && std::fwrite(data, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
    fail_part_write(file);
  }
}

void finish_part_file(FILE* file) {
  if (std::fclose(file) != 0) {
    std::fputs("Write failed - aborting.\n", stderr);
    std::exit(1);
  }
}

// Writes the shadow file under a temporary name and renames it into place;
// false when any of it didn't reach the file. A shadow cut short would
// rebuild a wrong part, so only a whole one ever stands under its name.
bool write_shadow_file(const SplitPlan& plan, const unsigned char* shadow, int64_t size) {
  OutputFile output;
  if (!output_open_temporary(output, plan.shadow.text, plan.shadow_target.place,
                             plan.shadow_target.kept)) {
    refuse_unopened(plan.shadow.text);
  }
  const size_t wanted = static_cast<size_t>(size);
  if ((size == 0 || std::fwrite(shadow, 1, wanted, output.file) == wanted) &&
      output_finish(output)) {
    return true;
  }
  output_abandon(output);
  std::printf("Error: Writing to <%s> failed.\n", plan.shadow.text.c_str());
  return false;
}

}  // namespace

WriteTarget later_part_target(const std::string& name) {
  WriteTarget target;
  if (!follow_links(name.c_str(), &target.place)) refuse_unopened(name);
  target.kept = kept_attributes_of(target.place.c_str());
  return target;
}

void refuse_unopened(const std::string& name) {
  std::printf("Couldn't open %s for writing.\n", name.c_str());
  std::exit(1);
}

void sum_writer_put(SumWriter& sums, const std::string& line) {
  if (!sums.failed && std::fputs(line.c_str(), sums.output.file) == EOF) sums.failed = true;
}

bool sum_writer_finish(SumWriter& sums, const std::string& name) {
  if (!sums.failed && std::ferror(sums.output.file) == 0 && output_finish(sums.output)) return true;
  output_abandon(sums.output);
  std::printf("Error: Writing to <%s> failed.\n", name.c_str());
  return false;
}

void cmd_split(int32_t count, char** list) {
  std::string base = "Part";
  int32_t requested_size = DEFAULT_PART_SIZE;
  bool no_shadow = false;
  bool with_sums = false;
  option_scanner.report = 0;
  if (count == 0) show_split_page();

  input_name = list[0];
  FILE* input = nullptr;
  bool stream = false;
  const char* input_label = input_name;
  if (std::strcmp(input_name, "-") == 0) {
    if (standard_input_is_terminal()) {
      std::fputs("Error: the standard input is a terminal - nothing written.\n", stderr);
      std::exit(1);
    }
    input = take_standard_input();
    stream = true;
    input_label = "standard input";
  } else {
    switch (open_split_source(input_name, &input)) {
      case SourceOpen::SIZED:
        break;
      case SourceOpen::STREAM:
        stream = true;
        break;
      case SourceOpen::CANT_OPEN:
        std::printf("Can't open %s\n", input_name);
        show_split_page();
      case SourceOpen::NOT_SUPPORTED:
        refuse_irregular_input();
      case SourceOpen::IN_USE:
        std::fprintf(stderr, "Error: <%s> is in use - nothing written.\n", input_name);
        std::exit(1);
    }
  }
  // A stream is read in large blocks straight into the command's own
  // buffer; a file with a size through a large stdio buffer.
  const int64_t length = stream ? 0 : file_length(input);
  if (length < 0) refuse_irregular_input();
  if (stream || length == 0) {
    set_unbuffered(input);
  } else {
    set_large_buffer(input);
  }
  // A file whose size reads 0 may still give bytes (/proc/cpuinfo): it is
  // read as a stream. One that gives none is an empty file. (The look is
  // at an offset: the stream is then read from its start.)
  if (!stream && length == 0) {
    unsigned char first = 0;
    int64_t got = 0;
    stream = read_at(input, 0, &first, 1, &got) && got == 1;
    // (Windows moves the file's position with such a read.)
    if (stream && !stream_seek(input, 0, SEEK_SET)) refuse_irregular_input();
  }

  for (;;) {
    const int option = next_option(count, list, "s:no:c");
    if (option == -1) break;
    if (option == 'n') {
      no_shadow = true;
    } else if (option == 'c') {
      with_sums = true;
    } else if (option == 'o') {
      base = option_scanner.arg;  // whole: a cut name could land elsewhere
    } else if (option == 's') {
      requested_size = part_size_value(option_scanner.arg);
      if (requested_size < SMALLEST_PART_SIZE) {
        std::printf("Disksize < 10 Kb??? Go buy som bigger disks.\n");
        std::exit(1);
      }
    } else {
      show_split_page();
    }
  }

  if (stream) {
    split_stream(input, input_label, base.c_str(), requested_size, no_shadow, with_sums);
  } else {
    split_to_parts(input, base.c_str(), requested_size, no_shadow, with_sums);
  }
  std::fclose(input);
}

void split_to_parts(FILE* input, const char* base, int32_t requested_size, bool no_shadow,
                    bool with_sums) {
  const int64_t input_length = file_length(input);
  if (input_length < 0) refuse_irregular_input();
  const int64_t part_size = requested_size < input_length ? requested_size : input_length;
  const int64_t last_part = input_length == 0 ? 0 : (input_length - 1) / part_size;
  refuse_overwriting_input(input, base, last_part, with_sums);

  // The shadow file's fold in memory, for parts up to the in-memory limit
  // (a zero-byte one, of an empty input, counts as had). Larger parts, or
  // a fold memory can't give, are read side by side.
  unsigned char* shadow = nullptr;
  if (!no_shadow && part_size <= tuning().in_memory_limit) {
    shadow = static_cast<unsigned char*>(std::calloc(part_size > 0 ? static_cast<size_t>(part_size) : 1, 1));
  }

  // Nothing on disk changes before this point. The new first part is
  // written under a temporary name and renamed to <base>.000 last of all,
  // and the earlier <base>.000 goes before anything else is touched: from
  // then on no set under this name can be joined until the new one is whole.
  const SplitPlan plan = plan_split(base, last_part, !no_shadow, with_sums, part_size);
  if (!no_shadow && shadow == nullptr) {
    split_side_by_side(input, input_name, plan, input_length, part_size, with_sums);
    return;
  }
  OutputFile first;
  if (!output_open_temporary(first, plan.first.text, plan.first_target.place,
                             plan.first_target.kept)) {
    refuse_unwritable(part_size, plan.first.text);
  }
  // The checksum file takes a line as each part is done; it is renamed
  // into place after the shadow file, before the first part.
  SumWriter sums;
  if (with_sums) {
    if (!output_open_temporary(sums.output, plan.sums.text, plan.sums_target.place,
                               plan.sums_target.kept)) {
      output_abandon(first);
      refuse_unwritable(part_size, plan.sums.text);
    }
    sum_writer_put(sums, sum_file_header(input_length, last_part + 1, part_size));
  }
  if (plan.first_target.kept.known && !remove_file(plan.first_target.place.c_str())) {
    output_abandon(sums.output);
    output_abandon(first);
    refuse_unwritable(part_size, plan.first.text);
  }

  std::printf("Filesize: %" PRId64 " bytes\n", part_size);

  PartName name = plan.first;
  int64_t part_number = 0;
  set_unbuffered(first.file);
  FILE* part_file = first.file;
  ByteStream* reader = stream_create(input, INPUT_STREAM_SIZE);
  // Each part's checksum, taken as its bytes pass: hashing costs a small
  // fraction of the copy, less than handing blocks to a second thread.
  ChecksumState part_sum;
  checksum_begin(part_sum);

  // The part after the first being written; each is renamed into place
  // when whole, the first only at the end.
  OutputFile later;

  // Closes the current part and writes its checksum line; after the first
  // one, the earlier set goes.
  // The part's bytes read since its last write: a run in the input's
  // buffer, written when the part ends or before the buffer is refilled.
  // Copying them into a buffer of the part's own cost a tenth of the split.
  const unsigned char* run = nullptr;
  int64_t run_length = 0;
  auto write_run = [&] {
    write_part_bytes(part_file, run, run_length);
    run_length = 0;
  };

  auto finish_part = [&] {
    write_run();
    finish_part_file(part_file);
    if (with_sums) {
      sum_writer_put(sums, sum_file_line(checksum_finish(part_sum), name.text));
      checksum_begin(part_sum);
    }
    if (part_number == 0) {
      first.file = nullptr;  // closed, to be renamed at the end
      remove_earlier_set(plan);
    } else {
      later.file = nullptr;  // closed
      if (!output_finish(later)) refuse_unopened(name.text);
    }
  };

  // Spans end where the byte-wise copy would do something else: at the end
  // of the part, at a progress line, at the end of the measured length.
  int64_t in_part = 0;
  int64_t written = 0;
  while (written < input_length) {
    const int64_t part_room = in_part == part_size ? part_size : part_size - in_part;
    int64_t span = PROGRESS_STEP - written % PROGRESS_STEP;
    if (span > part_room) span = part_room;
    if (span > input_length - written) span = input_length - written;
    const unsigned char* data = nullptr;
    if (reader->position == reader->fill) write_run();
    const int32_t got = stream_get_span(reader, &data, static_cast<int32_t>(span));
    if (got == 0) {
      finish_part_file(part_file);
      std::fprintf(stderr, "Error: Reading from <%s> failed.\n", input_name);
      std::exit(1);
    }
    if (in_part == part_size) {
      finish_part();
      set_part_number(name, ++part_number);
      in_part = 0;
      open_later_part(later, name);
      part_file = later.file;
    }
    if (with_sums) checksum_add(part_sum, data, got);
    if (run_length == 0) run = data;
    run_length += got;
    written += got;
    if (written % PROGRESS_STEP == 0) {
      std::fprintf(stderr, "\rWriting %s: ( %-8" PRId64 " / %-8" PRId64 " )", name.text.c_str(),
                   written, input_length);
      std::fflush(stderr);
    }
    if (!no_shadow) xor_into(shadow + in_part, data, got);
    in_part += got;
  }

  if (no_shadow) {
    std::printf("\nDone!                    \n");
  } else {
    std::printf("\nDone! Writing Shadowfile.\n");
  }
  finish_part();
  stream_free(reader);

  bool shadow_written = true;
  if (!no_shadow) {
    shadow_written = write_shadow_file(plan, shadow, part_size);
    // Only a shadow file that stands whole gets its line.
    if (with_sums && shadow_written) {
      sum_writer_put(sums, sum_file_line(checksum_of_block(shadow, part_size), plan.shadow.text));
    }
    ++part_number;
  }
  std::free(shadow);
  const bool sums_written = !with_sums || sum_writer_finish(sums, plan.sums.text);
  // The set becomes visible only now, whole.
  if (!output_finish(first)) refuse_unopened(plan.first.text);
  std::printf("Output: %" PRId64 " files\n", part_number + 1);
  if (!shadow_written || !sums_written) std::exit(1);
}
