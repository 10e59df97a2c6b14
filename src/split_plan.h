// What a split writes and removes under its base name, and the check that
// every step of it can be done, made before anything on disk changes.
#pragma once

#include <cstdint>
#include <string>

#include "parts.h"
#include "platform.h"

// Where a file the run writes goes: its name with symbolic links followed,
// and the attributes of the earlier file there, which the new one keeps
// (known is false when nothing stands there).
struct WriteTarget {
  std::string place;
  KeptAttributes kept;
};

// Looks up where name is written, and whether it may be: false for a link
// the system wouldn't follow or that leads to anything but a regular file,
// anything but a regular file at the name, an earlier file this user may
// not write or replace, and a new name the file system can't take.
bool find_write_target(const std::string& name, WriteTarget* target);

// Earlier parts that are to go, numbers first to end - 1 (none when equal).
struct PartRange {
  int64_t first = 0;
  int64_t end = 0;
};

// The earlier parts past the new last one: those up to the first number
// with nothing under it and, where only the number right after the last
// part is missing, the run of parts that follows that gap, so that no part
// of an earlier set waits right after a gap of one.
PartRange leftover_parts(const char* base, int64_t last_part);

struct SplitPlan {
  PartName first;  // <base>.000
  WriteTarget first_target;
  PartName shadow;  // <base>.SHA
  WriteTarget shadow_target;
  bool writes_shadow = false;
  PartName sums;  // <base>.SUM
  WriteTarget sums_target;
  bool writes_sums = false;
  bool earlier_sums = false;  // a checksum file of an earlier split stands there
  int64_t last_part = 0;
  PartRange leftovers;
};

// Finds out what a run writes and removes, and ends the run with its
// message where any of it can't be done: a name it writes, or a link there
// that leads to the file of another name the run writes or removes
// ("Filesize", then "Couldn't open"), a file it must remove, a foreign
// file where -c writes the checksum file. Nothing on disk has changed by
// then.
SplitPlan plan_split(const char* base, int64_t last_part, bool writes_shadow, bool writes_sums,
                     int64_t part_size);

// Once the new first part is whole, and before any later part is written,
// the earlier shadow file, the earlier checksum file and the parts
// past the new last one go, each said so, so that no mix of two sets can be
// rebuilt, checked or joined. A name removed and not written again goes
// itself: where it is a link, the file it leads to stays.
void remove_earlier_set(const SplitPlan& plan);

// "Filesize: ..." and "Couldn't open <name> for writing.", status 1.
[[noreturn]] void refuse_unwritable(int64_t part_size, const std::string& name);
