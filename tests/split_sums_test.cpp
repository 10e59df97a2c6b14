// split -c: the checksum file <base>.SUM beside the parts (its exact text,
// the messages, which stay those of a split without -c), what becomes of a
// checksum file of an earlier split, and a checksum file that can't be
// written. The cases that need POSIX names or tools are in
// split_sums_posix_test.cpp.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checksum.h"
#include "harness.h"
#include "split_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string hex_of(const std::string& bytes) {
  return checksum_text(checksum_of_block(bytes.data(), static_cast<int64_t>(bytes.size())));
}

// The checksum file a split of input into parts of part_size should leave,
// written out here from the format: header, a line per part, the shadow
// file's line.
std::string expected_sums(const std::string& input, int64_t part_size, const std::string& base,
                          bool shadow) {
  const int64_t length = static_cast<int64_t>(input.size());
  const int64_t parts = length == 0 ? 1 : (length + part_size - 1) / part_size;
  std::string text = "# fragmoor: " + std::to_string(length) + " bytes, " + std::to_string(parts) +
                     " parts of " + std::to_string(part_size) + " bytes, XXH128\n";
  std::vector<std::string> slices;
  for (int64_t k = 0; k < parts; ++k) {
    slices.push_back(input.substr(static_cast<size_t>(k * part_size), static_cast<size_t>(part_size)));
    text += hex_of(slices.back()) + "  " + part_name(base, k) + "\n";
  }
  if (shadow) {
    std::string bytes = xor_of(slices);
    bytes.resize(static_cast<size_t>(part_size));
    text += hex_of(bytes) + "  " + base + ".SHA\n";
  }
  return text;
}

// Every entry of a folder with its contents ("<folder>" for folders).
std::map<std::string, std::string> listing_of(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(folder))) {
    const std::string name = entry.path().filename().string();
    entries[name] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
  }
  return entries;
}

class SplitSums : public Split {
 protected:
  std::map<std::string, std::string> listing() const { return listing_of(dir_); }
};

// The file's text for small sets, and the run's messages, which are those
// of the same split without -c; -c combines with the other options.
TEST_F(SplitSums, TheChecksumFileBesideTheParts) {
  struct SumsCase {
    const char* label;
    std::vector<std::string> args;  // after the input's name
    size_t input_size;
    std::string base;     // as the files in the folder are named
    int64_t part_size;
    bool shadow;
  };
  const std::vector<SumsCase> cases = {
      {"three parts and the shadow file", {"-c", "-s", "30000", "-o", "P"}, 70000, "P", 30000, true},
      {"without a shadow file", {"-n", "-c", "-s", "30000", "-o", "P"}, 70000, "P", 30000, false},
      {"options clustered", {"-ncs30000", "-oP"}, 70000, "P", 30000, false},
      {"-c last", {"-s", "30000", "-o", "P", "-c"}, 90000, "P", 30000, true},
      {"an exact multiple of the part size", {"-c", "-s", "10000"}, 30000, "Part", 10000, true},
      {"one part", {"-c"}, 5000, "Part", 5000, true},
      {"an empty input", {"-c"}, 0, "Part", 0, true},
      {"an empty input without a shadow file", {"-c", "-n"}, 0, "Part", 0, false},
      {"a base in a folder", {"-c", "-s", "20000", "-o", "sub/P"}, 50000, "P", 20000, true},
  };
  for (const SumsCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Side by side: the run with -c in one folder, without it in another.
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(path("c/sub")));
    fs::create_directories(utf8_path(path("plain/sub")));
    const std::string input = random_bytes(c.input_size, c.input_size + 3);
    write_file(path("c/in.dat"), input);
    write_file(path("plain/in.dat"), input);
    std::vector<std::string> args = {"in.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> plain_args;  // the same words without -c
    for (const std::string& word : args) {
      if (word == "-c") continue;
      plain_args.push_back(word == "-ncs30000" ? "-ns30000" : word);
    }
    RunOptions in_plain;
    in_plain.cwd = path("plain");
    const RunResult plain = split(plain_args, in_plain);

    RunOptions in_c;
    in_c.cwd = path("c");
    const RunResult result = split(args, in_c);
    const int64_t parts = c.input_size == 0 ? 1 : (static_cast<int64_t>(c.input_size) + c.part_size - 1) / c.part_size;
    EXPECT_EQ(result.out, "Filesize: " + std::to_string(c.part_size) + " bytes\n" +
                              (c.shadow ? DONE_SHADOW : DONE_PLAIN) + "Output: " +
                              std::to_string(parts + (c.shadow ? 1 : 0)) + " files\n");
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.err, plain.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(plain.status, 0);

    // The same files as without -c, and the checksum file.
    const std::string folder = c.args.back() == "sub/P" ? "/sub" : "";
    std::map<std::string, std::string> expected = listing_of(path("plain" + folder));
    EXPECT_EQ(expected.count(c.base + ".SUM"), 0u);
    expected[c.base + ".SUM"] = expected_sums(input, c.part_size, c.base, c.shadow);
    EXPECT_EQ(listing_of(path("c" + folder)), expected);
  }
}

