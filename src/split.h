// What split's two ways of writing a set share: split.cpp cuts the input
// in order, holding the shadow file's fold in memory; split_large.cpp
// reads parts larger than memory should hold side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "output.h"
#include "split_plan.h"

// The checksum file (-c), written under a temporary name until the set is
// whole. A write that fails is noted and reported once, at the end, as
// for the shadow file.
struct SumWriter {
  OutputFile output;
  bool failed = false;
};

void sum_writer_put(SumWriter& sums, const std::string& line);
// Renames the checksum file (named name) into place; false, with the
// shadow file's message, when any of it didn't reach the file.
bool sum_writer_finish(SumWriter& sums, const std::string& name);

// Where a part after the first is written, looked up once more just
// before it is (the plan has checked the name).
WriteTarget later_part_target(const std::string& name);

// "Couldn't open <name> for writing.", status 1.
[[noreturn]] void refuse_unopened(const std::string& name);

// Writes the set of parts larger than memory should hold, with its shadow
// file: window w of every part (the input at k x part size + w) in turn,
// each part's bytes into its own temporary file and their fold into the
// shadow file's, so that every byte of the input is read once and every
// byte of the set written once. Every temporary file is made before
// anything of an earlier set goes; all are renamed into place at the end,
// the first part last.
void split_side_by_side(FILE* input, const char* input_name, const SplitPlan& plan,
                        int64_t input_length, int64_t part_size, bool with_sums);

// Splits a stream (split_stream.cpp), read once to its end, into a new
// set only: where any file of a set stands under the base name, it refuses
// before reading anything. A run that ends without a whole set takes away
// what it wrote. input_label names the input in messages.
void split_stream(FILE* input, const char* input_label, const char* base, int64_t requested_size,
                  bool no_shadow, bool with_sums);
