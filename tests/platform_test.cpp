// The operating system calls the commands build on, each on its own: names
// in UTF-8, file identity, existence, removal, the temporary file that
// replaces another, 64-bit stream positions, and folder listings.
#include "platform.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

class Platform : public ScratchTest {};

TEST_F(Platform, OpensNamesInUtf8) {
  for (const std::string name : {"数据.iso", "Größe 2026.bin", "a b  c"}) {
    SCOPED_TRACE(name);
    FILE* file = platform_open(path(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(std::fputs("x\ny", file), 0);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_TRUE(fs::exists(utf8_path(path(name))));
    EXPECT_EQ(read_file(path(name)), "x\ny");  // binary: no CR added

    FILE* input = nullptr;
    ASSERT_EQ(open_regular_input(path(name).c_str(), &input), InputOpen::OPENED);
    std::fclose(input);
  }
}

TEST_F(Platform, OpenRegularInputTellsWhatItFound) {
  write_file(path("file"), "data");
  fs::create_directory(utf8_path(path("folder")));
  FILE* file = nullptr;
  EXPECT_EQ(open_regular_input(path("file").c_str(), &file), InputOpen::OPENED);
  ASSERT_NE(file, nullptr);
  char bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 4u);
  EXPECT_EQ(std::string(bytes, 4), "data");
  std::fclose(file);

  EXPECT_EQ(open_regular_input(path("folder").c_str(), &file), InputOpen::NOT_REGULAR);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(open_regular_input(path("absent").c_str(), &file), InputOpen::CANT_OPEN);
  EXPECT_EQ(file, nullptr);
}

TEST_F(Platform, FileIdentityFollowsTheFileNotTheName) {
  write_file(path("one"), "1");
  write_file(path("two"), "1");
  fs::create_directory(utf8_path(path("sub")));
  fs::create_hard_link(utf8_path(path("one")), utf8_path(path("link")));
  FileId one, two, same;
  ASSERT_TRUE(file_id_of_name(path("one").c_str(), &one));
  ASSERT_TRUE(file_id_of_name(path("two").c_str(), &two));
  EXPECT_FALSE(same_file(one, two));
  for (const std::string other : {"link", "./one", "sub/../one"}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(file_id_of_name(path(other).c_str(), &same));
    EXPECT_TRUE(same_file(one, same));
  }
  FILE* file = nullptr;
  ASSERT_EQ(open_regular_input(path("link").c_str(), &file), InputOpen::OPENED);
  ASSERT_TRUE(file_id_of_stream(file, &same));
  EXPECT_TRUE(same_file(one, same));
  std::fclose(file);
  EXPECT_FALSE(file_id_of_name(path("absent").c_str(), &same));
}

TEST_F(Platform, ExistsAndRemove) {
  write_file(path("file"), "x");
  fs::create_directory(utf8_path(path("folder")));
  EXPECT_TRUE(name_exists(path("file").c_str()));
  EXPECT_TRUE(name_exists(path("folder").c_str()));
  EXPECT_FALSE(name_exists(path("absent").c_str()));
  // Only a file on a disk is a regular file: not a folder, a drive's root
  // or nothing at all.
  EXPECT_TRUE(is_regular_file(path("file").c_str()));
  EXPECT_FALSE(is_regular_file(path("folder").c_str()));
  EXPECT_FALSE(is_regular_file(path("absent").c_str()));
  EXPECT_FALSE(is_regular_file(fs::path(utf8_path(path("file"))).root_path().string().c_str()));

  EXPECT_TRUE(remove_file(path("file").c_str()));
  EXPECT_FALSE(name_exists(path("file").c_str()));
  EXPECT_FALSE(remove_file(path("file").c_str()));
  EXPECT_FALSE(remove_file(path("folder").c_str()));  // never a folder
  EXPECT_TRUE(fs::is_directory(utf8_path(path("folder"))));
}

TEST_F(Platform, TemporaryFileReplacesTargetKeepingItsWriteProtection) {
  fs::create_directory(utf8_path(path("dir")));
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only target" : "writable target");
    const std::string target = path("dir/数据 target");
    write_file(target, "old contents");
    if (read_only) fs::permissions(utf8_path(target), fs::perms::owner_write, fs::perm_options::remove);
    const KeptAttributes kept = kept_attributes_of(target.c_str());
    EXPECT_TRUE(kept.known);

    std::string first, second;
    FILE* file = create_temporary_beside(target.c_str(), &first);
    ASSERT_NE(file, nullptr);
    FILE* other = create_temporary_beside(target.c_str(), &second);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(first, second);
    std::fclose(other);
    remove_temporary(second.c_str());
    EXPECT_FALSE(name_exists(second.c_str()));
    // Beside the target: in its folder.
    EXPECT_EQ(fs::canonical(utf8_path(first)).parent_path(), fs::canonical(utf8_path(path("dir"))));
    EXPECT_EQ(std::fwrite("new\r\n", 1, 5, file), 5u);
    ASSERT_EQ(std::fclose(file), 0);

    ASSERT_TRUE(rename_temporary(first.c_str(), target.c_str(), kept));
    EXPECT_EQ(read_file(target), "new\r\n");
    EXPECT_FALSE(name_exists(first.c_str()));
    const fs::perms perms = fs::status(utf8_path(target)).permissions();
    EXPECT_EQ((perms & fs::perms::owner_write) == fs::perms::none, read_only);
    fs::permissions(utf8_path(target), fs::perms::owner_write, fs::perm_options::add);
  }
  // Nothing but the target is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(utf8_path(path("dir"))), fs::directory_iterator()), 1);
}

