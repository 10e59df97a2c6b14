// What only Windows has: file names that ignore case and other spellings of
// one path, read-only files, the NUL device, named pipes, folders refused as inputs, console
// lines that end in CR LF next to part files that stay raw bytes, and a
// process started without standard handles.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

const std::string NOT_REGULAR_HEAD = "Error: <";
const std::string NOT_REGULAR_TAIL = "> is not a regular file.\n";

class Windows : public ScratchTest {
 protected:
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(utf8_path(dir_))) {
      const std::u8string name = entry.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The scratch folder's own name, for a path that leaves it and comes back.
  std::string folder_name() const { return dir_.substr(dir_.find_last_of("/\\") + 1); }
};

// The file system ignores case, and a path may run through "." or ".." or
// through a hard link: split must see its input behind every such name.
TEST_F(Windows, SplitRefusesEveryNameOfItsInput) {
  struct Case {
    std::string input;                 // as typed
    std::vector<std::string> options;  // after the input
    std::string hard_link;             // a second name for the input ("" = none)
    std::string clash;                 // the name the refusal gives
  };
  const std::vector<Case> cases = {
      {"Part.000", {"-o", "part"}, "", "part.000"},
      {"PART.SHA", {"-o", "Part"}, "", "Part.SHA"},
      {".\\Part.000", {}, "", "Part.000"},
      {"sub\\..\\Part.000", {}, "", "Part.000"},
      {"in.dat", {"-s", "20000"}, "PART.001", "Part.001"},
      {"in.dat", {"-s", "10000", "-n"}, "Part.1000", "Part.1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.clash);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    fs::create_directory(utf8_path(path("sub")));
    const std::string stored = c.input.starts_with(".\\") || c.input.starts_with("sub\\")
                                   ? "Part.000"
                                   : c.input;
    const std::string input = random_bytes(c.hard_link == "Part.1000" ? 10010000 : 50000, 1);
    write_file(path(stored), input);
    if (!c.hard_link.empty()) fs::create_hard_link(utf8_path(path(stored)), utf8_path(path(c.hard_link)));
    const std::vector<std::string> before = listing();

    std::vector<std::string> args = {"split", c.input};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: <" + c.clash + "> would overwrite the input file - nothing written.\n");
    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(read_file(path(stored)) == input);
  }
}

TEST_F(Windows, JoinRefusesEveryNameOfAPart) {
  write_file(path("P.000"), "first");
  write_file(path("P.001"), "second");
  fs::create_hard_link(utf8_path(path("P.001")), utf8_path(path("hard")));
  const std::vector<std::string> names = {
      "p.001", "P.000", ".\\P.000", ".\\p.000", "HARD", "..\\" + folder_name() + "\\P.001",
      path("p.000"),
      "P.001.", "P.000 ",  // trailing dots and blanks are dropped from names
  };
  const std::vector<std::string> before = listing();
  for (const std::string& joined : names) {
    SCOPED_TRACE(joined);
    const RunResult result = run({"join", "P", "as", joined});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: <" + joined + "> is one of the part files - nothing written.\n");
    EXPECT_EQ(read_file(path("P.000")), "first");
    EXPECT_EQ(read_file(path("P.001")), "second");
    EXPECT_EQ(listing(), before);
  }
}

// Outputs by Windows' rules: a read-only file is neither written nor
// replaced (join and repair refuse it before reading anything), and with a
// checksum file repair refuses an output that is one of its inputs under
// another letter case.
TEST_F(Windows, RepairAndJoinOutputsByWindowsRules) {
  const std::string input = random_bytes(100000, 81);
  write_file(path("in.bin"), input);
  ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", "P", "-c"}).status, 0);
  write_file(path("locked.bin"), "earlier");
  fs::permissions(utf8_path(path("locked.bin")), fs::perms::owner_write, fs::perm_options::remove);
  const std::string repair_page = run({"repair"}).out;
  struct OutputCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<OutputCase> cases = {
      {"join into a read-only file", {"join", "P", "as", "locked.bin"},
       "Can't open locked.bin for writing.\n"},
      {"repair into a read-only file", {"repair", "P.000", "P.SHA", "as", "locked.bin"},
       "Can't open locked.bin\n" + repair_page},
      {"repair over an input in another letter case",
       {"repair", "P.000", "p.002", "P.003", "P.SHA", "as", "P.002"},
       "Error: <P.002> is the same file as <p.002> - nothing written.\n"},
  };
  const std::vector<std::string> before = listing();
  const std::string part2 = read_file(path("P.002"));
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult result = run(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read_file(path("locked.bin")), "earlier");
    EXPECT_TRUE(read_file(path("P.002")) == part2);
  }
  fs::permissions(utf8_path(path("locked.bin")), fs::perms::owner_write, fs::perm_options::add);
}

// The NUL and CON devices in any spelling and folder, a folder, a named pipe
// with a server waiting: all refused at once, without reading from them.
TEST_F(Windows, InputsThatAreNotFilesAreRefused) {
  fs::create_directory(utf8_path(path("folder")));
  write_file(path("a"), random_bytes(100, 2));
  const std::string pipe_name = "\\\\.\\pipe\\fragmoor-test-" + std::to_string(process_id());
  const std::wstring wide_pipe(pipe_name.begin(), pipe_name.end());
  HANDLE pipe = CreateNamedPipeW(wide_pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                 PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

  for (const std::string name : {"NUL", "nul", "CON", "folder\\con.txt", "folder", ".", "..", pipe_name.c_str()}) {
    SCOPED_TRACE(name);
    const RunResult split = run({"split", name, "-s", "10000"});
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.out, "");
    EXPECT_EQ(split.err, NOT_REGULAR_HEAD + name + NOT_REGULAR_TAIL);

    const RunResult repair = run({"repair", "a", name, "as", "out"});
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(repair.out, "");
    EXPECT_EQ(repair.err, "Reading a\n" + NOT_REGULAR_HEAD + name + NOT_REGULAR_TAIL);

    EXPECT_EQ(listing(), (std::vector<std::string>{"a", "folder"}));
  }
  CloseHandle(pipe);
}

