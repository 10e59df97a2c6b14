// The output unit called directly: a temporary file that can't be put in
// place, or that a run gives up, goes at once, not only when the process
// ends; the name keeps what it held.
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "output.h"

namespace fs = std::filesystem;

namespace {

class Output : public ScratchTest {};

TEST_F(Output, TemporaryFilesGoAtOnceWhenTheOutputIsNotPutInPlace) {
  struct EndCase {
    const char* label;
    bool earlier_file;     // out.bin holds a file before
    bool folder_in_place;  // a folder takes out.bin's place before the rename
    bool abandon;          // given up rather than finished
  };
  const std::vector<EndCase> cases = {
      {"a rename refused (a folder in the way)", false, true, false},
      {"abandoned, a new name", false, false, true},
      {"abandoned, over an earlier file", true, false, true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    if (c.earlier_file) write_file(path("out.bin"), "earlier");

    OutputFile out;
    ASSERT_EQ(output_open(out, path("out.bin").c_str()), OutputOpen::OPENED);
    EXPECT_FALSE(output_in_place(out));
    EXPECT_EQ(count_temporaries(dir_), 1);
    ASSERT_GE(std::fputs("new bytes", out.file), 0);
    if (c.folder_in_place) {
      fs::create_directory(utf8_path(path("out.bin")));
      write_file(path("out.bin/inside"), "keeps the folder from being replaced");
    }
    if (c.abandon) {
      output_abandon(out);
    } else {
      EXPECT_FALSE(output_finish(out));
    }
    EXPECT_EQ(out.file, nullptr);
    EXPECT_EQ(count_temporaries(dir_), 0);
    if (c.earlier_file) {
      EXPECT_EQ(read_file(path("out.bin")), "earlier");
    } else if (!c.folder_in_place) {
      EXPECT_FALSE(file_exists(path("out.bin")));
    }
  }
}

}  // namespace
