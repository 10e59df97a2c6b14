// The join command: appends the part files <base>.000, <base>.001, ... in
// number order to one joined file, up to the first number under which no
// file exists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "manual.h"
#include "output.h"
#include "parts.h"
#include "stream.h"
#include "sumfile.h"

namespace {

// What opening a part file gave: the end of the sequence, a part to copy,
// or something named like a part that can't be read (a folder, a FIFO, a
// device, and for a later part also a file without read permission or a
// symbolic link that leads nowhere or in a loop).
struct PartOpen {
  FILE* file = nullptr;
  bool present = false;
};

PartOpen open_part(const PartName& name, bool first) {
  PartOpen part;
  switch (open_regular_input(name.text.c_str(), &part.file)) {
    case InputOpen::OPENED:
      set_large_buffer(part.file, BufferRole::INPUT);
      part.present = true;
      break;
    case InputOpen::NOT_REGULAR:
      part.present = true;
      break;
    case InputOpen::CANT_OPEN:
      // Only a number with nothing at all under its name ends the sequence
      // quietly; a part that is there but unreadable must not shorten the
      // joined file unnoticed. The first part is reported either way.
      part.present = !first && name_exists(name.text.c_str());
      break;
  }
  return part;
}

// A joined file under a part's name would be read as a part by this join
// (or the next one), so a name of the set's scheme is refused whether or
// not that part exists, and so is any other name of an existing part (a
// hard or symbolic link). The shadow file is not a part.
void refuse_part_as_joined(const char* base, const char* joined) {
  std::string place;
  if (!follow_links(joined, &place)) place = joined;
  bool clash = names_a_part_of(base, place);
  FileId joined_id;
  if (!clash && file_id_of_name(joined, &joined_id)) {
    PartName part;
    make_first_part_name(part, base);
    for (int64_t number = 0; !clash; ++number) {
      set_part_number(part, number);
      FileId part_id;
      if (!file_id_of_name(part.text.c_str(), &part_id)) break;
      clash = same_file(part_id, joined_id);
    }
  }
  if (clash) {
    std::fprintf(stderr, "Error: <%s> is one of the part files - nothing written.\n", joined);
    std::exit(1);
  }
}

// A join checked against a checksum file reads in large blocks and hashes
// each one as it passes, while it is still in the cache: that costs less
// than handing it to another thread.
constexpr size_t CHECKED_BLOCK_SIZE = size_t{1} << 20;

struct CheckedJoin {
  ChecksumState hash;
  unsigned char* block = nullptr;
};

// Appends one part file to the joined file and closes the part. False when
// the part couldn't be read to its end; that is reported here. A failed
// write ends the process. With checked, the part's bytes are hashed as
// they pass and its checksum goes to *sum.
bool copy_part(FILE* part, const PartName& name, OutputFile& joined, const FileId* joined_id,
               CheckedJoin* checked, Checksum* sum) {
  char* buffer = nullptr;
  if (checked == nullptr) {
    buffer = static_cast<char*>(std::malloc(static_cast<size_t>(JOIN_BUFFER_SIZE)));
    if (buffer == nullptr) fail_buffer_allocation(JOIN_BUFFER_SIZE);
  }
  std::fprintf(stderr, "Reading %s\n", name.text.c_str());
  if (part == nullptr) {  // no file to read from
    std::free(buffer);
    std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name.text.c_str());
    return false;
  }

