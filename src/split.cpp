// The split command: cuts a file into part files and a shadow file, the
// byte-wise exclusive-or of all parts, from which one lost part comes back.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "manual.h"
#include "options.h"
#include "parts.h"
#include "stream.h"

namespace {

constexpr int32_t DEFAULT_PART_SIZE = 730000;
constexpr int32_t SMALLEST_PART_SIZE = 10000;
constexpr int32_t INPUT_STREAM_SIZE = 15000;
constexpr int32_t PART_STREAM_SIZE = 10000;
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
// either written or removed.
void refuse_overwriting_input(FILE* input, const char* base, int64_t last_part) {
  FileId input_id;
  if (!file_id_of_stream(input, &input_id)) return;
  PartName name;
  make_first_part_name(name, base);
  bool clash = false;
  for (int64_t number = 0; !clash; ++number) {
    set_part_number(name, number);
    if (number > last_part && !name_exists(name.text.c_str())) break;
    clash = names_the_input(name.text, input_id);
  }
  if (!clash) {
    set_shadow_suffix(name);
    clash = names_the_input(name.text, input_id);
  }
  if (clash) {
    std::fprintf(stderr, "Error: <%s> would overwrite the input file - nothing written.\n",
                 name.text.c_str());
    std::exit(1);
  }
}

[[noreturn]] void refuse_stuck_leftover(const std::string& name) {
  std::fprintf(stderr,
               "Error: <%s> is left from an earlier split and can't be removed - nothing "
               "written.\n",
               name.c_str());
  std::exit(1);
}

// Parts past this run's last one and a shadow file this run doesn't write
// would travel with the new set and spoil a later join or repair: they go
// before any part is written. Parts after a gap in the numbers stay, as
// join stops at the gap.
void remove_leftovers(const char* base, int64_t last_part, bool no_shadow) {
  PartName name;
  make_first_part_name(name, base);
  std::string first_removed;
  std::string last_removed;
  bool stuck = false;
  for (int64_t number = last_part + 1;; ++number) {
    set_part_number(name, number);
    if (!name_exists(name.text.c_str())) break;
    if (!remove_file(name.text.c_str())) {
      stuck = true;
      break;
    }
    if (first_removed.empty()) first_removed = name.text;
    last_removed = name.text;
  }
  if (first_removed == last_removed && !first_removed.empty()) {
    std::fprintf(stderr, "Removed <%s>, left from an earlier split.\n", first_removed.c_str());
  } else if (!first_removed.empty()) {
    std::fprintf(stderr, "Removed <%s> to <%s>, left from an earlier split.\n",
                 first_removed.c_str(), last_removed.c_str());
  }
  if (stuck) refuse_stuck_leftover(name.text);

  if (!no_shadow) return;
  set_shadow_suffix(name);
  if (!name_exists(name.text.c_str())) return;
  if (!remove_file(name.text.c_str())) refuse_stuck_leftover(name.text);
  std::fprintf(stderr, "Removed <%s>, left from an earlier split.\n", name.text.c_str());
}

FILE* create_output_file(const PartName& name) {
  FILE* file = platform_open(name.text.c_str(), "wb");
  if (file == nullptr) {
    std::printf("Couldn't open %s for writing.\n", name.text.c_str());
    std::exit(1);
  }
  return file;
}

FILE* create_part_file(const PartName& name) {
  FILE* file = create_output_file(name);
  set_large_buffer(file, BufferRole::OUTPUT);
  return file;
}

// Hands the part's last bytes to the file and closes it; the close is where
// a full disk usually shows, as the file's own buffer is large.
void finish_part_file(ByteStream* stream, FILE* file) {
  stream_flush(stream);
  stream_free(stream);
  if (std::fclose(file) != 0) {
    std::fputs("Write failed - aborting.\n", stderr);
    std::exit(1);
  }
}

// Writes the shadow; false when any of it didn't reach the file.
bool write_shadow_file(const PartName& name, const unsigned char* shadow, int64_t size) {
  FILE* file = create_output_file(name);
  const size_t wanted = static_cast<size_t>(size);
  bool written = size == 0 || std::fwrite(shadow, 1, wanted, file) == wanted;
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    std::printf("Error: Writing to <%s> failed.\n", name.text.c_str());
    // A partial shadow would pass for a whole one and spoil a later repair.
    remove_file(name.text.c_str());
  }
  return written;
}

}  // namespace

