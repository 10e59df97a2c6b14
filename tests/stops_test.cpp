// Runs stopped or failed at every step that changes the disk, through the
// test build's fault hook (a kill that runs no exit handler, or a step that
// fails as if the system refused it). Whatever the moment, no file is left
// that passes for a good one: a join of the base gives the earlier file,
// the new one, or says there is nothing to join; a joined or repaired name
// holds what it held before or the whole result.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "checksum.h"
#include "harness.h"
#include "sumfile.h"

namespace fs = std::filesystem;

namespace {

// Files a killed split may leave besides the set: at most this many
// temporary files (the first part's, the part being written, the shadow
// file's and the checksum file's); where parts too large to hold are
// written side by side, one per part and the shadow and checksum files'.
constexpr int MOST_TEMPORARIES_LEFT = 4;
// The test build, told that parts over 1000 bytes are too large to hold.
const std::string SIDE_BY_SIDE = "1000:4096:16384:8192";

// The steps the hook counts, and how far to count: past the last step a
// run reaches (a create, a remove and a rename per part, and a few more),
// the fault never comes and the run must succeed.
const std::vector<std::string> STEPS = {"create", "remove", "rename"};
constexpr int MOST_STEPS = 12;

// The parts a split of data into parts of part_size bytes makes, and the
// shadow file as the last entry.
std::vector<std::string> files_of_set(const std::string& data, size_t part_size) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < data.size(); at += part_size) parts.push_back(data.substr(at, part_size));
  parts.push_back(xor_of(parts));
  return parts;
}

class Stops : public ScratchTest {
 protected:
  // Everything in the folder but the inputs and the checked join: the set
  // and any temporary files.
  std::vector<std::string> others(const std::vector<std::string>& inputs) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(dir_))) {
      const std::string name = entry.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end() && name != "check.bin") {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void clear_folder() {
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
  }

  // What a join of P gives now: one of the files allowed, or nothing at all.
  void expect_join_gives_one_of(const std::vector<std::string>& allowed) {
    const RunResult joined = run({"join", "P", "as", "check.bin"});
    if (joined.status == 0) {
      const std::string got = read_file(path("check.bin"));
      EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), got) != allowed.end())
          << "join gave " << got.size() << " bytes of neither file";
    } else {
      EXPECT_EQ(joined.status, 1);
      EXPECT_EQ(joined.err, "Couldn't find P.000 for reading - nothing read.\n");
      EXPECT_FALSE(file_exists(path("check.bin")));
    }
    std::error_code ignored;
    fs::remove(utf8_path(path("check.bin")), ignored);
  }
};

