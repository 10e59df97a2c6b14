// Join's copy of one part into the joined file: as it is, hashed as it
// passes (a joined file under a temporary name, dropped after a mismatch),
// or checked before any of its bytes is written (a joined file written in
// place, such as the standard output, which can't take bytes back).
#pragma once

#include <cstddef>
#include <cstdio>

#include "checksum.h"
#include "output.h"
#include "parts.h"

enum class PartCheck { NONE, WHILE_COPYING, BEFORE_WRITING };

// What the copies share across parts: the blocks, and for checks before
// writing the part held in memory.
struct PartCopier {
  PartCheck check = PartCheck::NONE;
  unsigned char* block = nullptr;
  unsigned char* held = nullptr;  // the part read so far, up to HELD_PART_MOST bytes
  size_t held_capacity = 0;
};

enum class PartCopy { COPIED, UNREADABLE, MISMATCH };

// A part up to this size is read once, held in memory and written after its
// check; a larger one (or one memory can't hold) is read twice, hashed and
// then written while it is hashed again.
constexpr size_t HELD_PART_MOST = size_t{32} << 20;

// Ends the process with status 1 when memory for the block runs out.
void part_copier_begin(PartCopier& copier, PartCheck check);
void part_copier_end(PartCopier& copier);

// Says "Reading <name>", appends the part to the joined file and closes the
// part (null: a part that is there but can't be opened). UNREADABLE when it
// couldn't be read to its end (reported here, as is a part that turned out
// to be the joined file, joined_id when known); MISMATCH when it isn't
// expected (not reported here: the caller knows the checksum file). A
// failed write is reported, the joined file abandoned and the process
// ended with status 1.
PartCopy copy_part(PartCopier& copier, FILE* part, const PartName& name, OutputFile& joined,
                   const FileId* joined_id, const Checksum& expected);