void cmd_split(int32_t count, char** list) {
  std::string base = "Part";
  int32_t requested_size = DEFAULT_PART_SIZE;
  bool no_shadow = false;
  option_scanner.report = 0;
  if (count == 0) show_split_page();

  input_name = list[0];
  FILE* input = nullptr;
  switch (open_regular_input(input_name, &input)) {
    case InputOpen::OPENED:
      break;
    case InputOpen::CANT_OPEN:
      std::printf("Can't open %s\n", input_name);
      show_split_page();
    case InputOpen::NOT_REGULAR:
      refuse_irregular_input();
  }
  set_large_buffer(input, BufferRole::INPUT);
  if (file_length(input) < 0) refuse_irregular_input();

  for (;;) {
    const int option = next_option(count, list, "s:no:");
    if (option == -1) break;
    if (option == 'n') {
      no_shadow = true;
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

  split_to_parts(input, base.c_str(), requested_size, no_shadow);
  std::fclose(input);
}

void split_to_parts(FILE* input, const char* base, int32_t requested_size, bool no_shadow) {
  const int64_t input_length = file_length(input);
  if (input_length < 0) refuse_irregular_input();
  const int64_t part_size = requested_size < input_length ? requested_size : input_length;
  const int64_t last_part = input_length == 0 ? 0 : (input_length - 1) / part_size;
  refuse_overwriting_input(input, base, last_part);

  PartName name;
  make_first_part_name(name, base);

  unsigned char* shadow = nullptr;
  if (!no_shadow) {
    // A zero-byte shadow (empty input) counts as allocated.
    const size_t shadow_size = part_size > 0 ? static_cast<size_t>(part_size) : 1;
    shadow = static_cast<unsigned char*>(std::calloc(shadow_size, 1));
    if (shadow == nullptr) {
      std::fputs("Not enough memory for shadowfile - running with\n", stderr);
      std::fputs("noshadow (-n) option on.\n", stderr);
      no_shadow = true;
    }
  }
  remove_leftovers(base, last_part, no_shadow);

  std::printf("Filesize: %" PRId64 " bytes\n", part_size);

  int64_t part_number = 0;
  set_part_number(name, part_number);
  FILE* part_file = create_part_file(name);
  ByteStream* output = stream_create(part_file, PART_STREAM_SIZE);
  ByteStream* reader = stream_create(input, INPUT_STREAM_SIZE);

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
    const int32_t got = stream_get_span(reader, &data, static_cast<int32_t>(span));
    if (got == 0) {
      finish_part_file(output, part_file);
      std::fprintf(stderr, "Error: Reading from <%s> failed.\n", input_name);
      std::exit(1);
    }
    if (in_part == part_size) {
      finish_part_file(output, part_file);
      set_part_number(name, ++part_number);
      in_part = 0;
      part_file = create_part_file(name);
      output = stream_create(part_file, PART_STREAM_SIZE);
    }
    stream_put_span(output, data, got);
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
  stream_free(reader);
  finish_part_file(output, part_file);

  bool shadow_written = true;
  if (!no_shadow) {
    set_shadow_suffix(name);
    shadow_written = write_shadow_file(name, shadow, part_size);
    ++part_number;
  }
  std::free(shadow);
  std::printf("Output: %" PRId64 " files\n", part_number + 1);
  if (!shadow_written) std::exit(1);
}
