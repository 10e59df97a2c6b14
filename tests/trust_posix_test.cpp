// Runs that must not give a wrong file with status 0, nor destroy a good
// one, under conditions only a POSIX system sets up in a test: closed
// standard descriptors, parts that are there but can't be opened (symbolic
// link loops, dangling links, no permission for another user), leftovers
// that can't be removed, and repair writing over one of its inputs under a
// file size limit. Each run is checked for standard output, standard error,
// status and every file in the folder, each on its own.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// The user other tests run as when they need one without root's rights.
constexpr int64_t OTHER_USER = 65534;

// Every entry of the folder, recursively, with its contents ("<folder>",
// "link to ..." for the others).
using Listing = std::map<std::string, std::string>;

// The set of the issue: 100000 bytes cut by "split in.bin -s 30000 -o P"
// into P.000 to P.003 and P.SHA, written here without the tool.
class Trust : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    input_ = random_bytes(100000, 21);
    for (size_t k = 0; k < 4; ++k) parts_.push_back(input_.substr(k * 30000, 30000));
    shadow_ = xor_of(parts_);
  }

  void write_input() { write_file(path("in.bin"), input_); }
  void write_set() {
    for (size_t k = 0; k < parts_.size(); ++k) write_file(path(part(k)), parts_[k]);
    write_file(path("P.SHA"), shadow_);
  }
  static std::string part(size_t number) { return "P.00" + std::to_string(number); }

  Listing listing() const {
    Listing entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = entry.path().lexically_relative(dir_).string();
      if (entry.is_symlink()) {
        entries[name] = "link to " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        entries[name] = "<folder>";
      } else {
        entries[name] = read_file(entry.path().string());
      }
    }
    return entries;
  }

  // Lets the other user create and remove files in the folder.
  void open_folder_to_all(fs::perms extra = fs::perms::none) {
    fs::permissions(dir_, fs::perms::all | extra);
  }

  std::string input_;
  std::vector<std::string> parts_;
  std::string shadow_;
};

bool running_as_root() { return getuid() == 0; }

// ---- Standard descriptors closed at start ----------------------------------

// Which standard descriptors a run starts without.
struct Closed {
  const char* label;
  bool in, out, err;
};

const Closed CLOSED_SETS[] = {
    {"1", false, true, false},
    {"2", false, false, true},
    {"1 and 2", false, true, true},
    {"0, 1 and 2", true, true, true},
};

// Each command with descriptors closed: the files it writes are byte for
// byte those of a normal run (no message landed in them), nothing else
// appears, the messages that still have somewhere to go are whole, and the
// status is that of a normal run.
TEST_F(Trust, ClosedStandardDescriptorsLeaveTheFilesExact) {
  struct Command {
    const char* label;
    bool input_file;  // in.bin present
    std::vector<std::string> removed_parts;  // parts taken away before the run
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string progress =
      "\rWriting P.001: ( 32768    / 100000   )\rWriting P.002: ( 65536    / 100000   )"
      "\rWriting P.003: ( 98304    / 100000   )";
  const std::vector<Command> commands = {
      {"split", true, {"P.000", "P.001", "P.002", "P.003", "P.SHA"}, {"split", "in.bin", "-s", "30000", "-o", "P"},
       "Filesize: 30000 bytes\n\nDone! Writing Shadowfile.\nOutput: 5 files\n", progress},
      {"join", true, {}, {"join", "P", "as", "j.bin"}, "",
       reading_lines({"P.000", "P.001", "P.002", "P.003"}) + "Done writing j.bin\n"},
      {"repair a lost part", false, {"P.001"}, {"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "P.001"}, "",
       reading_lines({"P.000", "P.002", "P.003", "P.SHA"}) + "Writing P.001\n"},
      {"repair over an input", false, {}, {"repair", "P.000", "P.SHA", "as", "P.000"}, "",
       reading_lines({"P.000", "P.SHA"}) + "Writing P.000\n"},
  };
  for (const Command& command : commands) {
    for (const Closed& closed : CLOSED_SETS) {
      SCOPED_TRACE(std::string(command.label) + " with " + closed.label + " closed");
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      if (command.input_file) write_input();
      write_set();
      for (const std::string& name : command.removed_parts) fs::remove(path(name));

      // What a good run leaves: the whole set, plus the joined file, or with
      // P.000 replaced by the fold of P.000 and the shadow.
      Listing expected = listing();
      for (size_t k = 0; k < parts_.size(); ++k) expected[part(k)] = parts_[k];
      expected["P.SHA"] = shadow_;
      if (command.args[0] == "join") expected["j.bin"] = input_;
      if (command.label == std::string("repair over an input")) {
        expected["P.000"] = xor_of({parts_[0], shadow_});
      }

      RunOptions options;
      options.close_stdin = closed.in;
      options.close_stdout = closed.out;
      options.close_stderr = closed.err;
      const RunResult result = run(command.args, options);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, closed.out ? "" : command.out);
      EXPECT_EQ(result.err, closed.err ? "" : command.err);
      EXPECT_TRUE(listing() == expected) << "the folder differs from a normal run's";
    }
  }
}

// ---- join: a part that is there but can't be opened -------------------------

// Only a number with nothing under its name ends the parts quietly. A later
// part that is there but can't be opened is a read failure; the first part
// that can't be opened leaves the joined file alone.
TEST_F(Trust, JoinStopsLoudlyAtAPartItCantOpen) {
  struct UnreadableCase {
    const char* label;
    size_t part;  // the part that can't be opened
    const char* how;  // "loop", "dangling" or "no permission"
  };
  const UnreadableCase cases[] = {
      {"a symbolic link loop as a later part", 2, "loop"},
      {"a dangling link as a later part", 2, "dangling"},
      {"a later part without read permission", 2, "no permission"},
      {"a symbolic link loop as the first part", 0, "loop"},
      {"the first part without read permission", 0, "no permission"},
  };
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.label);
    const bool other_user = c.how == std::string("no permission");
    if (other_user && !running_as_root()) {
      std::printf("skipped: %s (needs root to run as another user)\n", c.label);
      continue;
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_set();
    write_file(path("j.bin"), "kept");
    const std::string name = part(c.part);
    if (c.how == std::string("loop")) {
      fs::remove(path(name));
      fs::create_symlink(name, path(name));
    } else if (c.how == std::string("dangling")) {
      fs::remove(path(name));
      fs::create_symlink("nowhere", path(name));
    } else {
      fs::permissions(path(name), fs::perms::none);
      fs::permissions(path("j.bin"), fs::perms::all);
      open_folder_to_all();
    }
    Listing expected = listing();
    RunOptions options;
    if (other_user) options.user_id = OTHER_USER;
    const RunResult result = run({"join", "P", "as", "j.bin"}, options);

    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
    if (c.part == 0) {
      EXPECT_EQ(result.err, "Couldn't find P.000 for reading - nothing read.\n");
    } else {
      // A join cut short never replaces the file that was there.
      EXPECT_EQ(result.err, reading_lines({"P.000", "P.001", "P.002"}) +
                                "Error: Reading from <P.002> failed.\n"
                                "Not written: <j.bin> is as it was.\n");
    }
    EXPECT_TRUE(listing() == expected) << "the folder holds other files than it should";
  }
}

