// The check command run end to end: whole sets, every kind of damage it
// names, sets past part 999 and odd names, the word that names a part, and
// its page. Every run must leave the folder exactly as it was.
#include <functional>
#include <string>
#include <vector>

#include "check_fixture.h"

namespace {

const std::string NOT_WHOLE = "P: the set is not whole.\n";
const std::string SHADOW_DIFFERS =
    "<P.SHA> doesn't match the parts: a part or the shadow file is damaged.\n";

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
      {"whole", [] {}, "P: 4 parts and the shadow file agree - the set is whole.\n", 0},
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
       "Missing: <P.001>\nMissing: <P.002>\n" + NOT_WHOLE, 1},
      {"missing first part", [&] { remove("P.000"); }, "Missing: <P.000>\n" + NOT_WHOLE, 1},
      {"missing part and a damaged one",
       [&] { remove("P.001"); resize("P.002", 100); flip_byte("P.000", 7); },
       "Missing: <P.001>\nWrong size: <P.002> has 100 bytes, expected 10000.\n" + NOT_WHOLE, 1},
      // A lost last part leaves full parts that don't agree with the shadow.
      {"lost last part", [&] { remove("P.003"); },
       SHADOW_DIFFERS + "Or a part after <P.002> is missing.\n" + NOT_WHOLE, 1},
      {"a part that is a folder",
       [&] { remove("P.001"); std::filesystem::create_directory(utf8_path(path("P.001"))); },
       "Can't read <P.001>.\n" + NOT_WHOLE, 1},
      {"a shadow that is a folder",
       [&] { remove("P.SHA"); std::filesystem::create_directory(utf8_path(path("P.SHA"))); },
       "Can't read <P.SHA>.\n" + NOT_WHOLE, 1},
      // Found by the folder's listing, past the gap at P.004 to P.006.
      {"part past a gap", [&] { write_file(path("P.007"), "x"); },
       "Wrong size: <P.003> has 5000 bytes, expected 10000.\nMissing: <P.004>\nMissing: "
       "<P.005>\nMissing: <P.006>\n" +
           NOT_WHOLE,
       1},
      // Names of the base that the part-name scheme doesn't make are no parts.
      {"names outside the scheme",
       [&] {
         for (const char* name : {"P.0004", "P.04", "P.4", "P.01000", "P.004x", "P.SHA2", "P.-04", "P"}) {
           write_file(path(name), "x");
         }
       },
       "P: 4 parts and the shadow file agree - the set is whole.\n", 0},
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
  expect_check("P", note + "P: 3 parts and the shadow file agree - the set is whole.\n", 0);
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
               "P: 1 parts and the shadow file agree - the set is whole.\n",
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
  expect_check("P", "P: 1003 parts and the shadow file agree - the set is whole.\n", 0);

  flip_byte("P.1001", 99);
  expect_check("P", SHADOW_DIFFERS + NOT_WHOLE, 1);

  remove("P.1000");
  remove("P.999");
  expect_check("P", "Missing: <P.999>\nMissing: <P.1000>\n" + NOT_WHOLE, 1);

  // Only the listing finds parts past a gap this wide.
  clear_folder();
  write_set("P", data.substr(0, 400), 100);
  write_file(path("P.1002"), "y");
  std::string missing;
  for (size_t number = 4; number < 1002; ++number) missing += "Missing: <" + set_part("P", number) + ">\n";
  expect_check("P", missing + NOT_WHOLE, 1);
}

TEST_F(Check, NamesWithBlanksQuotesAndDollars) {
  const std::string base = "my disk's $HOME %s";
  write_set(base, random_bytes(25000, 22), PART_SIZE);
  expect_check(base, base + ": 3 parts and the shadow file agree - the set is whole.\n", 0);
  remove(base + ".001");
  expect_check(base, "Missing: <" + base + ".001>\n" + base + ": the set is not whole.\n", 1);
}

// A word with no <word>.000 of its own that names a part or the shadow file
// of a set stands for that set.
TEST_F(Check, WordNamingAPartStandsForItsSet) {
  write_set("P", random_bytes(DATA_SIZE, 23), PART_SIZE);
  const std::string whole = "P: 4 parts and the shadow file agree - the set is whole.\n";
  for (const char* word : {"P.000", "P.002", "P.003", "P.SHA", "P.005"}) {
    SCOPED_TRACE(word);
    expect_check(word, whole, 0);
  }
  // Not a part name of the scheme, or no first part under the stem.
  expect_check("P.0002", "Missing: <P.0002.000>\nP.0002: the set is not whole.\n", 1);
  expect_check("Q.SHA", "Missing: <Q.SHA.000>\nQ.SHA: the set is not whole.\n", 1);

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
  expect_check("sub/P",
               "Wrong size: <sub/P.003> has 5000 bytes, expected 10000.\nMissing: <sub/P.004>\n"
               "Missing: <sub/P.005>\nsub/P: the set is not whole.\n",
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