// The values themselves, as `xxhsum -H2` prints them for these files.
TEST_F(SplitSums, ValuesAreThoseXxhsumPrints) {
  std::string input(25000, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>((i * 31 + 7) % 256);
  write_file(path("in.dat"), input);
  const std::string parts =
      "d53e809be21e616d441f01d9711bebed  L.000\n"
      "8210aee71bde06ca0e36652f2056be9b  L.001\n"
      "3fc0ff973cf0607954af62c51da300fe  L.002\n";
  const std::string header = "# fragmoor: 25000 bytes, 3 parts of 10000 bytes, XXH128\n";

  EXPECT_EQ(split({"in.dat", "-s", "10000", "-o", "L", "-c"}).status, 0);
  EXPECT_EQ(read_file(path("L.SUM")), header + parts + "7525f39372b5cf99b3eaf98c8cf2c7fa  L.SHA\n");
  EXPECT_EQ(split({"in.dat", "-s", "10000", "-o", "L", "-c", "-n"}).status, 0);
  EXPECT_EQ(read_file(path("L.SUM")), header + parts);
}

// Names are written as they are, blanks, quotes and dollars included.
TEST_F(SplitSums, NamesWithBlanksQuotesAndDollars) {
  const std::string input = random_bytes(45000, 8);
  write_file(path("in.dat"), input);
  const std::string base = "my set 'a' $x";
  const RunResult result = split({"in.dat", "-c", "-s", "20000", "-o", base});
  EXPECT_EQ(result.out, "Filesize: 20000 bytes\n" + DONE_SHADOW + "Output: 4 files\n");
  EXPECT_EQ(result.err, "\rWriting my set 'a' $x.001: ( 32768    / 45000    )");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(path(base + ".SUM")), expected_sums(input, 20000, base, true));
  EXPECT_EQ(files(), (std::vector<std::string>{"in.dat", base + ".000", base + ".001", base + ".002",
                                               base + ".SHA", base + ".SUM"}));
}

