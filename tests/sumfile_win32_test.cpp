// Names on Windows as the checksum file and check's rebuild line show them:
// folders end at '\', '/' or a drive's ':', and a quoted name is written
// as PowerShell reads it.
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
