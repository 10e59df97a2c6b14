// The check command run end to end: whole sets, every kind of damage it
// names, sets past part 999 and odd names, the word that names a part, and
// its page. Every run must leave the folder exactly as it was.
#include <functional>
#include <string>
#include <vector>

#include "check_fixture.h"

namespace {

const std::string WHOLE = agree("P", 4);
std::string lost(int files) {
  return std::to_string(files) + " files are lost or damaged; the shadow file can rebuild only one.\n";
}
std::string ignored(const std::string& name) {
  return "Ignored: <" + name + "> lies past a gap in the part numbers; join doesn't read it.\n";
}

// The set most cases start from: 35000 bytes in parts of 10000, so P.000 to
// P.002 are full, P.003 holds 5000 bytes and P.SHA 10000.
constexpr size_t DATA_SIZE = 35000;
constexpr size_t PART_SIZE = 10000;

struct SetCase {
  const char* label;
  std::function<void()> damage;  // applied to the whole set
  std::string out;
  int status;
};

TEST_F(Check, NamesWhatIsWrongWithTheSet) {
  const std::string data = random_bytes(DATA_SIZE, 17);
  const std::vector<SetCase> cases = {
      {"whole", [] {}, WHOLE, 0},
      // Order and zero bytes are what exclusive-or can't see: the verdict says so.
      {"two parts swapped",
       [&] {
         std::filesystem::rename(utf8_path(path("P.000")), utf8_path(path("x")));
         std::filesystem::rename(utf8_path(path("P.001")), utf8_path(path("P.000")));
         std::filesystem::rename(utf8_path(path("x")), utf8_path(path("P.001")));
       },
       WHOLE, 0},
      {"whole without shadow", [&] { remove("P.SHA"); },
       "P: 4 parts, sizes agree; without a shadow file the contents can't be checked.\n", 0},
      {"flipped byte in a middle part", [&] { flip_byte("P.001", 4321); },
       SHADOW_DIFFERS + NOT_WHOLE, 1},
      {"flipped byte in the last part", [&] { flip_byte("P.003", 4999); },
       SHADOW_DIFFERS + NOT_WHOLE, 1},
      {"flipped byte in the shadow", [&] { flip_byte("P.SHA", 0); },
       SHADOW_DIFFERS + NOT_WHOLE, 1},
      {"middle part truncated", [&] { resize("P.001", 3000); },
       "Wrong size: <P.001> has 3000 bytes, expected 10000.\n" + NOT_WHOLE, 1},
      {"middle part extended", [&] { resize("P.002", 10001); },
       "Wrong size: <P.002> has 10001 bytes, expected 10000.\n" + NOT_WHOLE, 1},
      {"last part longer than a full part", [&] { resize("P.003", 12000); },
       "Wrong size: <P.003> has 12000 bytes, expected at most 10000.\n" + NOT_WHOLE, 1},
      {"last part empty", [&] { resize("P.003", 0); },
       "Wrong size: <P.003> has 0 bytes, expected at most 10000.\n" + NOT_WHOLE, 1},
      {"shadow truncated", [&] { resize("P.SHA", 9000); },
       "Wrong size: <P.SHA> has 9000 bytes, expected 10000.\n" + NOT_WHOLE, 1},
      {"shadow without parts", [&] { remove("P.000"); remove("P.001"); remove("P.002"); remove("P.003"); },
       "Missing: <P.000>\n" + NOT_WHOLE, 1},
      {"missing middle part", [&] { remove("P.001"); }, "Missing: <P.001>\n" + NOT_WHOLE, 1},
      {"two missing parts", [&] { remove("P.001"); remove("P.002"); },
       "Missing: <P.001> to <P.002>\n" + lost(2) + NOT_WHOLE, 1},
      {"missing first part", [&] { remove("P.000"); }, "Missing: <P.000>\n" + NOT_WHOLE, 1},
      {"missing part and a damaged one",
       [&] { remove("P.001"); resize("P.002", 100); flip_byte("P.000", 7); },
       "Missing: <P.001>\nWrong size: <P.002> has 100 bytes, expected 10000.\n" + lost(2) + NOT_WHOLE,
       1},
      {"a damaged part and a damaged shadow file",
       [&] { resize("P.001", 100); resize("P.SHA", 200); },
       "Wrong size: <P.001> has 100 bytes, expected 10000.\n"
       "Wrong size: <P.SHA> has 200 bytes, expected 10000.\n" + lost(2) + NOT_WHOLE, 1},
      // A lost last part leaves full parts that don't agree with the shadow.
      {"lost last part", [&] { remove("P.003"); },
       SHADOW_DIFFERS + "Or a part after <P.002> is missing.\n" + NOT_WHOLE, 1},
      {"a part that is a folder",
       [&] { remove("P.001"); std::filesystem::create_directory(utf8_path(path("P.001"))); },
       "Can't read <P.001>.\n" + NOT_WHOLE, 1},
      {"a shadow that is a folder",
       [&] { remove("P.SHA"); std::filesystem::create_directory(utf8_path(path("P.SHA"))); },
       "Can't read <P.SHA>.\n" + NOT_WHOLE, 1},
      // Found by the folder's listing, past the gap at P.004 to P.006: the
      // set agrees without it and couldn't with it, so it is no part of it.
      {"a file past a gap", [&] { write_file(path("P.007"), "x"); }, ignored("P.007") + WHOLE, 0},
      {"two files past a gap", [&] { write_file(path("P.007"), "x"); write_file(path("P.008"), "y"); },
       ignored("P.007") + ignored("P.008") + WHOLE, 0},
      {"a file past a gap longer than a part, not read",
       [&] { write_file(path("P.009"), std::string(10001, '\0')); }, ignored("P.009") + WHOLE, 0},
      // A stray dated file: one line, not one per missing number.
      {"a stray backup.20251213", [&] { write_file(path("P.20251213"), "a backup"); },
       ignored("P.20251213") + WHOLE, 0},
      {"a stray file without the shadow file",
       [&] { remove("P.SHA"); write_file(path("P.20251213"), "a backup"); },
       "Wrong size: <P.003> has 5000 bytes, expected 10000.\nMissing: <P.004> to <P.20251212>\n" +
           NOT_WHOLE,
       1},
      // Zero bytes past the gap could belong to the set: they count.
      {"a file of zero bytes past a gap", [&] { write_file(path("P.007"), std::string(10, '\0')); },
       "Wrong size: <P.003> has 5000 bytes, expected 10000.\nMissing: <P.004> to <P.006>\n" +
           lost(4) + NOT_WHOLE,
       1},
      // join stops at a single missing number with an error: what follows counts.
      {"a file right after a single missing number", [&] { write_file(path("P.005"), "x"); },
       "Wrong size: <P.003> has 5000 bytes, expected 10000.\nMissing: <P.004>\n" + lost(2) +
           NOT_WHOLE,
       1},
      {"a damaged set and a file past a gap",
       [&] { flip_byte("P.001", 5); write_file(path("P.007"), "x"); },
       "Wrong size: <P.003> has 5000 bytes, expected 10000.\nMissing: <P.004> to <P.006>\n" +
           lost(4) + NOT_WHOLE,
       1},
      // A file under the checksum file's name that is none: said, and not used.
      {"notes under the checksum file's name", [&] { write_file(path("P.SUM"), "my notes\n"); },
       "Note: <P.SUM> is not a checksum file of this set; it was not used.\n" + WHOLE, 0},
      {"a folder under the checksum file's name, and a missing part",
       [&] { std::filesystem::create_directory(utf8_path(path("P.SUM"))); remove("P.001"); },
       "Note: <P.SUM> is not a checksum file of this set; it was not used.\nMissing: <P.001>\n" +
           NOT_WHOLE,
       1},
      // Names of the base that the part-name scheme doesn't make are no parts.
      {"names outside the scheme",
       [&] {
         for (const char* name : {"P.0004", "P.04", "P.4", "P.01000", "P.004x", "P.SHA2", "P.-04", "P"}) {
           write_file(path(name), "x");
         }
       },
       WHOLE, 0},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    clear_folder();
    write_set("P", data, PART_SIZE);
    c.damage();
    expect_check("P", c.out, c.status);
  }
}

// A set whose last part is full can't show a lost end: it says so, and the
// set still counts as whole.
TEST_F(Check, FullLastPartIsNoted) {
  const std::string note =
      "Note: the last part <P.002> is a full part: a lost end of zero bytes, or an end padded by "
      "repair, can't be ruled out without a checksum file.\n";
  const std::string data = random_bytes(30000, 18);
  write_set("P", data, PART_SIZE);
  expect_check("P", note + agree("P", 3), 0);
  remove("P.SHA");
  expect_check("P",
               note + "P: 3 parts, sizes agree; without a shadow file the contents can't be checked.\n",
               0);

  // One part alone is full by its own measure.
  clear_folder();
  write_set("P", data.substr(0, 5000), PART_SIZE);
  expect_check("P",
               "Note: the last part <P.000> is a full part: a lost end of zero bytes, or an end "
               "padded by repair, can't be ruled out without a checksum file.\n"
                   + agree("P", 1),
               0);
}

// S is the size most of the shadow file and the parts before the last
// have; a tie goes to the shadow file, or without one to the larger size.
TEST_F(Check, TiedSizesGoToTheShadowOrTheLargerSize) {
  const std::string data = random_bytes(25000, 27);
  write_set("P", data, PART_SIZE, false);
  resize("P.001", 3000);
  expect_check("P", "Wrong size: <P.001> has 3000 bytes, expected 10000.\n" + NOT_WHOLE, 1);

  clear_folder();
  write_set("P", data.substr(0, 15000), PART_SIZE);
  resize("P.000", 12000);
  expect_check("P", "Wrong size: <P.000> has 12000 bytes, expected 10000.\n" + NOT_WHOLE, 1);
}

// The folder of a newer, shorter set copied over an older one.
TEST_F(Check, NewerPartsBesideAnOlderSet) {
  const std::string older = random_bytes(55000, 19);
  const std::string newer = random_bytes(30000, 20);
  write_set("P", older, PART_SIZE);                           // P.000 ... P.005, P.SHA
  write_set("P", newer.substr(0, 25000), PART_SIZE, false);   // P.000 ... P.002 (5000 bytes)
  expect_check("P", "Wrong size: <P.002> has 5000 bytes, expected 10000.\n" + NOT_WHOLE, 1);

  // Full newer parts over an older shadow file look like a set that lost
  // its last part: nothing can tell which it is.
  clear_folder();
  write_set("P", older.substr(0, 35000), PART_SIZE);
  remove("P.003");
  write_set("P", newer, PART_SIZE, false);
  expect_check("P", SHADOW_DIFFERS + "Or a part after <P.002> is missing.\n" + NOT_WHOLE, 1);

  // A newer set with its shadow file over an older one whose higher parts
  // hold zero bytes alone: they change no byte of the fold, so the set
  // agrees, and join would append them. The verdict says what can't be seen.
  clear_folder();
  write_set("P", std::string(50000, '\0'), PART_SIZE);
  write_set("P", newer, PART_SIZE);
  expect_check("P",
               "Note: the last part <P.004> is a full part: a lost end of zero bytes, or an end "
               "padded by repair, can't be ruled out without a checksum file.\n" + agree("P", 5),
               0);
}

TEST_F(Check, NoPartsAtAll) {
  expect_check("P", "Missing: <P.000>\n" + NOT_WHOLE, 1);
  write_file(path("Q.000"), "another set");
  expect_check("P", "Missing: <P.000>\n" + NOT_WHOLE, 1);
}

// Past part 999 the numbers simply grow: P.1000, P.1001, ...
TEST_F(Check, SetBeyondAThousandParts) {
  const std::string data = random_bytes(1002 * 100 + 50, 21);
  const size_t parts = write_set("P", data, 100).size();
  ASSERT_EQ(parts, 1003u);
  expect_check("P", agree("P", 1003), 0);

  flip_byte("P.1001", 99);
  expect_check("P", SHADOW_DIFFERS + NOT_WHOLE, 1);

  remove("P.1000");
  remove("P.999");
  expect_check("P", "Missing: <P.999> to <P.1000>\n" + lost(2) + NOT_WHOLE, 1);

  // Only the listing finds parts past a gap this wide; without the shadow
  // file the numbers between are missing, in one line.
  clear_folder();
  write_set("P", data.substr(0, 450), 100);
  write_file(path("P.1002"), "y");
  expect_check("P", ignored("P.1002") + agree("P", 5), 0);
  remove("P.SHA");
  expect_check("P",
               "Wrong size: <P.004> has 50 bytes, expected 100.\nMissing: <P.005> to <P.1001>\n" +
                   NOT_WHOLE,
               1);
}

TEST_F(Check, NamesWithBlanksQuotesAndDollars) {
  const std::string base = "my disk's $HOME %s";
  write_set(base, random_bytes(25000, 22), PART_SIZE);
  expect_check(base, agree(base, 3), 0);
  remove(base + ".001");
  expect_check(base, "Missing: <" + base + ".001>\n" + base + ": the set is not whole.\n", 1);
}

// A word under which no file of a set stands (no <word>.NNN, <word>.SHA or
// <word>.SUM) and that ends like a part, the shadow file or the checksum
// file names the set without that ending, whatever of it is lost.
TEST_F(Check, WordNamingAFileStandsForItsSet) {
  write_set("P", random_bytes(DATA_SIZE, 23), PART_SIZE);
  for (const char* word : {"P.000", "P.002", "P.003", "P.SHA", "P.SUM", "P.005"}) {
    SCOPED_TRACE(word);
    expect_check(word, WHOLE, 0);
  }
  // Not a part name of the scheme: the word is the base.
  expect_check("P.0002", "Missing: <P.0002.000>\nP.0002: the set is not whole.\n", 1);
  expect_check("Q.SHA", "Missing: <Q.000>\nQ: the set is not whole.\n", 1);
  // The first part lost: the word still names the set.
  remove("P.000");
  for (const char* word : {"P", "P.SHA", "P.SUM", "P.001"}) {
    SCOPED_TRACE(word);
    expect_check(word, "Missing: <P.000>\n" + NOT_WHOLE, 1);
  }
  // A base that ends in a number is the set while any part of it is there,
  // even beside a set under the shorter name.
  write_set("release", random_bytes(25000, 29), PART_SIZE);
  write_set("release.100", random_bytes(25000, 28), PART_SIZE);
  remove("release.100.000");
  expect_check("release.100", "Missing: <release.100.000>\nrelease.100: the set is not whole.\n", 1);
  remove("release.100.001");
  remove("release.100.002");
  remove("release.100.SHA");
  expect_check("release.100", agree("release", 3), 0);

  // A set under the word itself comes first.
  write_set("P.SHA", random_bytes(15000, 24), PART_SIZE, false);
  expect_check("P.SHA",
               "P.SHA: 2 parts, sizes agree; without a shadow file the contents can't be checked.\n",
               0);
}

TEST_F(Check, BaseInAnotherFolder) {
  std::filesystem::create_directory(utf8_path(path("sub")));
  write_set("sub/P", random_bytes(DATA_SIZE, 25), PART_SIZE);
  write_file(path("sub/P.006"), "past a gap");
  expect_check("sub/P", ignored("sub/P.006") + agree("sub/P", 4), 0);
  remove("sub/P.SHA");
  expect_check("sub/P",
               "Wrong size: <sub/P.003> has 5000 bytes, expected 10000.\n"
               "Missing: <sub/P.004> to <sub/P.005>\nsub/P: the set is not whole.\n",
               1);
}

// Any number of words but one shows the check page.
TEST_F(Check, OtherWordCountsShowThePage) {
  const std::string page = read_file(std::string(FRAGMOOR_SOURCE_DIR) + "/tests/expected/check.txt");
  write_set("P", random_bytes(DATA_SIZE, 26), PART_SIZE);
  const FolderState before = folder_state();
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"check"}, {"check", "P", "P"}, {"check", "P", "as", "x"}}) {
    SCOPED_TRACE(words.size());
    const RunResult result = run(words);
    EXPECT_EQ(result.out, page);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_TRUE(folder_state() == before);
}

}  // namespace
