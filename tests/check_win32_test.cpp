// The check command where Windows differs: names that differ only in
// letter case are one name, in the folder's listing as when opened, and
// two names reach one file by Windows' rules.
#include <filesystem>
#include <string>

#include "check_fixture.h"

namespace {

// Past the gap at P.003, a part listed as "p.004" is P.004.
TEST_F(Check, ListedPartsIgnoreLetterCase) {
  write_set("P", random_bytes(45000, 41), 10000);
  std::filesystem::rename(utf8_path(path("P.004")), utf8_path(path("p.004")));
  remove("P.003");
  expect_check("P", "Missing: <P.003>\nP: the set is not whole.\n", 1);
  expect_check("p.sha", "Missing: <p.003>\np: the set is not whole.\n", 1);
}

// A hard link under another letter case is still the same file as the
// part it links to: named, and no rebuild line writes through it.
TEST_F(Check, SameFileUnderAnotherLetterCase) {
  make_set("P", random_bytes(35000, 43), 10000);
  remove("P.002");
  std::filesystem::create_hard_link(utf8_path(path("P.001")), utf8_path(path("p.002")));
  expect_check("P",
               "<P.002> doesn't match its checksum in <P.SUM>.\n"
               "<P.001> is the same file as <P.002>.\nP: the set is not whole.\n",
               1);
}

// A backslash separates folders as a slash does.
TEST_F(Check, BaseBehindABackslash) {
  std::filesystem::create_directory(utf8_path(path("sub")));
  write_set("sub/P", random_bytes(35000, 42), 10000);
  write_file(path("sub/P.005"), "past a gap");
  expect_check("sub\\P",
               "Wrong size: <sub\\P.003> has 5000 bytes, expected 10000.\nMissing: <sub\\P.004>\n"
               "2 files are lost or damaged; the shadow file can rebuild only one.\n"
               "sub\\P: the set is not whole.\n",
               1);
}

}  // namespace
