// The check of a set in three steps: a survey of which part files and
// shadow file are there and how large, one pass over their contents, and
// the report of what is wrong. No step creates, changes or removes a file.
// check.cpp checks a set by its sizes and shadow file; check_sums.cpp
// against its checksum file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "checksum.h"
#include "platform.h"
#include "sumfile.h"

// One file of the set, as far as it is known.
struct SetFile {
  std::string name;        // as the part-name scheme builds it
  int64_t number = -1;     // part number; -1 for the shadow file
  bool present = false;    // something stands under the name
  bool readable = false;   // a regular file that opened (and, after the pass, read to its end)
  int64_t size = -1;       // bytes; -1 when it couldn't be opened
  bool known = false;      // id holds the file's identity
  FileId id;
  std::string same_as;     // an earlier file of the set that is this same file, or ""
  bool hashed = false;     // read whole in a pass against a checksum file
  Checksum sum;            // ... and its checksum
};

// What stands in the folder under the base name.
struct SetSurvey {
  std::string base;              // as given, or the set a part, shadow or checksum file names
  std::vector<SetFile> parts;    // the present parts of the set, in number order
  std::vector<SetFile> ignored;  // numbered files set aside past a gap, in number order
  SetFile shadow;                // present or not
  int64_t full_size = 0;         // S: what every part but the last, and the shadow file, should hold
  std::string first_part_name;   // <base>.000, for the report of a set without parts
};

// Finds the set of the word (a base name, or the name of one of its parts,
// its shadow file or its checksum file): the parts by number, those past a
// gap by a listing of the folder, their sizes and identities, and S.
SetSurvey check_survey(const char* word);

// The first number at or above from with no part under it.
int64_t first_missing_number(const SetSurvey& set, int64_t from);
// Moves the parts that lie past the gap at the first missing number at or
// above from into set.ignored: every run of parts that begins after two or
// more missing numbers, up to a run that begins right after a single one
// (join would stop there with an error, so from there on every file
// counts). Nothing moves when the gap itself is a single number.
void set_aside_past_gap(SetSurvey& set, int64_t from);

// A fold of files by exclusive-or over its first length bytes; the pass
// says whether it came to zero bytes throughout.
struct PassFold {
  int64_t length = 0;
  bool zero = true;
};
// One file for the pass and what to do with its bytes: fold them into one
// of the pass's folds (its index; -1 for none), and hash them.
struct PassFile {
  SetFile* file = nullptr;
  int fold = -1;
  bool hashed = false;
};
// Reads each file once to its surveyed end, showing on a terminal which
// file is read; a file that can't be read to its end is no longer
// readable. Folds of up to the in-memory limit (tuning.h) are held in
// memory and the files read one after the other; larger ones are made a
// block at a time, the files read side by side. Ends the process with
// status 1 when not even that memory can be had.
void check_pass(const std::vector<PassFile>& files, std::vector<PassFold>& folds);

// Without a usable checksum file: reads every file of the set once, folds
// the parts and shadow file together when nothing else is wrong, decides
// which files past a gap are no part of it, prints one line per problem
// and the verdict on standard output. True when the set is whole.
// sum_fault: a damaged checksum file makes the set not whole whatever its
// parts say.
bool check_by_shadow(SetSurvey& set, bool sum_fault);
// With a checksum file that counts and can be read: its numbers and lines
// take the place of the guesses (check_sums.cpp).
bool check_by_sums(SetSurvey& set, const SumFile& sums, const std::string& sum_name);

// ---- Lines of the report that both ways print.
// The numbers from to to - 1, which have nothing under their names.
void report_missing(const std::string& base, int64_t from, int64_t to);
// A file set aside past a gap.
void report_ignored(const SetFile& file);
// Finds, among the parts and the shadow file, the names that reach a file
// an earlier one reaches (SetFile::same_as); true when there is one.
bool find_same_files(SetSurvey& set);
// "<a> is the same file as <b>.", after the later of the two.
void report_same_file(const SetFile& file);
// Before the verdict, where more files are wrong than the shadow file can
// rebuild.
void report_lost(int64_t count);
