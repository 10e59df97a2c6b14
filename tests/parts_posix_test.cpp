// The length of an open stream that is not a file.
#include <unistd.h>

#include <cstdio>

#include "harness.h"
#include "parts.h"

namespace {

TEST(FileLength, PipeHasNoLength) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* reader = fdopen(ends[0], "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(file_length(reader), -1);
  std::fclose(reader);
  close(ends[1]);
}

}  // namespace
