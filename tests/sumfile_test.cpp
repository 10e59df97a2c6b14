// The checksum file: its exact text, which files count and which are
// damaged (and at which line), and what a written file reads back as.
#include "sumfile.h"

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Each sample is 32 hex digits, the width checksum_parse takes; lines with 31 or 33 digits are
// damaged in the cases below. C and an uppercase D also appear as literal text in one case and
// must read back equal to these.
const std::string A = "0123456789abcdef0123456789abcdef";
const std::string B = "fedcba9876543210fedcba9876543210";
const std::string C = "00000000000000000000000000000001";
const std::string D = "ffffffffffffffffffffffffffffffff";

// A text that doesn't parse records a failure, with the text, and the test goes on with whatever
// value then holds, so one bad sample doesn't hide the other cases.
Checksum value_of(const std::string& text) {
  Checksum value;
  EXPECT_TRUE(checksum_parse(text, &value)) << text;
  return value;
}

// Turning the sums back into text lets whole vectors compare as strings, and a mismatch prints
// readable hex digits.
std::vector<std::string> texts_of(const std::vector<Checksum>& values) {
  std::vector<std::string> texts;
  for (const Checksum& value : values) texts.push_back(checksum_text(value));
  return texts;
}

class SumFileRead : public ScratchTest {
 protected:
  // Every call writes the same P.SUM, so each case replaces the previous case's text completely
  // before reading.
  SumFile read_text(const std::string& text) {
    write_file(path("P.SUM"), text);
    return sum_file_read(path("P.SUM").c_str());
  }
};

