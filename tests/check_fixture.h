// The check command's test fixture: a set written straight into the scratch
// folder (no split involved), with or without a checksum file, the
// folder's whole state, and a run that must leave that state as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "sum_fixture.h"

// Lines of check's report.
inline const std::string NOT_WHOLE = "P: the set is not whole.\n";
inline const std::string SHADOW_DIFFERS =
    "<P.SHA> doesn't match the parts: a part or the shadow file is damaged.\n";
// XOR can't see the parts' order nor parts of zero bytes: without a
// checksum file a set that agrees is never called whole.
inline std::string agree(const std::string& base, int parts) {
  return base + ": " + std::to_string(parts) +
         " parts and the shadow file agree; without a checksum file, the parts' order and parts "
         "of zero bytes can't be checked.\n";
}

// Every entry of a folder, recursively, with its contents ("<folder>",
// "<other>", or "link to ..." for a symbolic link, which is not followed).
using FolderState = std::map<std::string, std::string>;

class Check : public SumSet {
 protected:
  // The parts of data cut at part_size as <base>.000, ..., their shadow
  // file unless told not to, and no checksum file. Returns the parts.
  std::vector<std::string> write_set(const std::string& base, const std::string& data,
                                     size_t part_size, bool shadow = true) {
    make_set(base, data, part_size, shadow, false);
    return parts_;
  }

  void resize(const std::string& name, size_t size) {
    std::filesystem::resize_file(utf8_path(path(name)), size);
  }

  void remove(const std::string& name) { std::filesystem::remove_all(utf8_path(path(name))); }

  // Empties the scratch folder for the next case of a table.
  void clear_folder() {
    for (const auto& entry : std::filesystem::directory_iterator(utf8_path(dir_))) {
      std::filesystem::remove_all(entry.path());
    }
  }

  FolderState folder_state() const {
    namespace fs = std::filesystem;
    FolderState entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(utf8_path(dir_))) {
      const std::u8string relative = entry.path().lexically_relative(utf8_path(dir_)).u8string();
      const std::string name(relative.begin(), relative.end());
      if (entry.is_symlink()) {
        entries[name] = "link to " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<folder>";
      } else if (!entry.is_regular_file()) {
        entries[name] = "<other>";  // a FIFO: reading it would wait for a writer
      } else {
        // Large files by size and hash, so a state takes little memory.
        const std::string data = read_file(dir_ + "/" + name);
        entries[name] = data.size() <= 65536 ? data
                                             : std::to_string(data.size()) + " bytes, hash " +
                                                   std::to_string(std::hash<std::string>{}(data));
      }
    }
    return entries;
  }

  // Runs "check <word>" and asserts what it printed, its status, nothing on
  // standard error, and a folder left exactly as it was. The program is
  // started as one found on the PATH is, unless options say otherwise, so
  // that a rebuild line starts with "fragmoor" (how it names a program
  // started by a path is tested with the cycle that runs the line).
  void expect_check(const std::string& word, const std::string& out, int status,
                    RunOptions options = {}) {
    if (options.argv0.empty()) options.argv0 = "fragmoor";
    const FolderState before = folder_state();
    const RunResult result = run({"check", word}, options);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(folder_state() == before) << "check changed the folder";
    // The same again the way meant for parts larger than memory should
    // hold: the test build, told that parts over 1000 bytes are such parts,
    // folds them a block of 512 bytes at a time, and must say the same.
    if (options.tuning.empty() && options.user_id < 0) {
      options.tuning = "1000:512:2048:1024";
      const RunResult side_by_side = run({"check", word}, options);
      EXPECT_EQ(side_by_side.out, out) << "read side by side";
      EXPECT_EQ(side_by_side.err, "") << "read side by side";
      EXPECT_EQ(side_by_side.status, status) << "read side by side";
    }
  }
};
