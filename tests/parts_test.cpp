// Part-file names and the length of an open file.
#include <cstdio>
#include <string>

#include "harness.h"
#include "parts.h"

namespace {

// Renumbers a freshly made first name, so each number is tried from the same starting name.
std::string name_with_number(const std::string& base, int64_t number) {
  PartName name;
  make_first_part_name(name, base.c_str());
  set_part_number(name, number);
  return name.text;
}

TEST(PartName, NumbersGiveTheirSuffixes) {
  struct Case {
    int64_t number;
    const char* expected;
  };
  // Numbers below 1000 are padded with zeros to three digits; from 1000 on the suffix just grows,
  // so 1000 gives "chunk.1000".
  const Case cases[] = {
      {0, "chunk.000"},   {7, "chunk.007"},    {9, "chunk.009"},       {10, "chunk.010"},
      {42, "chunk.042"},  {99, "chunk.099"},   {100, "chunk.100"},     {101, "chunk.101"},
      {999, "chunk.999"}, {1000, "chunk.1000"}, {1001, "chunk.1001"}, {12345, "chunk.12345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_with_number("chunk", c.number), c.expected) << "number " << c.number;
  }
}

TEST(PartName, FirstNameAndDotPosition) {
  PartName name;
  make_first_part_name(name, "Part");
  EXPECT_EQ(name.text, "Part.000");
  // dot is the index where the suffix's dot sits, which is the base's length: 4 for "Part", 0 for
  // an empty base.
  EXPECT_EQ(name.dot, 4u);

  make_first_part_name(name, "");
  EXPECT_EQ(name.text, ".000");
  EXPECT_EQ(name.dot, 0u);
  set_part_number(name, 1);
  EXPECT_EQ(name.text, ".001");
}

TEST(PartName, NumberGoesAfterTheWholeBaseName) {
  PartName name;
  make_first_part_name(name, "file.lha");
  // A dot inside the base is never taken for a suffix; the number is added after the whole of
  // "file.lha".
  EXPECT_EQ(name.text, "file.lha.000");
  set_part_number(name, 1);
  EXPECT_EQ(name.text, "file.lha.001");

  make_first_part_name(name, "dir/x");
  EXPECT_EQ(name.text, "dir/x.000");
  set_part_number(name, 1000);
  EXPECT_EQ(name.text, "dir/x.1000");
  // Back from a longer suffix to three digits leaves nothing behind.
  set_part_number(name, 5);
  EXPECT_EQ(name.text, "dir/x.005");
}

TEST(PartName, ShadowSuffixAfterAnyNumber) {
  for (const int64_t number : {0, 2, 999, 1000, 12345}) {
    PartName name;
    make_first_part_name(name, "chunk");
    set_part_number(name, number);
    // The shadow suffix replaces whatever number stands after the dot, whether it has three digits
    // or five.
    set_shadow_suffix(name);
    EXPECT_EQ(name.text, "chunk.SHA") << "after number " << number;
  }
  PartName name;
  make_first_part_name(name, "Mixed.Case");
  set_shadow_suffix(name);
  EXPECT_EQ(name.text, "Mixed.Case.SHA");
}

TEST(PartName, ChecksumSuffixAfterAnyNumberOrTheShadowSuffix) {
  PartName name;
  make_first_part_name(name, "my.set");
  for (const int64_t number : {0, 7, 999, 1000, 12345}) {
    set_part_number(name, number);
    set_checksum_suffix(name);
    EXPECT_EQ(name.text, "my.set.SUM") << "after number " << number;
  }
  set_shadow_suffix(name);
  // Every suffix starts at the same dot, so each setter overwrites the last one, and a later
  // number brings back "my.set.003".
  set_checksum_suffix(name);
  EXPECT_EQ(name.text, "my.set.SUM");
  set_part_number(name, 3);
  EXPECT_EQ(name.text, "my.set.003");
}

TEST(PartName, LongBaseNameKeptWhole) {
  // 150 + 1 + 149 makes 300 characters, so the dot lands at index 300 and nothing is cut short.
  const std::string base = std::string(150, 'a') + "." + std::string(149, 'b');  // 300 characters
  PartName name;
  make_first_part_name(name, base.c_str());
  EXPECT_EQ(name.text, base + ".000");
  EXPECT_EQ(name.dot, 300u);
  set_part_number(name, 1001);
  EXPECT_EQ(name.text, base + ".1001");
  set_shadow_suffix(name);
  EXPECT_EQ(name.text, base + ".SHA");
}

TEST(FileLength, EmptyFileIsZero) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file_length(file), 0);
  // Measuring leaves an empty file's position at 0.
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
}

TEST(FileLength, WholeLengthAndPositionKept) {
  const std::string data = random_bytes(50000, 3);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
  // Still in the stream's buffer: the length counts it too.
  EXPECT_EQ(file_length(file), 50000);
  EXPECT_EQ(std::ftell(file), 50000);

  std::rewind(file);
  char block[1234];
  ASSERT_EQ(std::fread(block, 1, sizeof block, file), sizeof block);
  // After reading 1234 bytes, the length is still the whole 50000 and the position is put back
  // where reading left it.
  EXPECT_EQ(file_length(file), 50000);
  EXPECT_EQ(std::ftell(file), 1234);
  // Reading goes on with the byte after the ones already read.
  EXPECT_EQ(std::fgetc(file), static_cast<unsigned char>(data[1234]));
  std::fclose(file);
}

}  // namespace