// A split over an earlier set of the same base name, stopped at each step.
TEST_F(Stops, SplitOverAnEarlierSetLeavesOneWholeSetOrNone) {
  struct SplitCase {
    const char* label;
    size_t old_size;
    size_t new_size;
    std::vector<std::string> options;  // of the new split
    std::vector<std::string> old_options = {};
    std::string tuning = "";  // of the new split
  };
  const std::vector<SplitCase> cases = {
      {"fewer parts than before", 100000, 70000, {}},
      {"more parts than before", 70000, 100000, {}},
      {"without a shadow file", 100000, 70000, {"-n"}},
      {"a single part", 100000, 20000, {}},
      {"with checksums, fewer parts", 100000, 70000, {"-c"}, {"-c"}},
      {"with checksums, more parts", 70000, 100000, {"-c"}},
      {"with checksums, without a shadow file", 100000, 70000, {"-c", "-n"}, {"-c"}},
      {"without checksums over a set with them", 100000, 70000, {}, {"-c"}},
      {"side by side, fewer parts than before", 100000, 70000, {}, {}, SIDE_BY_SIDE},
      {"side by side, more parts than before", 70000, 100000, {}, {}, SIDE_BY_SIDE},
      {"side by side, with checksums", 100000, 70000, {"-c"}, {"-c"}, SIDE_BY_SIDE},
  };
  for (const SplitCase& c : cases) {
    const std::string old_file = random_bytes(c.old_size, 1);
    const std::string new_file = random_bytes(c.new_size, 2);
    const std::vector<std::string> old_set = files_of_set(old_file, 30000);
    const std::vector<std::string> new_set = files_of_set(new_file, 30000);
    const bool with_sums = std::find(c.options.begin(), c.options.end(), "-c") != c.options.end();
    const bool with_shadow = std::find(c.options.begin(), c.options.end(), "-n") == c.options.end();
    // Each file the new split writes is renamed into place, the parts too:
    // a failed rename of any of them fails the run.
    const int files_renamed = static_cast<int>(new_set.size()) - 1 + (with_shadow ? 1 : 0) + (with_sums ? 1 : 0);
    for (const std::string& action : {std::string("kill"), std::string("fail")}) {
      for (const std::string& step : STEPS) {
        int failed_runs = 0;
        for (int n = 1; n <= MOST_STEPS; ++n) {
          const std::string fault = step + ":" + std::to_string(n) + ":" + action;
          SCOPED_TRACE(std::string(c.label) + ", " + fault);
          clear_folder();
          write_file(path("old.bin"), old_file);
          write_file(path("new.bin"), new_file);
          std::vector<std::string> old_args = {"split", "old.bin", "-s", "30000", "-o", "P"};
          old_args.insert(old_args.end(), c.old_options.begin(), c.old_options.end());
          ASSERT_EQ(run(old_args).status, 0);
          const std::string old_sums = file_exists(path("P.SUM")) ? read_file(path("P.SUM")) : "";

          std::vector<std::string> args = {"split", "new.bin", "-s", "30000", "-o", "P"};
          args.insert(args.end(), c.options.begin(), c.options.end());
          RunOptions options;
          options.fault = fault;
          options.tuning = c.tuning;
          const RunResult result = run(args, options);
          if (result.status != 0) ++failed_runs;
          if (n == MOST_STEPS) {
            EXPECT_EQ(result.status, 0) << "MOST_STEPS doesn't reach past the run";
          }

          // Whatever the moment, every name holds a whole file: the earlier
          // set's or the new one's under that name, or the new set's
          // checksum file whole.
          int temporaries = 0;
          for (const std::string& name : others({"old.bin", "new.bin"})) {
            if (name.rfind(".fragmoor.", 0) == 0) {
              ++temporaries;
              continue;
            }
            ASSERT_EQ(name.rfind("P.", 0), 0u) << name << " is no file of the set";
            const std::string now = read_file(path(name));
            if (name == "P.SUM") {
              const SumFile sums = sum_file_read(path("P.SUM").c_str());
              EXPECT_TRUE(now == old_sums || (sums.counts && !sums.damaged &&
                                              sums.length == static_cast<int64_t>(new_file.size())))
                  << "P.SUM is neither the earlier checksum file nor the new one";
              continue;
            }
            const size_t k = name == "P.SHA" ? std::string::npos : std::stoul(name.substr(2));
            const std::string old_one = k == std::string::npos ? old_set.back()
                                        : k + 1 < old_set.size() ? old_set[k] : "";
            const std::string new_one = k == std::string::npos ? new_set.back()
                                        : k + 1 < new_set.size() ? new_set[k] : "";
            EXPECT_TRUE(now == old_one || now == new_one)
                << name << " holds " << now.size() << " bytes of neither set";
          }
          expect_join_gives_one_of({old_file, new_file});
          const int most_left = c.tuning.empty() ? MOST_TEMPORARIES_LEFT : files_renamed;
          EXPECT_LE(temporaries, action == "kill" ? most_left : 0);
          if (result.status == 0) {
            // The fault never came: the new set is whole and alone.
            const RunResult joined = run({"join", "P", "as", "check.bin"});
            EXPECT_TRUE(read_file(path("check.bin")) == new_file);
            EXPECT_EQ(temporaries, 0);
            // Its checksum file, if any, is the new set's.
            const SumFile sums = sum_file_read(path("P.SUM").c_str());
            EXPECT_EQ(sums.counts, with_sums);
            if (with_sums) {
              EXPECT_FALSE(sums.damaged);
              EXPECT_EQ(sums.length, static_cast<int64_t>(new_file.size()));
              for (size_t k = 0; k < sums.part_sums.size(); ++k) {
                const std::string part = read_file(path("P.00" + std::to_string(k)));
                EXPECT_EQ(sums.part_sums[k],
                          checksum_of_block(part.data(), static_cast<int64_t>(part.size())));
              }
            }
          }
        }
        if (step == "rename" && action == "fail") {
          SCOPED_TRACE(c.label);
          EXPECT_EQ(failed_runs, files_renamed) << "not every file was renamed into place";
        }
      }
    }
  }
}

