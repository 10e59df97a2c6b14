// The join command: appends the part files <base>.000, <base>.001, ... in
// number order to one joined file, up to the first number that can't be
// opened.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "manual.h"
#include "parts.h"

namespace {

// stdio ignores the size asked for when it allocates a stream's buffer
// itself and takes the file system's block size (a few KiB), so the streams
// get buffers of their own: each 20000-byte block then costs a memory copy
// instead of a system call. Static, so they outlive any exit that still
// flushes the joined file. One part file is open at a time.
constexpr size_t STREAM_BUFFER_SIZE = size_t{1} << 20;
char part_stream_buffer[STREAM_BUFFER_SIZE];
char joined_stream_buffer[STREAM_BUFFER_SIZE];

void give_stream_buffer(FILE* file, char* buffer) {
  // On refusal the stream keeps stdio's own buffer: slower, still correct.
  (void)std::setvbuf(file, buffer, _IOFBF, STREAM_BUFFER_SIZE);
}

FILE* open_part(const PartName& name) {
  FILE* part = std::fopen(name.text.c_str(), "rb");
  if (part != nullptr) give_stream_buffer(part, part_stream_buffer);
  return part;
}

// Opening the joined file for writing would empty a part before it is read,
// so a joined file that is one of the parts (same name, another spelling of
// it, a hard or symbolic link) is refused before anything is touched. The
// shadow file is not a part.
void refuse_part_as_joined(const char* base, const char* joined) {
  FileId joined_id;
  if (!file_id_of_name(joined, &joined_id)) return;  // absent: it is no part
  PartName part;
  make_first_part_name(part, base);
  for (int64_t number = 0;; ++number) {
    set_part_number(part, number);
    FileId part_id;
    if (!file_id_of_name(part.text.c_str(), &part_id)) return;
    if (same_file(part_id, joined_id)) {
      std::fprintf(stderr, "Error: <%s> is one of the part files - nothing written.\n", joined);
      std::exit(1);
    }
  }
}

[[noreturn]] void fail_buffer() {
  std::fprintf(stderr, "Captain, sensors reveal a distortion in the\n");
  std::fprintf(stderr, "space/time continuum. We cannot find space\n");
  std::fprintf(stderr, "for our %d bytes buffer at this time\n", JOIN_BUFFER_SIZE);
  std::fprintf(stderr, "Starfleet is aborting our mission.\n");
  std::exit(1);
}

// Appends one part file to the joined file and closes the part. False when
// the part couldn't be read to its end; that is reported here. A failed
// write ends the process.
bool copy_part(FILE* part, const PartName& name, FILE* joined, const char* joined_name,
               const FileId* joined_id) {
  char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(JOIN_BUFFER_SIZE)));
  if (buffer == nullptr) fail_buffer();
  std::fprintf(stderr, "Reading %s\n", name.text.c_str());

  // A part that turned into the joined file after the check up front (a
  // symbolic link to the joined name, which only now exists) would grow as
  // fast as it is read: it counts as unreadable.
  FileId part_id;
  bool failed = joined_id != nullptr && file_id_of_stream(part, &part_id) &&
                same_file(part_id, *joined_id);
  while (!failed) {
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(JOIN_BUFFER_SIZE), part);
    if (std::ferror(part)) {
      failed = true;  // e.g. a folder named like a part
    } else if (got == 0) {
      break;
    } else if (std::fwrite(buffer, 1, got, joined) != got || std::ferror(joined)) {
      std::fprintf(stderr, "Error: Writing to <%s> failed.\n", joined_name);
      std::fclose(part);
      std::fclose(joined);  // the failure is reported already
      std::exit(1);
    }
  }
  std::free(buffer);
  if (std::fclose(part) != 0) failed = true;
  if (failed) std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name.text.c_str());
  return !failed;
}

void report_nothing_read(const PartName& first) {
  std::fprintf(stderr, "Couldn't find %s for reading - nothing read.\n", first.text.c_str());
}

}  // namespace

void cmd_join(int32_t count, char** list) {
  if (count != 3) show_join_page();
  PartName name;
  make_first_part_name(name, list[0]);
  if (std::strcmp(list[1], "as") != 0) show_join_page();
  const char* joined_name = list[2];

  refuse_part_as_joined(list[0], joined_name);
  // The first part is opened before the joined file is created or emptied,
  // so that a wrong base name leaves an existing file alone.
  FILE* part = open_part(name);
  if (part == nullptr) {
    report_nothing_read(name);
    std::exit(1);
  }
  FILE* joined = std::fopen(joined_name, "wb");
  if (joined == nullptr) {
    std::printf("Can't open %s for writing.\n", joined_name);
    std::exit(1);
  }
  give_stream_buffer(joined, joined_stream_buffer);
  FileId joined_id;
  const bool joined_known = file_id_of_stream(joined, &joined_id);

  int64_t number = 0;
  bool read_failed = false;
  while (part != nullptr) {
    if (!copy_part(part, name, joined, joined_name, joined_known ? &joined_id : nullptr)) {
      read_failed = true;
      break;
    }
    ++number;
    set_part_number(name, number);
    part = open_part(name);
  }

  // Closed before the closing report, so "Done writing" is only said of
  // bytes that reached the file.
  if (std::fclose(joined) != 0) {
    std::fprintf(stderr, "Error: Writing to <%s> failed.\n", joined_name);
    std::exit(1);
  }
  if (number == 0) {
    report_nothing_read(name);  // the first part failed; its name still ends in .000
  } else {
    std::fprintf(stderr, "Done writing %s\n", joined_name);
  }
  if (read_failed) std::exit(1);
}