  // A part that turned into the joined file after the check up front (a
  // symbolic link to the joined name, which only now exists) would grow as
  // fast as it is read: it counts as unreadable.
  FileId part_id;
  bool failed = joined_id != nullptr && file_id_of_stream(part, &part_id) &&
                same_file(part_id, *joined_id);
  if (checked != nullptr) checksum_begin(checked->hash);
  while (!failed) {
    char* block = checked != nullptr ? reinterpret_cast<char*>(checked->block) : buffer;
    const size_t size = checked != nullptr ? CHECKED_BLOCK_SIZE : static_cast<size_t>(JOIN_BUFFER_SIZE);
    const size_t got = std::fread(block, 1, size, part);
    if (std::ferror(part)) {
      failed = true;
    } else if (got == 0) {
      break;
    } else {
      if (checked != nullptr) checksum_add(checked->hash, block, static_cast<int64_t>(got));
      if (std::fwrite(block, 1, got, joined.file) != got || std::ferror(joined.file)) {
        std::fprintf(stderr, "Error: Writing to <%s> failed.\n", joined.name.c_str());
        std::fclose(part);
        output_abandon(joined);  // the failure is reported already
        std::exit(1);
      }
    }
  }
  if (checked != nullptr) *sum = checksum_finish(checked->hash);
  std::free(buffer);
  if (std::fclose(part) != 0) failed = true;
  if (failed) std::fprintf(stderr, "Error: Reading from <%s> failed.\n", name.text.c_str());
  return !failed;
}

// The set's checksum file, when it counts: a damaged one is refused before
// anything is written (remove it to join without it). Anything else under
// its name is not used, and join says so.
SumFile read_checksum_file(const char* base, std::string* sum_name) {
  PartName name;
  make_first_part_name(name, base);
  set_checksum_suffix(name);
  *sum_name = name.text;
  SumFile sums = sum_file_read(name.text.c_str());
  if (!sums.counts && name_exists(name.text.c_str())) {
    std::fprintf(stderr, "Note: <%s> is not a checksum file of this set; it was not used.\n",
                 name.text.c_str());
  }
  if (sums.counts && sums.damaged) {
    std::fprintf(stderr, "Error: <%s> is damaged: line %lld can't be read.\n", name.text.c_str(),
                 static_cast<long long>(sums.bad_line));
    std::exit(1);
  }
  return sums;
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
  std::string sum_name;
  const SumFile sums = read_checksum_file(list[0], &sum_name);
  // The first part is opened before the joined file is created or emptied,
  // so that a wrong base name leaves an existing file alone.
  PartOpen part = open_part(name, true);
  if (!part.present) {
    report_nothing_read(name);
    std::exit(1);
  }
  OutputFile joined;
  if (!output_open(joined, joined_name)) {
    std::printf("Can't open %s for writing.\n", joined_name);
    std::exit(1);
  }
  set_large_buffer(joined.file, BufferRole::OUTPUT);
  FileId joined_id;
  const bool joined_known = file_id_of_stream(joined.file, &joined_id);

  // With a checksum file, exactly the parts it lists are joined, each
  // checked as it is copied: a part past them belongs to another set.
  CheckedJoin checked;
  if (sums.counts) {
    checked.block = static_cast<unsigned char*>(std::malloc(CHECKED_BLOCK_SIZE));
    if (checked.block == nullptr) fail_buffer_allocation(CHECKED_BLOCK_SIZE);
  }
  int64_t number = 0;
  bool read_failed = false;
  while (part.present) {
    Checksum sum;
    if (!copy_part(part.file, name, joined, joined_known ? &joined_id : nullptr,
                   sums.counts ? &checked : nullptr, &sum)) {
      read_failed = true;
      break;
    }
    if (sums.counts && !(sum == sums.part_sums[static_cast<size_t>(number)])) {
      std::fprintf(stderr, "Error: <%s> doesn't match its checksum in <%s>.\n", name.text.c_str(),
                   sum_name.c_str());
      read_failed = true;
      ++number;  // its bytes are in the joined file
      break;
    }
    ++number;
    if (sums.counts && number == sums.parts) break;
    set_part_number(name, number);
    part = open_part(name, false);
  }
  if (sums.counts && !read_failed && number < sums.parts) {
    std::fprintf(stderr, "Error: <%s> is missing: <%s> lists %lld parts.\n", name.text.c_str(),
                 sum_name.c_str(), static_cast<long long>(sums.parts));
    read_failed = true;
  }
  std::free(checked.block);

  // A join cut short by a part it couldn't read never replaces a file that
  // was there; where nothing was, what it read is kept. The rename comes
  // before the closing report, so "Done writing" is only said of bytes
  // that reached the joined name.
  if (read_failed && joined.existed) {
    output_abandon(joined);
  } else if (!output_finish(joined)) {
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
