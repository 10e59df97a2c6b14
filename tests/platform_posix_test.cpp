// The POSIX side of the platform unit where it differs from the system's
// defaults on purpose.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t OTHER_USER = 65534;

class PlatformPosix : public ScratchTest {};

// A link is followed to what it leads to; a FIFO, a device, a link that
// leads nowhere or round in a loop is no regular file.
TEST_F(PlatformPosix, RegularFilesAreToldThroughLinks) {
  write_file(path("file"), "x");
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink("file", path("to-file"));
  fs::create_symlink("pipe", path("to-pipe"));
  fs::create_symlink("nowhere", path("dangling"));
  fs::create_symlink("loop", path("loop"));
  EXPECT_TRUE(is_regular_file(path("to-file").c_str()));
  for (const std::string name : {"pipe", "to-pipe", "dangling", "loop"}) {
    EXPECT_FALSE(is_regular_file(path(name).c_str())) << name;
  }
  EXPECT_FALSE(is_regular_file("/dev/null"));
}

// In a folder with the sticky bit that others may write, a link is followed
// only when this user or the folder's owner owns it, whatever the kernel's
// own protected_symlinks setting: a link planted by another user in /tmp
// must not lead a run as root to replace a file of root's.
TEST_F(PlatformPosix, LinksInStickyFoldersAreFollowedOnlyWhenTheirOwnerMayBeTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link away needs root";
  write_file(path("target"), "root's file");
  fs::create_directory(path("shared"));
  fs::permissions(path("shared"), fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(path("target"), path("shared/link"));

  struct Case {
    const char* label;
    uid_t link_owner;
    uid_t folder_owner;
    bool sticky;
    bool followed;
  };
  const Case cases[] = {
      {"link of this user", 0, 0, true, true},
      {"link of another user", OTHER_USER, 0, true, false},
      {"link of the folder's owner", OTHER_USER, OTHER_USER, true, true},
      {"another user's link, folder without the sticky bit", OTHER_USER, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(lchown(path("shared/link").c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(path("shared").c_str(), c.folder_owner, c.folder_owner), 0);
    fs::permissions(path("shared"), c.sticky ? fs::perms::all | fs::perms::sticky_bit : fs::perms::all);
    std::string place = "unset";
    EXPECT_EQ(follow_links(path("shared/link").c_str(), &place), c.followed);
    if (c.followed) {
      EXPECT_EQ(place, path("target"));
    }
  }
}

// The program as it was run, as the first word of a line for sh: a path or
// a bare name as given, quoted where sh would take it apart.
TEST(ProgramAsRun, NamesTheProgramAsShWouldRunIt) {
  struct Case {
    std::string argv0;
    std::string word;
  };
  const Case cases[] = {
      {"fragmoor", "fragmoor"},
      {"build/fragmoor", "build/fragmoor"},
      {"./sub/fragmoor", "./sub/fragmoor"},
      {"/usr/local/bin/fragmoor", "/usr/local/bin/fragmoor"},
      {"./my tools/fragmoor", "'./my tools/fragmoor'"},
      {"/opt/it's/fragmoor", "'/opt/it'\\''s/fragmoor'"},
      {"", "fragmoor"},  // started with no name at all
  };
  for (const Case& c : cases) EXPECT_EQ(program_as_run(c.argv0), c.word) << c.argv0;
}

// Only what a rename can't reach is written in place: what isn't a regular
// file once links are followed, and names under /proc. A regular file or a
// new name is replaced through a temporary file, under /dev too.
TEST_F(PlatformPosix, WrittenInPlaceOnlyWhereARenameCantReach) {
  write_file(path("file"), "a file");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", path("link to null"));
  fs::create_symlink("file", path("link to file"));
  struct PlaceCase {
    std::string name;
    bool in_place;
  };
  const std::vector<PlaceCase> cases = {
      {"/dev/null", true},
      {path("fifo"), true},
      {path("link to null"), true},
      {"/proc/self/fd/1", true},
      {path("file"), false},
      {path("link to file"), false},
      {path("new name"), false},
      {"/dev/shm/fragmoor-no-such-file", false},
  };
  for (const PlaceCase& c : cases) EXPECT_EQ(written_in_place(c.name.c_str()), c.in_place) << c.name;
}

}  // namespace
