// The check of a set in three steps: a survey of which part files and
// shadow file are there and how large, one pass over their contents, and
// the report of what is wrong. No step creates, changes or removes a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"
#include "sumfile.h"

// One file of the set, as far as it is known.
struct SetFile {
  std::string name;        // as the part-name scheme builds it
  int64_t number = -1;     // part number; -1 for the shadow file
  bool present = false;    // something stands under the name
  bool readable = false;   // a regular file that opened (and, after the pass, read to its end)
  int64_t size = -1;       // bytes; -1 when it couldn't be opened
  bool hashed = false;     // read whole in a pass against a checksum file
  Checksum sum;            // ... and its checksum
};

// What stands in the folder under the base name.
struct SetSurvey {
  std::string base;              // as given, or the base of a part or shadow file named
  std::vector<SetFile> parts;    // the present parts, in number order
  SetFile shadow;                // present or not
  int64_t full_size = 0;         // S: what every part but the last, and the shadow file, should hold
  std::string first_part_name;   // <base>.000, for the report of a set without parts
};

// What the content pass found beyond readability.
struct ShadowFold {
  bool done = false;     // every part and the shadow file were read and folded
  bool agrees = false;   // ... and their exclusive-or is zero throughout
};

// Finds the set of the word (a base name, or the name of one of its parts
// or of its shadow file): the parts by number, those past a gap by a
// listing of the folder, their sizes, and S.
SetSurvey check_survey(const char* word);
// Reads every present, readable file of the set once, in number order and
// the shadow file last; marks the files that can't be read to their end.
// Folds parts and shadow file together when the survey found nothing else
// wrong. Ends the process with status 1 when the fold's memory can't be had.
ShadowFold check_contents(SetSurvey& set);
// Prints one line per problem and the verdict on standard output; true when
// the set is whole. other_fault: a fault found elsewhere (a damaged
// checksum file) makes the set not whole whatever its parts say.
bool check_report(const SetSurvey& set, const ShadowFold& fold, bool other_fault);

// With a checksum file that counts and can be read, its numbers and lines
// take the place of the guesses: the pass hashes every listed file of the
// right size (and folds nothing), and the report names each file that is
// missing, of the wrong size, unreadable or unlike its checksum, a part
// past the listed ones, and where exactly one file is wrong the command
// that rebuilds it.
void check_hash_listed(SetSurvey& set, const SumFile& sums);
bool check_report_against(const SetSurvey& set, const SumFile& sums, const std::string& sum_name);
