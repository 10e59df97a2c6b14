// Windows: split from a pipe ("-") and join into the standard output ("as
// -") carry raw bytes: no CR LF translation either way, and a 0x1A byte
// (the old end-of-file mark) is just a byte.
#include <filesystem>
#include <string>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

class Pipes : public ScratchTest {};

TEST_F(Pipes, SplitFromAPipeAndJoinIntoOneRoundTripRawBytes) {
  std::string data = random_bytes(70000, 41);
  for (size_t i = 0; i < data.size(); i += 97) data[i] = "\r\n\x1a"[i % 3];
  data += "\r\n\x1a\n\r";
  RunOptions fed;
  fed.feed_stdin = true;
  fed.stdin_data = data;
  const RunResult split = run({"split", "-", "-s", "30000", "-o", "P", "-c"}, fed);
  EXPECT_EQ(split.out, "Filesize: 30000 bytes\n\nDone! Writing Shadowfile.\nOutput: 4 files\n");
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(file_size(path("P.002")), static_cast<int64_t>(data.size()) - 60000);

  RunOptions raw;
  raw.raw_console_text = true;
  const RunResult joined = run({"join", "P", "as", "-"}, raw);
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_TRUE(joined.out == data) << "joined " << joined.out.size() << " bytes of " << data.size();
  EXPECT_EQ(joined.err, "Reading P.000\r\nReading P.001\r\nReading P.002\r\nDone writing standard output\r\n");
}

}  // namespace
