// Sets written by the test itself (not by the tool): the parts of an
// input, their shadow file and <base>.SUM listing them, and the names of
// their files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "checksum.h"
#include "harness.h"
#include "sumfile.h"

inline Checksum checksum_of(const std::string& bytes) {
  ChecksumState state;
  checksum_begin(state);
  checksum_add(state, bytes.data(), static_cast<int64_t>(bytes.size()));
  return checksum_finish(state);
}

// <base>.000 ... <base>.999, then <base>.1000 and on.
inline std::string numbered(const std::string& base, size_t number) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, number < 1000 ? ".%03zu" : ".%zu", number);
  return base + suffix;
}

class SumSet : public ScratchTest {
 protected:
  // Cuts input into parts of part_size and writes them, the shadow file
  // (unless shadow is false) and, unless with_sums is false, the checksum file
  // listing them all.
  void make_set(const std::string& base, const std::string& input, size_t part_size,
                bool shadow = true, bool with_sums = true) {
    parts_.clear();
    for (size_t at = 0; at < input.size() || parts_.empty(); at += part_size) {
      parts_.push_back(input.substr(at, part_size));
    }
    std::string sums = sum_file_header(static_cast<int64_t>(input.size()),
                                       static_cast<int64_t>(parts_.size()),
                                       static_cast<int64_t>(parts_[0].size()));
    for (size_t k = 0; k < parts_.size(); ++k) {
      write_file(path(numbered(base, k)), parts_[k]);
      sums += sum_file_line(checksum_of(parts_[k]), numbered(base, k));
    }
    if (shadow) {
      write_file(path(base + ".SHA"), xor_of(parts_));
      sums += sum_file_line(checksum_of(xor_of(parts_)), base + ".SHA");
    }
    if (with_sums) write_file(path(base + ".SUM"), sums);
  }

  // Changes one byte of a file in the scratch folder.
  void flip_byte(const std::string& name, size_t at) const {
    std::string bytes = read_file(path(name));
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    write_file(path(name), bytes);
  }

  std::vector<std::string> parts_;
};
