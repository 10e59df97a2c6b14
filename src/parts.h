// Part-file names (<base>.000, <base>.001, ..., the shadow file <base>.SHA
// and the checksum file <base>.SUM) and the length of an open file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A part-file name: the base name, a dot and the suffix after it. Only the
// suffix is ever rewritten as the commands move from part to part.
struct PartName {
  std::string text;  // the whole name
  size_t dot = 0;    // index of the dot after the base name
};

// Builds <base>.000; the dot position is the base name's length.
void make_first_part_name(PartName& name, const char* base);
// Numbers 0-999 are written as three digits, larger ones in plain decimal.
void set_part_number(PartName& name, int64_t number);
// True when the text after the dot is a part number as set_part_number
// writes it (000-999, then 1000 and on without leading zeros); the number
// goes to *number.
bool parse_part_suffix(const std::string& suffix, int64_t* number);
// True when leaf (a name without folder) is the part name the scheme gives
// base_leaf for some number, by the file system's rules for letter case;
// the number goes to *number. "P.0005" and "P.01000" are no part names.
bool part_number_of_leaf(const std::string& leaf, const std::string& base_leaf, int64_t* number);
// True when name is the name of one of base's part files by the scheme, in
// the same folder (compared by identity) and by the file system's rules for
// letter case, whether or not that file exists.
bool names_a_part_of(const char* base, const std::string& name);
// Turns the name into the shadow file's name, <base>.SHA.
void set_shadow_suffix(PartName& name);
// Turns the name into the checksum file's name, <base>.SUM.
void set_checksum_suffix(PartName& name);

// Length of an open file in bytes, -1 when the end can't be told; the
// stream's position is left where it was.
int64_t file_length(FILE* file);
