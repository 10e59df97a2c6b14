// Buffered byte streams over a real file: what goes in by bytes and spans
// comes back out the same.
#include "stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "harness.h"

namespace {

// "" when equal; otherwise where they part (the data is too long to print).
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  const auto parted = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return "got " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(parted.first - got.begin());
}

class Stream : public ScratchTest {};

// Real files with the split's block sizes and a large buffer of the FILE's own.
TEST_F(Stream, RoundTripThroughAFile) {
  const std::string data = random_bytes(45001, 6);
  FILE* file = std::fopen(path("out").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::setvbuf(file, nullptr, _IOFBF, 1 << 20), 0);
  ByteStream* writer = stream_create(file, 10000);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  stream_put_span(writer, bytes, 20000);
  for (size_t i = 20000; i < 30001; ++i) stream_put_byte(bytes[i], writer);
  stream_put_span(writer, bytes + 30001, 15000);
  stream_flush(writer);
  stream_free(writer);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_EQ(difference(read_file(path("out")), data), "");

  file = std::fopen(path("out").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ByteStream* reader = stream_create(file, 15000);
  std::string got;
  const unsigned char* span = nullptr;
  for (int32_t count; (count = stream_get_span(reader, &span, 4096)) > 0;) {
    got.append(reinterpret_cast<const char*>(span), static_cast<size_t>(count));
  }
  EXPECT_EQ(stream_get_byte(reader), -1);
  stream_free(reader);
  std::fclose(file);
  EXPECT_EQ(difference(got, data), "");
}

}  // namespace