// A length of 4831838208 is beyond 32 bits, so the header must print it as a 64-bit number. A
// count of one is still written as "1 parts", the same form the reader expects.
TEST(SumFileText, HeaderAndLines) {
  EXPECT_EQ(sum_file_header(4000000, 3, 1440000),
            "# fragmoor: 4000000 bytes, 3 parts of 1440000 bytes, XXH128\n");
  EXPECT_EQ(sum_file_header(4831838208, 3, 2147483647),
            "# fragmoor: 4831838208 bytes, 3 parts of 2147483647 bytes, XXH128\n");
  EXPECT_EQ(sum_file_header(0, 1, 0), "# fragmoor: 0 bytes, 1 parts of 0 bytes, XXH128\n");

  const Checksum a = value_of(A);
  struct Case {
    std::string name;
    std::string line;
  };
  // Only the last path component is written (sub/dir/chunk.SHA gives chunk.SHA), with blanks,
  // quotes and leading spaces kept after the two separating blanks. A name holding LF or CR gets a
  // leading backslash on the line and the byte written as \n or \r, so each entry stays on one
  // line.
  const Case cases[] = {
      {"chunk.000", A + "  chunk.000\n"},
      {"sub/dir/chunk.SHA", A + "  chunk.SHA\n"},
      {"my set 'a' $x.001", A + "  my set 'a' $x.001\n"},
      {"  lead.000", A + "    lead.000\n"},
      {"new\nline.000", "\\" + A + "  new\\nline.000\n"},
      {"sub/two\n\nlines", "\\" + A + "  two\\n\\nlines\n"},
      {"carriage\rreturn", "\\" + A + "  carriage\\rreturn\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sum_file_line(a, c.name), c.line) << c.name;
}

// Every part but the last has part_size bytes, and the last takes the rest: 25000 - 2 * 10000 =
// 5000. In the last case 6442450944 - 2 * 2147483647 = 2147483650, more than part_size, so the
// last part is not capped at the part size.
TEST(SumFileText, PartLengths) {
  struct Case {
    int64_t length, parts, part_size;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {25000, 3, 10000, {10000, 10000, 5000}},
      {20000, 2, 10000, {10000, 10000}},
      {20001, 3, 10000, {10000, 10000, 1}},
      {5000, 1, 5000, {5000}},
      {0, 1, 0, {0}},
      {6442450944, 3, 2147483647, {2147483647, 2147483647, 2147483650}},
  };
  for (const Case& c : cases) {
    // The SumFile is filled by hand, as a read that counted would leave it, so only the length
    // arithmetic is tested.
    SumFile sums;
    sums.counts = true;
    sums.length = c.length;
    sums.parts = c.parts;
    sums.part_size = c.part_size;
    for (int64_t part = 0; part < c.parts; ++part) {
      EXPECT_EQ(sum_file_part_length(sums, part), c.expected[static_cast<size_t>(part)])
          << c.length << " bytes, part " << part;
    }
  }
}

// Files that count and are whole.
TEST_F(SumFileRead, WholeFiles) {
  const std::string h25 = "# fragmoor: 25000 bytes, 3 parts of 10000 bytes, XXH128\n";
  struct Case {
    const char* what;
    std::string text;
    int64_t length, parts, part_size;
    std::vector<std::string> part_sums;
    std::string shadow;  // "" for none
  };
  const Case cases[] = {
      {"three parts and the shadow file",
       h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002\n" + D + "  P.SHA\n", 25000, 3, 10000,
       {A, B, C}, D},
      {"no shadow file", h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002\n", 25000, 3, 10000,
       {A, B, C}, ""},
      {"an exact multiple of the part size",
       "# fragmoor: 20000 bytes, 2 parts of 10000 bytes, XXH128\n" + A + "  P.000\n" + B +
           "  P.001\n",
       20000, 2, 10000, {A, B}, ""},
      {"an empty input", "# fragmoor: 0 bytes, 1 parts of 0 bytes, XXH128\n" + A + "  P.000\n" + D +
                             "  P.SHA\n",
       0, 1, 0, {A}, D},
      {"a part larger than the input",
       "# fragmoor: 5000 bytes, 1 parts of 10000 bytes, XXH128\n" + A + "  P.000\n", 5000, 1, 10000,
       {A}, ""},
      {"escaped names, other names, capital digits",
       h25 + "\\" + A + "  a\\nb.000\n" + B + "  renamed\n" +
           "00000000000000000000000000000001  x\n" + "\\FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF  c\\\\d\n",
       25000, 3, 10000, {A, B, C}, D},
      {"the last line without its newline", h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002",
       25000, 3, 10000, {A, B, C}, ""},
      // As copies through a text-mode transfer or an editor leave them.
      {"lines ending in CR LF",
       "# fragmoor: 25000 bytes, 3 parts of 10000 bytes, XXH128\r\n" + A + "  P.000\r\n" + B +
           "  P.001\r\n" + C + "  P.002\r\n" + D + "  P.SHA\r\n",
       25000, 3, 10000, {A, B, C}, D},
      {"a byte order mark", "\xEF\xBB\xBF" + h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002\n",
       25000, 3, 10000, {A, B, C}, ""},
      {"an empty line at the end", h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002\n" + D +
                                       "  P.SHA\n\n",
       25000, 3, 10000, {A, B, C}, D},
      {"an empty line in the shadow file's place",
       h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002\n\n", 25000, 3, 10000, {A, B, C}, ""},
      {"blank lines at the end, CR LF and blanks",
       h25 + A + "  P.000\n" + B + "  P.001\n" + C + "  P.002\n\r\n  \n\t\n", 25000, 3, 10000,
       {A, B, C}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SumFile sums = read_text(c.text);
    EXPECT_TRUE(sums.counts);
    EXPECT_FALSE(sums.damaged);
    EXPECT_EQ(sums.bad_line, 0);
    EXPECT_EQ(sums.length, c.length);
    EXPECT_EQ(sums.parts, c.parts);
    EXPECT_EQ(sums.part_size, c.part_size);
    EXPECT_EQ(texts_of(sums.part_sums), c.part_sums);
    // Mapping a missing shadow to "" lets "no shadow" compare against the empty expected text.
    EXPECT_EQ(sums.has_shadow ? checksum_text(sums.shadow_sum) : "", c.shadow);
  }
}

// A file whose header is damaged, or that another tool wrote in the same
// form, is a checksum file that can't be read (line 1 at fault): it must
// not be passed over as no checksum file at all. Only a file with none of
// the marks is something else.
TEST_F(SumFileRead, WhichFilesCount) {
  const std::string rest = A + "  P.000\n";
  const std::string filler = "some text\n";
  struct Case {
    std::string text;
    bool counts;
  };
  const Case cases[] = {
      // Every file that counts without a readable header.
      {"", true},
      {A + "  P.000\n", true},                            // a plain xxhsum file
      {"d41d8cd98f00b204e9800998ecf8427e  P.000\n", true},  // md5sum
      {"\\" + A + "  a\\nb\n", true},                     // an escaped name
      {"01234567  P.000\n", true},                         // 8 digits, as for CRC32
      {"# fragmoor: 1 bytes, 1 parts of 1 bytes, XXH64\n" + rest, true},
      {"# fragmoor: 1 bytes, 1 parts of 1 bytes, XXH128 \n" + rest, true},
      {"# fragmoor:  1 bytes, 1 parts of 1 bytes, XXH128\n" + rest, true},
      {"# fragmoor: +1 bytes, 1 parts of 1 bytes, XXH128\n" + rest, true},
      {"# fragmoor: 1 bytes, 1 part of 1 bytes, XXH128\n" + rest, true},
      {"# fragmoor: 1 bytes, x parts of 1 bytes, XXH128\n" + rest, true},
      {"# fragmoor: 1 bytes, 1 parts of 1 bytes, XXH12", true},  // cut in its last word
      {"# fragmoor", true},
      {"\xEF\xBB\xBF# fragmoor: garbled\n", true},
      {"#fragmoor: 1 bytes, 1 parts of 1 bytes, XXH128\n" + rest, true},   // a changed byte
      {"# fragmoor: 1 bytes, 1 parts ef 1 bytes, XXH128\n" + rest, true},  // a changed byte
      {"\n# fragmoor: 1 bytes, 1 parts of 1 bytes, XXH128\n" + rest, true},
      {std::string(5000, '\0') + "\n" + rest, true},  // a zeroed sector over line 1
      {filler + filler + filler + filler + filler + filler + filler + filler + filler + rest, true},
      // None of the marks.
      {"\n", false},
      {"hello\n", false},
      {"# fragmor: a changed file of someone else's\n", false},
      {"\xEF\xBB\xBF\n", false},
      {"0123456  seven digits\n", false},
      {A + " one blank\n", false},
      {A + "\ttab\n", false},
      {A + "  \n", false},  // no name
      {"xyz" + A + "  P.000\n", false},
      {filler + filler + filler + filler + filler + filler + filler + filler + filler + filler + rest,
       false},  // the eleventh line is not looked at
      {std::string(100000, '#') + "\n" + rest, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const SumFile sums = read_text(c.text);
    EXPECT_EQ(sums.counts, c.counts);
    EXPECT_EQ(sums.damaged, c.counts);
    EXPECT_EQ(sums.bad_line, c.counts ? 1 : 0);
    EXPECT_TRUE(sums.part_sums.empty());
    EXPECT_FALSE(sums.has_shadow);
  }
}

TEST_F(SumFileRead, NoFileOrNoRegularFileDoesntCount) {
  // Neither an absent path nor a folder counts, so neither is reported as a damaged checksum file.
  EXPECT_FALSE(sum_file_read(path("absent.SUM").c_str()).counts);
  fs::create_directory(utf8_path(path("folder.SUM")));
  EXPECT_FALSE(sum_file_read(path("folder.SUM").c_str()).counts);
}

// Files that count but can't be trusted, with the first line at fault.
TEST_F(SumFileRead, DamagedFilesNameTheirFirstBadLine) {
  const std::string h25 = "# fragmoor: 25000 bytes, 3 parts of 10000 bytes, XXH128\n";
  const std::string p0 = A + "  P.000\n";
  const std::string p1 = B + "  P.001\n";
  const std::string p2 = C + "  P.002\n";
  const std::string sha = D + "  P.SHA\n";
  const auto header = [](const std::string& numbers) {
    return "# fragmoor: " + numbers + ", XXH128\n";
  };
  struct Case {
    const char* what;
    std::string text;
    int64_t bad_line;
  };
  // The header must describe a real split: at least one part, and parts equal to length divided by
  // part_size rounded up. Zero bytes are allowed only with part size 0, and every number must fit
  // a signed 64-bit value. 9223372036854775808 is 2^63, one past the largest.
  const Case cases[] = {
      // Line 1's numbers don't fit together.
      {"no parts", header("0 bytes, 0 parts of 0 bytes"), 1},
      {"too few parts", header("25000 bytes, 2 parts of 10000 bytes") + p0 + p1, 1},
      {"too many parts", header("25000 bytes, 4 parts of 10000 bytes") + p0 + p1 + p2 + sha, 1},
      {"one part too many for an exact multiple",
       header("20000 bytes, 3 parts of 10000 bytes") + p0 + p1 + p2, 1},
      {"an empty input with a part size", header("0 bytes, 1 parts of 10000 bytes") + p0, 1},
      {"bytes in parts of 0 bytes", header("5 bytes, 1 parts of 0 bytes") + p0, 1},
      {"a negative length", header("-5 bytes, 1 parts of 10000 bytes") + p0, 1},
      {"a negative part count", header("25000 bytes, -3 parts of 10000 bytes") + p0, 1},
      {"a negative part size", header("25000 bytes, 3 parts of -10000 bytes") + p0, 1},
      {"a length beyond 64 bits", header("99999999999999999999 bytes, 1 parts of 1 bytes") + p0, 1},
      {"a part count just beyond 64 bits",
       header("25000 bytes, 9223372036854775808 parts of 10000 bytes") + p0, 1},
      // One readable line per part, then at most one more.
      {"no lines at all", h25, 2},
      {"the header alone, without its newline",
       "# fragmoor: 1 bytes, 1 parts of 1 bytes, XXH128", 2},
      {"a missing last line", h25 + p0 + p1, 4},
      {"a bad hex digit", h25 + p0 + "0123456789abcdeg0123456789abcdef  P.001\n" + p2, 3},
      {"31 hex digits", h25 + p0 + p1 + A.substr(1) + "  P.002\n", 4},
      {"33 hex digits", h25 + p0 + "0" + B + "  P.001\n" + p2, 3},
      {"one blank", h25 + A + " P.000\n" + p1 + p2, 2},
      {"a tab for the blanks", h25 + p0 + B + "\t\tP.001\n" + p2, 3},
      {"no name", h25 + p0 + p1 + C + "  \n", 4},
      {"the hash alone", h25 + p0 + B + "\n" + p2, 3},
      {"an empty line", h25 + p0 + "\n" + p1 + p2, 3},
      {"two backslashes", h25 + "\\\\" + A + "  P.000\n" + p1 + p2, 2},
      {"a line longer than any name", h25 + p0 + B + "  " + std::string(70000, 'x') + "\n" + p2, 3},
      {"a line after the shadow file's", h25 + p0 + p1 + p2 + sha + sha, 6},
      {"an unreadable shadow line", h25 + p0 + p1 + p2 + "P.SHA\n", 5},
      // Blank lines only at the end: the first of them is at fault.
      {"a line after an empty line", h25 + p0 + p1 + p2 + "\n" + sha, 5},
      {"a line after blank lines", h25 + p0 + p1 + p2 + sha + "\n \n" + sha, 6},
      {"blank lines in place of the last part's", h25 + p0 + p1 + "\n\n", 4},
      {"a header with CR LF and a bad line", "\xEF\xBB\xBF" + h25 + p0 + "x\r\n", 3},
      // A header that promises more lines than any file holds: the first
      // missing line, found without making room for them.
      {"2^63 - 1 parts of 1 byte",
       header("9223372036854775807 bytes, 9223372036854775807 parts of 1 bytes") + p0 + p1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SumFile sums = read_text(c.text);
    EXPECT_TRUE(sums.counts);
    EXPECT_TRUE(sums.damaged);
    EXPECT_EQ(sums.bad_line, c.bad_line);
    // A damaged file keeps nothing, so callers can't act on half-read sums.
    EXPECT_TRUE(sums.part_sums.empty());
    EXPECT_FALSE(sums.has_shadow);
  }
}

// What split writes reads back as the same values, whatever the names.
TEST_F(SumFileRead, WrittenFilesReadBack) {
  // The names hold LF, CR, blanks, quotes and shell characters; "set/\n" leaves a last component
  // that is only a newline. Each part's checksum is taken over its own name, so the eight values
  // differ and any reordering shows.
  const std::vector<std::string> names = {
      "set/plain.000",    "set/with blanks.001", "set/it's.002",  "set/$HOME and `x`.003",
      "set/new\nline.004", "set/\n",              "set/cr\r.006", "set/ lead and trail .007",
  };
  for (const bool shadow : {true, false}) {
    SCOPED_TRACE(shadow ? "with the shadow file" : "without a shadow file");
    const int64_t parts = static_cast<int64_t>(names.size());
    // With eight parts, 8 * 10000 - 1 = 79999 bytes, so the header is valid and the last part is
    // one byte short of 10000.
    std::string text = sum_file_header(parts * 10000 - 1, parts, 10000);
    std::vector<std::string> expected;
    for (size_t i = 0; i < names.size(); ++i) {
      ChecksumState state;
      checksum_begin(state);
      checksum_add(state, names[i].data(), static_cast<int64_t>(names[i].size()));
      const Checksum value = checksum_finish(state);
      expected.push_back(checksum_text(value));
      text += sum_file_line(value, names[i]);
    }
    // The shadow line goes after every part line, the one extra line the reader accepts.
    if (shadow) text += sum_file_line(value_of(D), "set/all.SHA");
    const SumFile sums = read_text(text);
    EXPECT_TRUE(sums.counts);
    EXPECT_FALSE(sums.damaged) << "line " << sums.bad_line;
    EXPECT_EQ(sums.parts, parts);
    EXPECT_EQ(texts_of(sums.part_sums), expected);
    EXPECT_EQ(sums.has_shadow, shadow);
    // 79999 - 7 * 10000 = 9999, which confirms that the header read back carries the same numbers
    // that were written.
    EXPECT_EQ(sum_file_part_length(sums, parts - 1), 9999);
  }
}

}  // namespace
