// The checksum file <base>.SUM that `split -c` writes beside a set: its
// header line, one line per file, and reading it back.
//
//   # fragmoor: <length> bytes, <parts> parts of <part size> bytes, XXH128
//   <32 hex digits>  <name of part 0>
//   ...
//   <32 hex digits>  <name of the shadow file>     (when the set has one)
//
// Line k + 2 belongs to part k and the line after the parts to the shadow
// file, whatever names they carry: the names are there for `xxhsum -c`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"

// What a checksum file says, as read by sum_file_read.
struct SumFile {
  // A regular file that is empty, whose first line starts with
  // "# fragmoor" (after an optional UTF-8 byte order mark), or one of whose
  // first ten lines has the form of any tool's checksum line (at least 8
  // hex digits, an optional backslash before them, two blanks, a name): a
  // damaged header doesn't make it something else. Anything else under
  // the name is no checksum file, and nothing below is set.
  bool counts = false;
  // A counted file that isn't our header, whose numbers don't fit together
  // or whose lines aren't one readable line per part plus at most one for
  // the shadow file (then blank lines alone); bad_line is then the first
  // line at fault (1 for the header). Lines may end in CR LF, the last one
  // without a newline.
  bool damaged = false;
  int64_t bad_line = 0;
  // Line 1's numbers (set whenever the file counts and they can be read).
  int64_t length = 0;
  int64_t parts = 0;
  int64_t part_size = 0;
  // The rest only for a file that counts and is not damaged.
  std::vector<Checksum> part_sums;  // one per part, in number order
  bool has_shadow = false;
  Checksum shadow_sum;
};

// Line 1, with its "\n".
std::string sum_file_header(int64_t length, int64_t parts, int64_t part_size);
// The line of one file, with its "\n": the name without its folder, and a
// name holding a newline, a carriage return or a backslash written as GNU
// sha256sum writes it (a backslash before the digits; "\n", "\r", "\\").
std::string sum_file_line(const Checksum& value, const std::string& name);

// Reads the checksum file of that name.
SumFile sum_file_read(const char* name);

// The exact length of part number part (0 to parts - 1) of a counted,
// undamaged file: the part size, and for the last part the length less the
// full parts before it.
int64_t sum_file_part_length(const SumFile& sums, int64_t part);