// ---- split: leftovers that can't be removed ---------------------------------

// In a folder with the sticky bit, another user may write the old parts but
// not remove the old files past them: the run stops before any part is
// written, and the old set stays exactly as it was.
TEST_F(Trust, LeftoverThatCantBeRemovedStopsTheSplit) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  struct StuckCase {
    const char* label;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<StuckCase> cases = {
      {"an old part", {"split", "in.bin", "-s", "30000", "-o", "P"},
       "Error: <P.003> is left from an earlier split and can't be removed - nothing written.\n"},
      {"an old shadow", {"split", "in.bin", "-s", "30000", "-o", "P", "-n"},
       "Error: <P.SHA> is left from an earlier split and can't be removed - nothing written.\n"},
  };
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_set();
    write_file(path("in.bin"), input_.substr(0, 70000));  // three parts: P.003 is left over
    // The files it writes are the other user's, so only the leftover stands
    // in the way.
    for (size_t k = 0; k < 3; ++k) ASSERT_EQ(chown(path(part(k)).c_str(), OTHER_USER, OTHER_USER), 0);
    if (c.args.back() == "-n") {
      fs::remove(path("P.003"));
    } else {
      ASSERT_EQ(chown(path("P.SHA").c_str(), OTHER_USER, OTHER_USER), 0);
    }
    open_folder_to_all(fs::perms::sticky_bit);
    const Listing before = listing();

    RunOptions options;
    options.user_id = OTHER_USER;
    const RunResult result = run(c.args, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing() == before) << "a file was written or removed";
  }
}

// ---- repair over one of its own inputs ---------------------------------------