TEST_F(SplitSums, PastNineHundredNinetyNineParts) {
  const std::string input = random_bytes(10050005, 7);
  write_file(path("in.dat"), input);
  const RunResult result = split({"in.dat", "-s", "10000", "-c"});
  EXPECT_EQ(result.out, "Filesize: 10000 bytes\n" + DONE_SHADOW + "Output: 1007 files\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("\rWriting Part.1002: ( 10027008 / 10050005 )"), std::string::npos);
  const std::string sums = read_file(path("Part.SUM"));
  EXPECT_TRUE(sums == expected_sums(input, 10000, "Part", true));
  EXPECT_NE(sums.find("  Part.999\n"), std::string::npos);
  EXPECT_NE(sums.find("  Part.1000\n"), std::string::npos);
  EXPECT_EQ(split_lines(sums).size(), 1u + 1006u + 1u);
  EXPECT_EQ(files().size(), 1u + 1006u + 2u);
}

// A checksum file of an earlier split goes with that set: silently under
// -c, which writes the new one; without -c as a leftover, said so after
// the shadow file's line. Anything else under that name is the user's: a
// split without -c leaves it alone, and -c refuses to write over it.
TEST_F(SplitSums, ChecksumFilesOfEarlierSplits) {
  const std::string left = ", left from an earlier split.\n";
  const std::string removed_parts = "Removed <P.003> to <P.009>" + left;
  const std::string progress =
      "\rWriting P.001: ( 32768    / 70000    )\rWriting P.002: ( 65536    / 70000    )";
  const std::string damaged_header = "# fragmoor: 1 bytes, 5 parts of 1 bytes, XXH128\n";
  struct EarlierCase {
    const char* label;
    std::string earlier;             // "set" (split -c), "set -n", or what stands at P.SUM
    std::vector<std::string> args;   // of the new split, after the input's name
    std::string err;                 // after the parts' line; for a refused run all of it
    std::string out;                 // for a refused run
    bool new_sums;                   // the new set has its checksum file
    std::string sum_after;           // else what stays at P.SUM ("" for nothing)
  };
  const std::vector<EarlierCase> cases = {
      {"a -c set, then a split without -c", "set", {"-s", "30000", "-o", "P"},
       "Removed <P.SUM>" + left + progress, "", false, ""},
      {"a -c set, then a split with -n", "set", {"-n", "-s", "30000", "-o", "P"},
       "Removed <P.SHA>" + left + "Removed <P.SUM>" + left + progress, "", false,
       ""},
      {"a -c set, then a split with -c", "set", {"-c", "-s", "30000", "-o", "P"},
       progress, "", true, ""},
      {"a -c set, then a split with -c and -n", "set", {"-c", "-n", "-s", "30000", "-o", "P"},
       "Removed <P.SHA>" + left + progress, "", true, ""},
      {"a -c -n set, then a split without -c", "set -n", {"-s", "30000", "-o", "P"},
       "Removed <P.SUM>" + left + progress, "", false, ""},
      {"a damaged checksum file is still one", damaged_header, {"-s", "30000", "-o", "P"},
       "Removed <P.SUM>" + left + progress, "", false, ""},
      {"a foreign file, then a split without -c", "my notes\n", {"-s", "30000", "-o", "P"},
       progress, "", false, "my notes\n"},
      {"a foreign file, then a split with -c", "my notes\n", {"-c", "-s", "30000", "-o", "P"},
       "Error: <P.SUM> is not a checksum file of this set - nothing written.\n", "", false,
       "my notes\n"},
      {"a folder, then a split without -c", "/", {"-s", "30000", "-o", "P"}, progress, "", false,
       "<folder>"},
      {"a folder, then a split with -c", "/", {"-c", "-s", "30000", "-o", "P"}, "",
       "Filesize: 30000 bytes\nCouldn't open P.SUM for writing.\n", false, "<folder>"},
  };
  const std::string old_input = random_bytes(300000, 30);
  const std::string input = random_bytes(70000, 31);
  for (const EarlierCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    write_file(path("old.dat"), old_input);
    if (c.earlier == "set" || c.earlier == "set -n") {
      std::vector<std::string> old_args = {"old.dat", "-c", "-s", "30000", "-o", "P"};
      if (c.earlier == "set -n") old_args.push_back("-n");
      ASSERT_EQ(split(old_args).status, 0);
    } else {
      ASSERT_EQ(split({"old.dat", "-s", "30000", "-o", "P"}).status, 0);
      if (c.earlier == "/") {
        fs::create_directory(utf8_path(path("P.SUM")));
      } else {
        write_file(path("P.SUM"), c.earlier);
      }
    }
    fs::remove(utf8_path(path("old.dat")));
    write_file(path("in.dat"), input);
    const std::map<std::string, std::string> before = listing();
    std::vector<std::string> args = {"in.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = split(args);

    if (!c.out.empty() || c.err.starts_with("Error: ")) {  // refused: nothing changed
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(listing(), before);
      continue;
    }
    const bool shadow = std::find(args.begin(), args.end(), "-n") == args.end();
    EXPECT_EQ(result.out, "Filesize: 30000 bytes\n" + (shadow ? DONE_SHADOW : DONE_PLAIN) +
                              "Output: " + (shadow ? "4" : "3") + " files\n");
    EXPECT_EQ(result.err, removed_parts + c.err);
    EXPECT_EQ(result.status, 0);
    std::map<std::string, std::string> expected = {{"in.dat", input}};
    for (int64_t k = 0; k < 3; ++k) {
      expected[part_name("P", k)] = input.substr(static_cast<size_t>(k) * 30000, 30000);
    }
    if (shadow) expected["P.SHA"] = xor_of({expected["P.000"], expected["P.001"], expected["P.002"]});
    if (c.new_sums) {
      expected["P.SUM"] = expected_sums(input, 30000, "P", shadow);
    } else if (!c.sum_after.empty()) {
      expected["P.SUM"] = c.sum_after;
    }
    EXPECT_EQ(listing(), expected);
  }
}

// The overwrite guard covers the checksum file's name wherever the run
// writes or removes it.
TEST_F(SplitSums, TheInputAsTheChecksumFile) {
  const std::string counted = "# fragmoor: 1 bytes, 1 parts of 1 bytes, XXH128\n" +
                              std::string(32, 'a') + "  P.000\n" + random_bytes(30000, 40);
  const std::string other = random_bytes(30000, 41);
  struct GuardCase {
    const char* label;
    std::string input;
    std::vector<std::string> args;
    bool refused;
  };
  const std::vector<GuardCase> cases = {
      {"written under -c", other, {"-c"}, true},
      {"a checksum file, removed without -c", counted, {}, true},
      {"no checksum file and no -c: left alone", other, {}, false},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    write_file(path("P.SUM"), c.input);
    std::vector<std::string> args = {"P.SUM", "-s", "20000", "-o", "P"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = split(args);
    if (c.refused) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "Error: <P.SUM> would overwrite the input file - nothing written.\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(files(), std::vector<std::string>{"P.SUM"});
    } else {
      EXPECT_EQ(result.out, "Filesize: 20000 bytes\n" + DONE_SHADOW + "Output: 3 files\n");
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(files(), (std::vector<std::string>{"P.000", "P.001", "P.SHA", "P.SUM"}));
    }
    EXPECT_TRUE(read_file(path("P.SUM")) == c.input);
  }
}

// A checksum file that can't be created or written is handled as a shadow
// file that can't: a file that can't be created stops the run before
// anything changes; one that can't be written is said so, the set stands
// without it, and the status is 1. After a shadow file that can't be
// written, the checksum file lists no shadow file.
TEST_F(SplitSums, ChecksumFileThatCantBeWritten) {
  struct FaultCase {
    const char* label;
    std::vector<std::string> args;  // after "in.dat -s 30000 -o P"
    std::string fault;
    std::string out;
    bool parts_stand;
    bool shadow_stands;
    bool sums_stand;  // then without the shadow file's line
  };
  const std::string filesize = "Filesize: 30000 bytes\n";
  const std::vector<FaultCase> cases = {
      {"the checksum file can't be created", {"-c"}, "create:2:fail",
       filesize + "Couldn't open P.SUM for writing.\n", false, false, false},
      {"its rename fails", {"-c"}, "rename:4:fail",
       filesize + DONE_SHADOW + "Error: Writing to <P.SUM> failed.\nOutput: 4 files\n", true, true,
       false},
      {"its rename fails, without a shadow file", {"-c", "-n"}, "rename:3:fail",
       filesize + DONE_PLAIN + "Error: Writing to <P.SUM> failed.\nOutput: 3 files\n", true, false,
       false},
      {"the shadow file's rename fails", {"-c"}, "rename:3:fail",
       filesize + DONE_SHADOW + "Error: Writing to <P.SHA> failed.\nOutput: 4 files\n", true, false,
       true},
      {"the shadow file can't be created", {"-c"}, "create:5:fail",
       filesize + DONE_SHADOW + "Couldn't open P.SHA for writing.\n", false, false, false},
  };
  const std::string input = random_bytes(70000, 42);
  const std::string progress =
      "\rWriting P.001: ( 32768    / 70000    )\rWriting P.002: ( 65536    / 70000    )";
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    write_file(path("in.dat"), input);
    std::vector<std::string> args = {"in.dat", "-s", "30000", "-o", "P"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.fault = c.fault;
    const RunResult result = split(args, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.out.find("Done") == std::string::npos ? "" : progress);
    EXPECT_EQ(result.status, 1);

    std::map<std::string, std::string> expected = {{"in.dat", input}};
    std::vector<std::string> parts;
    for (int64_t k = 0; k < 3; ++k) parts.push_back(input.substr(static_cast<size_t>(k) * 30000, 30000));
    if (c.parts_stand) {
      for (int64_t k = 0; k < 3; ++k) expected[part_name("P", k)] = parts[static_cast<size_t>(k)];
    } else if (c.out.find("Done") != std::string::npos) {
      // Stopped before the first part's rename: the others stay, no .000.
      for (int64_t k = 1; k < 3; ++k) expected[part_name("P", k)] = parts[static_cast<size_t>(k)];
    }
    if (c.shadow_stands) expected["P.SHA"] = xor_of(parts);
    if (c.sums_stand) expected["P.SUM"] = expected_sums(input, 30000, "P", false);
    EXPECT_EQ(listing(), expected);  // no temporary file either
    if (c.parts_stand) {
      EXPECT_EQ(run({"join", "P", "as", "out.dat"}).status, 0);
      EXPECT_TRUE(read_file(path("out.dat")) == input);
    }
  }
}

}  // namespace