// A temporary file renamed to a new name is a plain new file: writable by
// its owner, not the private file it was while being written.
TEST_F(Platform, TemporaryFileBecomesAPlainNewFile) {
  std::string temp;
  FILE* file = create_temporary_beside(path("new").c_str(), &temp);
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_FALSE(kept_attributes_of(path("new").c_str()).known);
  ASSERT_TRUE(rename_temporary(temp.c_str(), path("new").c_str(), KeptAttributes{}));
  const fs::perms perms = fs::status(utf8_path(path("new"))).permissions();
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(name_exists(temp.c_str()));
}

// Followed links lead to the name of what they point at; a name that is no
// link stays as it is.
TEST_F(Platform, FollowLinksAndPartNames) {
  std::string place;
  EXPECT_TRUE(follow_links(path("plain").c_str(), &place));
  EXPECT_EQ(place, path("plain"));
  EXPECT_TRUE(same_folder(path("a").c_str(), path("b").c_str()));
  EXPECT_TRUE(same_component("P.000", "P.000"));
  EXPECT_EQ(last_component(path("x.bin")), "x.bin");
}

TEST_F(Platform, StreamPositionsPastFourGib) {
  const int64_t size = (int64_t{5} << 30) + 3;
  write_file(path("sparse"), "");
  fs::resize_file(utf8_path(path("sparse")), static_cast<uintmax_t>(size));
  FILE* file = platform_open(path("sparse").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(stream_seek(file, 0, SEEK_END));
  EXPECT_EQ(stream_tell(file), size);
  ASSERT_TRUE(stream_seek(file, (int64_t{4} << 30) + 1, SEEK_SET));
  EXPECT_EQ(stream_tell(file), (int64_t{4} << 30) + 1);
  EXPECT_EQ(std::fgetc(file), 0);
  EXPECT_EQ(stream_tell(file), (int64_t{4} << 30) + 2);
  std::fclose(file);
}

// Every name in the folder, in UTF-8, files, folders and hidden names
// alike; the folder itself and its parent are no names in it.
TEST_F(Platform, ListsAFolderInUtf8) {
  fs::create_directory(utf8_path(path("dir")));
  const std::vector<std::string> names = {".hidden", "P.000", "a b  c", "sub", "数据.001"};
  for (const std::string& name : names) {
    if (name == "sub") {
      fs::create_directory(utf8_path(path("dir/" + name)));
    } else {
      write_file(path("dir/" + name), "x");
    }
  }
  for (const std::string& folder : {path("dir") + "/", path("dir/sub") + "/"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> listed;
    ASSERT_TRUE(list_folder(folder, &listed));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, folder == path("dir") + "/" ? names : std::vector<std::string>{});
  }
  std::vector<std::string> listed;
  EXPECT_FALSE(list_folder(path("absent") + "/", &listed));
  EXPECT_TRUE(listed.empty());
}

}  // namespace