// The reproduction: (trap '' XFSZ; ulimit -f 20; fragmoor repair
// P.000 P.SHA as P.000) used to leave P.000 as 20480 bytes of other data.
TEST_F(Trust, RepairOverItsInputKeepsTheInputWhenTheWriteFails) {
  write_set();
  const Listing before = listing();
  RunOptions options;
  options.file_size_limit = 20 * 1024;
  const RunResult result = run({"repair", "P.000", "P.SHA", "as", "P.000"}, options);
  EXPECT_EQ(result.out, "Error: Write to <P.000> failed.\n");
  EXPECT_EQ(result.err, "Reading P.000\nReading P.SHA\nWriting P.000\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(listing() == before) << "the input changed or a temporary file was left";
}

// A good run replaces the output whole and keeps its permission bits,
// whatever name leads to the input; the input's other names keep the old
// bytes.
TEST_F(Trust, RepairOverItsInputReplacesItWhole) {
  struct OutputCase {
    const char* label;
    std::vector<std::string> args;
    std::string output;  // the name that gets the result
  };
  const std::vector<OutputCase> cases = {
      {"the same name", {"repair", "P.000", "P.SHA", "as", "P.000"}, "P.000"},
      {"another path to it", {"repair", "P.000", "P.SHA", "as", "./P.000"}, "P.000"},
      {"the shadow, listed last", {"repair", "P.000", "P.SHA", "as", "P.SHA"}, "P.SHA"},
      {"a hard link to an input", {"repair", "P.000", "P.SHA", "as", "hard"}, "hard"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_set();
    fs::permissions(path(c.output == "hard" ? "P.000" : c.output), fs::perms::owner_read |
                                                                     fs::perms::owner_write |
                                                                     fs::perms::group_read);
    if (c.output == "hard") fs::create_hard_link(path("P.000"), path("hard"));
    Listing expected = listing();
    expected[c.output] = xor_of({parts_[0], shadow_});

    const RunResult result = run(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Reading P.000\nReading P.SHA\nWriting " + c.args.back() + "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(listing() == expected) << "the folder differs from what the repair should leave";
    EXPECT_EQ(fs::status(path(c.output)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

// An existing file is never written in place: where it may be written but
// not replaced (no temporary file can be made beside it in a folder the
// user may not write to, or the rename would be refused in a folder with
// the sticky bit, the file being another user's), join and repair refuse it
// before reading anything, and every file stays as it was.
TEST_F(Trust, ExistingFilesThatCantBeReplacedAreRefusedBeforeAnyWork) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  const std::string repair_page = run({"repair"}).out;
  struct InPlaceCase {
    const char* label;
    fs::perms folder;  // the scratch folder's permissions
    std::vector<std::string> args;
    std::string out;
  };
  const fs::perms closed_folder = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
  const fs::perms sticky_folder = fs::perms::all | fs::perms::sticky_bit;
  const std::vector<InPlaceCase> cases = {
      {"join, a folder that takes no new file", closed_folder, {"join", "P", "as", "out.bin"},
       "Can't open out.bin for writing.\n"},
      {"join, another user's file in a sticky folder", sticky_folder, {"join", "P", "as", "out.bin"},
       "Can't open out.bin for writing.\n"},
      {"repair over its input, a folder that takes no new file", closed_folder,
       {"repair", "P.000", "P.SHA", "as", "P.000"}, "Can't open P.000\n" + repair_page},
      {"repair, another user's file in a sticky folder", sticky_folder,
       {"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "out.bin"},
       "Can't open out.bin\n" + repair_page},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::permissions(dir_, fs::perms::all);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_set();
    write_file(path("out.bin"), "earlier");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions(dir_, c.folder);
    const Listing before = listing();

    RunOptions options;
    options.user_id = OTHER_USER;
    const RunResult result = run(c.args, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing() == before) << "a file was written";
  }
  fs::permissions(dir_, fs::perms::all);
}

// A link another user planted in a folder with the sticky bit that others
// may write (/tmp) is not followed by join or repair, wherever it leads: a
// file of root's, or a device that would otherwise be written in place.
TEST_F(Trust, PlantedLinksAsOutputsAreNotFollowed) {
  if (!running_as_root()) GTEST_SKIP() << "giving a link away needs root";
  write_set();
  write_file(path("root.bin"), "root's file");
  fs::create_directory(path("shared"));
  fs::permissions(path("shared"), fs::perms::all | fs::perms::sticky_bit);
  const std::string repair_page = run({"repair"}).out;
  struct PlantedCase {
    const char* label;
    std::string target;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<PlantedCase> cases = {
      {"join, a link to a file", path("root.bin"), {"join", "P", "as", "shared/link"},
       "Can't open shared/link for writing.\n"},
      {"join, a link to the null device", "/dev/null", {"join", "P", "as", "shared/link"},
       "Can't open shared/link for writing.\n"},
      {"repair, a link to a file", path("root.bin"), {"repair", "P.000", "P.SHA", "as", "shared/link"},
       "Can't open shared/link\n" + repair_page},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::error_code ignored;
    fs::remove(path("shared/link"), ignored);
    fs::create_symlink(c.target, path("shared/link"));
    ASSERT_EQ(lchown(path("shared/link").c_str(), OTHER_USER, OTHER_USER), 0);
    const Listing before = listing();
    const RunResult result = run(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(listing() == before) << "a file was written";
  }
}

// Any output is replaced whole: the file's other names (hard links) keep
// the old bytes, as with tools that save by renaming.
TEST_F(Trust, RepairReplacesEveryOutputWhole) {
  write_set();
  write_file(path("out"), "damaged");
  fs::create_hard_link(path("out"), path("other name"));
  const RunResult result = run({"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, reading_lines({"P.000", "P.002", "P.003", "P.SHA"}) + "Writing out\n");
  EXPECT_TRUE(read_file(path("out")) == parts_[1]);
  EXPECT_EQ(read_file(path("other name")), "damaged");
}

}  // namespace
