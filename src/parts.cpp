// Part-file names and file length.
#include "parts.h"

#include "platform.h"

// The dot index is the base's length, so later suffix rewrites keep the base intact: base "a/b"
// gives "a/b.000" with dot 3.
void make_first_part_name(PartName& name, const char* base) {
  name.text.assign(base);
  name.dot = name.text.size();
  name.text += ".000";
}

void set_part_number(PartName& name, int64_t number) {
  // Cutting back to just past the dot drops whatever suffix stood before, three digits, "SHA",
  // "SUM" or a longer number.
  name.text.resize(name.dot + 1);
  if (number < 1000) {
    name.text += static_cast<char>('0' + number / 100);
    name.text += static_cast<char>('0' + (number / 10) % 10);
    name.text += static_cast<char>('0' + number % 10);
  } else {
    // Past 999 the three places have no room: the suffix grows instead.
    name.text += std::to_string(number);
  }
}

bool parse_part_suffix(const std::string& suffix, int64_t* number) {
  // More than 18 digits could overflow int64_t while accumulating, so such suffixes are refused
  // before the loop.
  if (suffix.size() < 3 || suffix.size() > 18) return false;
  // A leading zero is allowed only in the three-digit form, so "0005" is rejected and every number
  // has one spelling.
  if (suffix.size() > 3 && suffix[0] == '0') return false;
  int64_t value = 0;
  for (const char c : suffix) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (suffix.size() > 3 && value < 1000) return false;
  *number = value;
  return true;
}

bool part_number_of_leaf(const std::string& leaf, const std::string& base_leaf, int64_t* number) {
  // This also keeps the index in range: base "P" needs a leaf of at least 5 characters, such as
  // "P.000".
  if (leaf.size() < base_leaf.size() + 4 || leaf[base_leaf.size()] != '.') return false;
  return parse_part_suffix(leaf.substr(base_leaf.size() + 1), number) &&
         same_component(leaf.substr(0, base_leaf.size()), base_leaf);
}

bool names_a_part_of(const char* base, const std::string& name) {
  PartName first;
  make_first_part_name(first, base);
  // Only whether a number parses matters; its value is dropped.
  int64_t number = 0;
  return part_number_of_leaf(last_component(name), last_component(std::string(base)), &number) &&
         same_folder(name.c_str(), first.text.c_str());
}

void set_shadow_suffix(PartName& name) {
  name.text.resize(name.dot + 1);
  name.text += "SHA";
}

void set_checksum_suffix(PartName& name) {
  name.text.resize(name.dot + 1);
  name.text += "SUM";
}

int64_t file_length(FILE* file) {
  const int64_t here = stream_tell(file);
  stream_seek(file, 0, SEEK_END);
  const int64_t end = stream_tell(file);
  // The position is restored even when the end can't be told.
  stream_seek(file, here, SEEK_SET);
  return end < 0 ? -1 : end;
}