// Console text follows the system's convention, CR LF; the files hold the
// very bytes they were given, LF and CR LF included.
TEST_F(Windows, ConsoleLinesEndInCrLfWhileFilesStayRaw) {
  std::string input;
  for (int i = 0; i < 3000; ++i) input += "line\n\r\n\x1a" + std::to_string(i);
  write_file(path("text.txt"), input);
  RunOptions raw;
  raw.raw_console_text = true;

  ASSERT_EQ(input.size(), 34890u);  // four parts, the last one short

  const RunResult split = run({"split", "text.txt", "-s", "10000", "-o", "t"}, raw);
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.out, "Filesize: 10000 bytes\r\n\r\nDone! Writing Shadowfile.\r\nOutput: 5 files\r\n");
  // The progress line goes back over itself with a bare CR, as before.
  EXPECT_TRUE(split.err.starts_with("\rWriting t.003: ( 32768    / ")) << split.err;
  EXPECT_EQ(split.err.find('\n'), std::string::npos);

  std::string parts;
  for (const std::string name : {"t.000", "t.001", "t.002", "t.003"}) parts += read_file(path(name));
  EXPECT_TRUE(parts.size() == input.size() && parts == input);

  fs::remove(utf8_path(path("t.001")));
  const RunResult repair = run({"repair", "t.000", "t.002", "t.003", "t.SHA", "as", "t.001"}, raw);
  EXPECT_EQ(repair.err,
            "Reading t.000\r\nReading t.002\r\nReading t.003\r\nReading t.SHA\r\nWriting t.001\r\n");
  EXPECT_TRUE(read_file(path("t.001")) == input.substr(10000, 10000));

  const RunResult join = run({"join", "t", "as", "joined.txt"}, raw);
  EXPECT_EQ(join.err, "Reading t.000\r\nReading t.001\r\nReading t.002\r\nReading t.003\r\n"
                      "Done writing joined.txt\r\n");
  EXPECT_TRUE(read_file(path("joined.txt")) == input);

  // The manual pages too, every line of them.
  const std::string page = read_file(std::string(FRAGMOOR_SOURCE_DIR) + "/tests/expected/example.txt");
  std::string crlf_page;
  for (const char c : page) crlf_page += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(run({"example"}, raw).out, crlf_page);
}

// Started without standard handles, the tool writes its messages to the
// null device and does its work all the same.
TEST_F(Windows, MissingStandardHandlesDontStopTheWork) {
  const std::string input = random_bytes(40000, 3);
  write_file(path("in.dat"), input);
  RunOptions closed;
  closed.close_stdin = true;
  closed.close_stdout = true;
  closed.close_stderr = true;
  const RunResult split = run({"split", "in.dat", "-s", "20000"}, closed);
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.out, "");
  EXPECT_EQ(split.err, "");
  EXPECT_TRUE(read_file(path("Part.000")) + read_file(path("Part.001")) == input);
  EXPECT_EQ(file_size(path("Part.SHA")), 20000);
}

// The program as it was run, as the first word of a line for PowerShell:
// a quoted word runs only behind the call operator "& ".
TEST(ProgramAsRun, NamesTheProgramAsPowerShellWouldRunIt) {
  struct Case {
    std::string argv0;
    std::string word;
  };
  const Case cases[] = {
      {"fragmoor", "fragmoor"},
      {"fragmoor.exe", "fragmoor.exe"},
      {"./sub/fragmoor.exe", "./sub/fragmoor.exe"},
      {".\\fragmoor.exe", "& '.\\fragmoor.exe'"},
      {"C:\\Program Files\\it's\\fragmoor.exe", "& 'C:\\Program Files\\it''s\\fragmoor.exe'"},
      {"", "fragmoor"},  // started with no name at all
  };
  for (const Case& c : cases) EXPECT_EQ(program_as_run(c.argv0), c.word) << c.argv0;
}

// check's rebuild line starts with the program as it was started.
TEST_F(Windows, RebuildLineNamesTheProgramAsItWasStarted) {
  fs::create_directories(utf8_path(path("sub")));
  fs::copy_file(utf8_path(FRAGMOOR_BIN), utf8_path(path("sub/fragmoor.exe")));
  write_file(path("in.bin"), random_bytes(25000, 71));
  ASSERT_EQ(run({"split", "in.bin", "-s", "10000", "-o", "P", "-c"}).status, 0);
  fs::remove(utf8_path(path("P.001")));
  struct Case {
    std::string argv0;
    std::string printed;
  };
  const Case cases[] = {
      {".\\sub\\fragmoor.exe", "& '.\\sub\\fragmoor.exe'"},
      {"./sub/fragmoor.exe", "./sub/fragmoor.exe"},
      {"fragmoor", "fragmoor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    RunOptions options;
    options.program = path("sub/fragmoor.exe");
    options.argv0 = c.argv0;
    const RunResult result = run({"check", "P"}, options);
    EXPECT_EQ(result.out, "Missing: <P.001>\nRebuild it with: " + c.printed +
                              " repair P.000 P.002 P.SHA as P.001\nP: the set is not whole.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
