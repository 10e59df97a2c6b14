// The split command's test fixture: runs "split" in the scratch folder and
// checks the part files, the shadow file and the messages it leaves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

inline const std::string DONE_SHADOW = "\nDone! Writing Shadowfile.\n";
inline const std::string DONE_PLAIN = "\nDone!                    \n";

// <base>.000 ... <base>.999, then <base>.1000 and on.
inline std::string part_name(const std::string& base, int64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, number < 1000 ? "%03lld" : "%lld",
                static_cast<long long>(number));
  return base + "." + digits;
}

// What a split of input should leave behind and print.
struct Expected {
  std::vector<std::string> parts;
  bool shadow = true;
  std::string shadow_bytes;
  std::string out;
  std::string err;
};

class Split : public ScratchTest {
 protected:
  // Runs "split" with the given words after it.
  RunResult split(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), "split");
    return run(args, options);
  }

  // Files in the scratch folder, input included, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every entry under the scratch folder, recursively, with what it holds:
  // a file's bytes, "link to <target>", "<folder>", or "<special>" for a
  // FIFO, socket or device (never opened).
  std::map<std::string, std::string> entries() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(utf8_path(dir_))) {
      const std::string name = entry.path().lexically_relative(utf8_path(dir_)).string();
      if (entry.is_symlink()) {
        found[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        found[name] = "<folder>";
      } else if (entry.is_regular_file()) {
        found[name] = read_file(entry.path().string());
      } else {
        found[name] = "<special>";
      }
    }
    return found;
  }

  void expect_split(const RunResult& result, const Expected& expected, const std::string& base) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
    for (size_t k = 0; k < expected.parts.size(); ++k) {
      const std::string name = part_name(base, static_cast<int64_t>(k));
      ASSERT_TRUE(file_exists(path(name))) << name;
      EXPECT_TRUE(read_file(path(name)) == expected.parts[k]) << name;
    }
    const std::string next = part_name(base, static_cast<int64_t>(expected.parts.size()));
    EXPECT_FALSE(file_exists(path(next))) << next;
    if (expected.shadow) {
      ASSERT_TRUE(file_exists(path(base + ".SHA")));
      EXPECT_TRUE(read_file(path(base + ".SHA")) == expected.shadow_bytes);
    } else {
      EXPECT_FALSE(file_exists(path(base + ".SHA")));
    }
  }
};
