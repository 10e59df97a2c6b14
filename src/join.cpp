// The join command: appends the part files <base>.000, <base>.001, ... in
// number order to one joined file, up to the first number under which no
// file exists (or exactly the parts the checksum file lists). A join that
// stops writes nothing under the joined name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "manual.h"
#include "output.h"
#include "part_copy.h"
#include "parts.h"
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
      set_unbuffered(part.file);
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
// hard or symbolic link, or the file the standard output is open on). The
// shadow file is not a part.
void refuse_part_as_joined(const char* base, const char* joined) {
  std::string place;
  if (!output_place(joined, &place)) place = joined;
  bool clash = names_a_part_of(base, place);
  FileId joined_id;
  if (!clash && output_target_id(joined, &joined_id)) {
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
    std::fprintf(stderr, "Error: <%s> is one of the part files - nothing written.\n",
                 output_display_name(joined).c_str());
    std::exit(1);
  }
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

// A join that stops writes nothing under the joined name: the temporary
// file goes and the name holds what it held. An output written in place
// keeps what reached it, and the user learns how much that is.
[[noreturn]] void stop_join(OutputFile& joined, PartCopier& copier, const PartName& stopped_at) {
  const bool in_place = output_in_place(joined);
  output_abandon(joined);
  part_copier_end(copier);
  if (in_place) {
    std::fprintf(stderr, "Not whole: <%s> received only the parts before <%s>.\n",
                 joined.name.c_str(), stopped_at.text.c_str());
  } else {
    std::fprintf(stderr, "Not written: <%s> is as it was.\n", joined.name.c_str());
  }
  std::exit(1);
}

// Without a checksum file the first missing number ends the set, unless
// the next number's part is there: then a part in the middle was lost, and
// joining the rest would give a file that is short inside.
void refuse_lost_middle_part(OutputFile& joined, PartCopier& copier, const PartName& missing,
                             int64_t number) {
  PartName next = missing;
  set_part_number(next, number + 1);
  if (!name_exists(next.text.c_str())) return;
  std::fprintf(stderr, "Error: <%s> is missing, but <%s> is there.\n", missing.text.c_str(),
               next.text.c_str());
  stop_join(joined, copier, missing);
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
  switch (output_open(joined, joined_name)) {
    case OutputOpen::OPENED:
      break;
    case OutputOpen::CANT_OPEN:
      std::printf("Can't open %s for writing.\n", joined_name);
      std::exit(1);
    case OutputOpen::REFUSED:
      std::exit(1);
  }
  set_unbuffered(joined.file);
  FileId joined_id;
  const bool joined_known = file_id_of_stream(joined.file, &joined_id);

  // With a checksum file, exactly the parts it lists are joined, each
  // checked: a part past them belongs to another set. An output written in
  // place gets no byte of a part before that part matched.
  PartCopier copier;
  part_copier_begin(copier, !sums.counts             ? PartCheck::NONE
                            : output_in_place(joined) ? PartCheck::BEFORE_WRITING
                                                      : PartCheck::WHILE_COPYING);
  int64_t number = 0;
  while (part.present) {
    const Checksum expected =
        sums.counts ? sums.part_sums[static_cast<size_t>(number)] : Checksum();
    switch (copy_part(copier, part.file, name, joined, joined_known ? &joined_id : nullptr,
                      expected)) {
      case PartCopy::COPIED:
        break;
      case PartCopy::UNREADABLE:
        stop_join(joined, copier, name);
      case PartCopy::MISMATCH:
        std::fprintf(stderr, "Error: <%s> doesn't match its checksum in <%s>.\n",
                     name.text.c_str(), sum_name.c_str());
        stop_join(joined, copier, name);
    }
    ++number;
    if (sums.counts && number == sums.parts) break;
    set_part_number(name, number);
    part = open_part(name, false);
  }
  if (sums.counts && number < sums.parts) {
    std::fprintf(stderr, "Error: <%s> is missing: <%s> lists %lld parts.\n", name.text.c_str(),
                 sum_name.c_str(), static_cast<long long>(sums.parts));
    stop_join(joined, copier, name);
  }
  if (!sums.counts) refuse_lost_middle_part(joined, copier, name, number);
  part_copier_end(copier);

  // The rename comes before the closing report, so "Done writing" is only
  // said of a whole join that reached the joined name.
  if (!output_finish(joined)) {
    std::fprintf(stderr, "Error: Writing to <%s> failed.\n", joined.name.c_str());
    std::exit(1);
  }
  std::fprintf(stderr, "Done writing %s\n", joined.name.c_str());
}
