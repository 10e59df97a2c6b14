// The join command's test fixture: part files written straight into the
// scratch folder, and the folder's listing.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

// <base>.000 ... <base>.999, then <base>.1000 and on.
inline std::string part_file(const std::string& base, int number) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%03d", number);
  return base + suffix;
}

class Join : public ScratchTest {
 protected:
  // Writes <base>.000, <base>.001, ... with the given contents and returns
  // their concatenation.
  std::string make_parts(const std::string& base, const std::vector<std::string>& contents) {
    std::string all;
    for (size_t i = 0; i < contents.size(); ++i) {
      write_file(path(part_file(base, static_cast<int>(i))), contents[i]);
      all += contents[i];
    }
    return all;
  }

  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};
