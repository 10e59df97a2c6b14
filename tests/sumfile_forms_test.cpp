// The checksum file in the forms copies leave it in (CR LF line ends, a
// byte order mark, an empty line at the end) is read as the checksum file;
// one emptied or with a damaged first line is a damaged checksum file, not
// none at all. Each form through join, check and repair.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check_fixture.h"

namespace fs = std::filesystem;

namespace {

// CR LF for every "\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(Check, ChecksumFileFormsThroughJoinCheckAndRepair) {
  struct Form {
    const char* label;
    std::function<std::string(const std::string&)> change;
    bool readable;  // read as the checksum file; otherwise damaged at line 1
  };
  const std::vector<Form> forms = {
      {"CR LF line ends", with_crlf, true},
      {"a byte order mark",
       [](const std::string& text) {
         std::string marked = "\xEF\xBB\xBF";
         marked += text;
         return marked;
       },
       true},
      {"one empty line at the end", [](const std::string& text) { return text + "\n"; }, true},
      {"CR LF and an empty line at the end",
       [](const std::string& text) { return with_crlf(text) + "\r\n"; }, true},
      {"an empty file", [](const std::string&) { return std::string(); }, false},
      {"a changed byte in the first line",
       [](const std::string& text) {
         std::string changed = text;
         changed[0] = '$';
         return changed;
       },
       false},
      {"a changed digit in the first line",
       [](const std::string& text) {
         std::string changed = text;
         changed[26] = '9';  // 4 parts become 9, too many for the length
         return changed;
       },
       false},
  };
  const std::string input = random_bytes(100000, 61);
  const std::string damaged = "<P.SUM> is damaged: line 1 can't be read.\n";
  const std::string not_whole = "P: the set is not whole.\n";
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    clear_folder();
    make_set("P", input, 30000);
    write_file(path("P.SUM"), form.change(read_file(path("P.SUM"))));

    // A whole set: joined as it is, or refused before anything is written.
    const RunResult whole = run({"join", "P", "as", "out.bin"});
    EXPECT_EQ(whole.out, "");
    if (form.readable) {
      EXPECT_EQ(whole.status, 0) << whole.err;
      EXPECT_EQ(whole.err, reading_lines({"P.000", "P.001", "P.002", "P.003"}) + "Done writing out.bin\n");
      EXPECT_TRUE(read_file(path("out.bin")) == input);
      expect_check("P", "P: 4 parts, the shadow file and their checksums agree - the set is whole.\n", 0);
    } else {
      EXPECT_EQ(whole.status, 1);
      EXPECT_EQ(whole.err, "Error: " + damaged);
      EXPECT_FALSE(fs::exists(path("out.bin")));
    }
    fs::remove(path("out.bin"));

    // A damaged part: named by check, never joined with status 0.
    flip_byte("P.001", 777);
    expect_check("P",
                 form.readable ? "<P.001> doesn't match its checksum in <P.SUM>.\n"
                                 "Rebuild it with: fragmoor repair P.000 P.002 P.003 P.SHA as P.001\n" +
                                     not_whole
                               : damaged +
                                     "<P.SHA> doesn't match the parts: a part or the shadow file is "
                                     "damaged.\n" +
                                     not_whole,
                 1);
    const RunResult joined = run({"join", "P", "as", "out.bin"});
    EXPECT_EQ(joined.status, 1);
    EXPECT_NE(joined.err.find(form.readable ? "Error: <P.001> doesn't match its checksum in <P.SUM>.\n"
                                            : "Error: " + damaged),
              std::string::npos)
        << joined.err;
    if (fs::exists(path("out.bin"))) {
      EXPECT_FALSE(read_file(path("out.bin")) == input);
    }
    flip_byte("P.001", 777);

    // A lost last part: rebuilt at its length where the checksum file is
    // read; a damaged one is passed over and the part comes back padded.
    fs::remove(path("P.003"));
    const RunResult repair = run({"repair", "P.000", "P.001", "P.002", "P.SHA", "as", "P.003"});
    EXPECT_EQ(repair.status, 0) << repair.out;
    EXPECT_EQ(repair.out, "");
    EXPECT_TRUE(read_file(path("P.003")) ==
                (form.readable ? parts_[3] : parts_[3] + std::string(20000, '\0')));
  }
}

}  // namespace
