// Names on Windows as the checksum file and check's rebuild line show them:
// folders end at '\', '/' or a drive's ':', and a quoted name is written
// as PowerShell reads it; and a checksum file with Windows' CR LF line ends
// reads as the one split wrote.
#include <string>

#include "checksum.h"
#include "harness.h"
#include "platform.h"
#include "sumfile.h"

namespace {

TEST(WindowsNames, FolderEndsAtEitherSlashOrADrive) {
  EXPECT_EQ(last_component("D:\\sets\\chunk.000"), "chunk.000");
  EXPECT_EQ(last_component("D:/sets/chunk.001"), "chunk.001");
  EXPECT_EQ(last_component("C:chunk.SHA"), "chunk.SHA");
  EXPECT_EQ(last_component("\\\\server\\share\\x y.002"), "x y.002");
  EXPECT_EQ(last_component("plain.003"), "plain.003");

  Checksum value;
  ASSERT_TRUE(checksum_parse("0123456789abcdef0123456789abcdef", &value));
  EXPECT_EQ(sum_file_line(value, "D:\\sets\\chunk.000"),
            "0123456789abcdef0123456789abcdef  chunk.000\n");
}

// A checksum file copied as text (Notepad, a text-mode transfer) has CR LF
// line ends; read in binary, the CRs are there and must not spoil it.
class WindowsSumFile : public ScratchTest {};

TEST_F(WindowsSumFile, CrLfLinesReadAsWritten) {
  Checksum a;
  Checksum b;
  ASSERT_TRUE(checksum_parse("0123456789abcdef0123456789abcdef", &a));
  ASSERT_TRUE(checksum_parse("fedcba9876543210fedcba9876543210", &b));
  std::string text = sum_file_header(15000, 2, 10000) + sum_file_line(a, "D:\\sets\\P.000") +
                     sum_file_line(b, "D:\\sets\\P.001") + sum_file_line(a, "D:\\sets\\P.SHA");
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& written : {crlf, crlf + "\r\n"}) {
    write_file(path("P.SUM"), written);
    const SumFile sums = sum_file_read(path("P.SUM").c_str());
    EXPECT_TRUE(sums.counts);
    EXPECT_FALSE(sums.damaged) << "line " << sums.bad_line;
    ASSERT_EQ(sums.part_sums.size(), 2u);
    EXPECT_EQ(sums.part_sums[1], b);
    EXPECT_TRUE(sums.has_shadow);
    EXPECT_EQ(sum_file_part_length(sums, 1), 5000);
  }
}

// PowerShell takes ' and the typographic single quotes (U+2018 to U+201B)
// as quotes; each is doubled inside the quotes.
TEST(WindowsNames, ShellQuotedForPowerShell) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"chunk.000", "chunk.000"},
      {"sub/dir-1/x_y.SHA", "sub/dir-1/x_y.SHA"},
      {"D:\\sets\\chunk.000", "'D:\\sets\\chunk.000'"},
      {"a b", "'a b'"},
      {"it's", "'it''s'"},
      {"'", "''''"},
      {"", "''"},
      {"$env:TEMP", "'$env:TEMP'"},
      {"`n", "'`n'"},
      {"a;b&c|d", "'a;b&c|d'"},
      {"it\xE2\x80\x99s", "'it\xE2\x80\x99\xE2\x80\x99s'"},                  // U+2019
      {"\xE2\x80\x98x\xE2\x80\x9B", "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9B\xE2\x80\x9B'"},
      {"\xE2\x80\x9C" "double\xE2\x80\x9D", "'\xE2\x80\x9C" "double\xE2\x80\x9D'"},  // not single
      {"Größe", "'Größe'"},
      {"trail\xE2\x80", "'trail\xE2\x80'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_quoted(c.name), c.quoted) << c.name;
}

}  // namespace