// Join and repair into a name that holds an earlier file: stopped or failed
// at any step, the name holds the earlier file or the whole new one.
TEST_F(Stops, JoinedAndRepairedNamesHoldTheOldFileOrTheWholeNewOne) {
  const std::string input = random_bytes(100000, 3);
  struct OutputCase {
    const char* label;
    std::vector<std::string> args;
    std::string output;
    std::string meant;  // what a good run leaves there
  };
  write_file(path("in.bin"), input);
  ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", "P"}).status, 0);
  const std::string part1 = read_file(path("P.001"));
  // A set whose middle part is lost: that join always stops, and must
  // leave the earlier file or nothing, whatever else fails.
  write_file(path("G.000"), "first");
  write_file(path("G.002"), "third");
  const std::vector<OutputCase> cases = {
      {"join", {"join", "P", "as", "out.bin"}, "out.bin", input},
      {"join that stops", {"join", "G", "as", "out.bin"}, "out.bin", "never a whole join"},
      {"repair", {"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "out.bin"}, "out.bin", part1},
      {"repair over an input", {"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "P.000"}, "P.000",
       ""},
  };
  for (const OutputCase& c : cases) {
    for (const bool existing : {false, true}) {
      for (const std::string& action : {std::string("kill"), std::string("fail")}) {
        for (const std::string& step : STEPS) {
          for (int n = 1; n <= 3; ++n) {
            const std::string fault = step + ":" + std::to_string(n) + ":" + action;
            SCOPED_TRACE(std::string(c.label) + (existing ? " over a file, " : ", ") + fault);
            const std::string part0 = read_file(path("P.000"));
            std::error_code ignored;
            if (c.output == "out.bin") fs::remove(utf8_path(path("out.bin")), ignored);
            if (existing && c.output == "out.bin") write_file(path("out.bin"), "earlier file");
            const std::string before = file_exists(path(c.output)) ? read_file(path(c.output)) : "";
            const bool was_there = file_exists(path(c.output));
            std::string meant = c.meant;
            if (meant.empty()) {  // P.000 folded with the others and the shadow
              meant = xor_of({part0, read_file(path("P.002")), read_file(path("P.003")),
                              read_file(path("P.SHA"))});
            }

            RunOptions options;
            options.fault = fault;
            const RunResult result = run(c.args, options);
            if (result.status == 0) {
              EXPECT_TRUE(read_file(path(c.output)) == meant);
            } else if (file_exists(path(c.output))) {
              const std::string now = read_file(path(c.output));
              EXPECT_TRUE((was_there && now == before) || now == meant)
                  << c.output << " holds " << now.size() << " bytes of neither";
            } else {
              EXPECT_FALSE(was_there) << c.output << " was taken away";
            }
            EXPECT_LE(count_temporaries(dir_), action == "kill" ? 1 : 0);
            for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(dir_))) {
              const std::string name = entry.path().filename().string();
              if (name.rfind(".fragmoor.", 0) == 0) fs::remove(entry.path());
            }
            // Put the set back as it was for the next row.
            if (c.output == "P.000") write_file(path("P.000"), part0);
          }
        }
      }
    }
  }
}

}  // namespace
