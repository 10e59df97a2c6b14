// The check command where only a POSIX system sets the scene in a test:
// files another user can't read, links that lead nowhere, too little
// memory for the fold, and standard error on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t OTHER_USER = 65534;
const std::string WHOLE = agree("P", 4);

bool running_as_root() { return getuid() == 0; }

// Parts and shadow file that are there but can't be read.
TEST_F(Check, UnreadableFilesAreNamed) {
  struct Case {
    const char* label;
    bool other_user;
    std::function<void()> damage;
    std::string out;
    int status = 1;
  };
  const std::vector<Case> cases = {
      {"a part without read permission", true, [&] { fs::permissions(path("P.001"), fs::perms::none); },
       "Can't read <P.001>.\n" + NOT_WHOLE},
      {"the last part without read permission", true,
       [&] { fs::permissions(path("P.003"), fs::perms::owner_write); },
       "Can't read <P.003>.\n" + NOT_WHOLE},
      {"a shadow without read permission", true, [&] { fs::permissions(path("P.SHA"), fs::perms::none); },
       "Can't read <P.SHA>.\n" + NOT_WHOLE},
      {"a part that links nowhere", false,
       [&] { remove("P.002"); fs::create_symlink("nowhere", path("P.002")); },
       "Can't read <P.002>.\n" + NOT_WHOLE},
      {"a part that links to itself", false,
       [&] { remove("P.002"); fs::create_symlink("P.002", path("P.002")); },
       "Can't read <P.002>.\n" + NOT_WHOLE},
      {"a part that is a FIFO", false,
       [&] { remove("P.001"); ASSERT_EQ(mkfifo(path("P.001").c_str(), 0644), 0); },
       "Can't read <P.001>.\n" + NOT_WHOLE},
      // A link to a good part is a good part.
      {"a part that links to a copy", false,
       [&] {
         fs::rename(path("P.001"), path("copy"));
         fs::create_symlink("copy", path("P.001"));
       },
       WHOLE, 0},
  };
  const std::string data = random_bytes(35000, 31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.other_user && !running_as_root()) {
      std::printf("skipped: %s (needs root to run as another user)\n", c.label);
      continue;
    }
    clear_folder();
    write_set("P", data, 10000);
    c.damage();
    RunOptions options;
    if (c.other_user) options.user_id = OTHER_USER;
    expect_check("P", c.out, c.status, options);
  }
}

// Two names of the set that reach one file: check names them, the contents
// give the verdict, and no rebuild line names either (repair would write
// the part it rebuilds through the link into the other).
TEST_F(Check, TwoNamesOfOneFile) {
  struct Case {
    const char* label;
    bool sums;
    std::function<void()> link;
    std::string out;
  };
  const std::string same = "<P.001> is the same file as <P.002>.\n";
  const std::string unlike = "<P.001> doesn't match its checksum in <P.SUM>.\n";
  const std::vector<Case> cases = {
      {"a symbolic link to another part", false,
       [&] { remove("P.001"); fs::create_symlink("P.002", path("P.001")); },
       same + "<P.SHA> doesn't match the parts: a part or the shadow file is damaged.\n" + NOT_WHOLE},
      {"a hard link to another part", false,
       [&] { remove("P.001"); fs::create_hard_link(path("P.002"), path("P.001")); },
       same + "<P.SHA> doesn't match the parts: a part or the shadow file is damaged.\n" + NOT_WHOLE},
      {"a symbolic link, with a checksum file", true,
       [&] { remove("P.001"); fs::create_symlink("P.002", path("P.001")); }, unlike + same + NOT_WHOLE},
      {"a hard link, with a checksum file", true,
       [&] { remove("P.001"); fs::create_hard_link(path("P.002"), path("P.001")); },
       unlike + same + NOT_WHOLE},
      {"the shadow file a link to a part", true,
       [&] { remove("P.SHA"); fs::create_symlink("P.003", path("P.SHA")); },
       "Wrong size: <P.SHA> has 5000 bytes, expected 10000.\n<P.003> is the same file as <P.SHA>.\n" +
           NOT_WHOLE},
  };
  const std::string data = random_bytes(35000, 34);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clear_folder();
    make_set("P", data, 10000, true, c.sums);
    c.link();
    expect_check("P", c.out, 1);
  }
}

// A folder the user may enter but not list: the parts up to the first gap
// are still found, those past it can't be.
TEST_F(Check, UnlistableFolderLeavesThePartsUpToTheGap) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  fs::create_directory(path("sub"));
  write_set("sub/P", random_bytes(35000, 32), 10000);
  fs::remove(path("sub/P.003"));
  write_file(path("sub/P.004"), "past a gap");
  fs::permissions(path("sub"), fs::perms::owner_all | fs::perms::others_exec);
  RunOptions options;
  options.user_id = OTHER_USER;
  // Without P.004 the set looks like one that lost its last part.
  expect_check("sub/P",
               "<sub/P.SHA> doesn't match the parts: a part or the shadow file is damaged.\n"
               "Or a part after <sub/P.002> is missing.\nsub/P: the set is not whole.\n",
               1, options);
  fs::permissions(path("sub"), fs::perms::all);
}

// Where no second thread can be had (a user at its process limit), the
// side-by-side pass reads and folds on the one thread, to the same result.
TEST_F(Check, SideBySideWithoutASecondThread) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  if (built_with_asan()) GTEST_SKIP() << "the leak checker needs a thread of its own at the end";
  write_set("P", random_bytes(35000, 33), 10000);
  RunOptions options;
  options.user_id = OTHER_USER;
  options.process_limit = 1;
  options.tuning = "1000:512:2048:1024";
  expect_check("P", agree("P", 4), 0, options);
  flip_byte("P.002", 4321);
  expect_check("P", SHADOW_DIFFERS + NOT_WHOLE, 1, options);
}

// Parts larger than memory may hold are folded a block at a time, the
// files read side by side; only when not even a block can be had does
// check give up, before reading anything.
TEST_F(Check, PartsLargerThanMemoryAreFoldedSideBySide) {
  if (built_with_asan()) GTEST_SKIP() << "address-space limits don't mix with AddressSanitizer";
  constexpr int64_t HUGE_PART = int64_t{128} << 20;
  write_file(path("P.000"), "");
  resize("P.000", HUGE_PART);
  write_file(path("P.001"), "tail");
  write_file(path("P.SHA"), "tail");
  resize("P.SHA", HUGE_PART);
  RunOptions options;
  options.address_space_limit = int64_t{96} << 20;
  expect_check("P", agree("P", 2), 0, options);

  flip_byte("P.SHA", HUGE_PART - 1);
  expect_check("P", SHADOW_DIFFERS + NOT_WHOLE, 1, options);

  // The test build, told to take blocks of 1 GiB: four of them are read ahead.
  options.tuning = "1000:1073741824:1073741824:1073741824";
  expect_check("P", "Error: Failed to allocate 4294967296 bytes for buffer.\n", 1, options);

  // Without a shadow file there is nothing to fold and nothing to allocate.
  remove("P.SHA");
  resize("P.000", 3 << 20);
  expect_check("P", "P: 2 parts, sizes agree; without a shadow file the contents can't be checked.\n",
               0, options);
}

// What the program wrote to a terminal on its standard error, and its status.
struct TerminalRun {
  std::string out;
  std::string terminal;
  int status = -1;
};

TerminalRun run_with_terminal_stderr(const std::string& folder, const std::vector<std::string>& args) {
  TerminalRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  FILE* out = std::tmpfile();
  std::vector<char*> argv = {const_cast<char*>(FRAGMOOR_BIN)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    if (chdir(folder.c_str()) != 0) _exit(125);
    execv(FRAGMOOR_BIN, argv.data());
    _exit(126);
  }
  close(slave);
  // Read what reaches the terminal until the program is done with it.
  char block[4096];
  for (;;) {
    const ssize_t got = read(master, block, sizeof block);
    if (got <= 0) break;  // EIO once the last writer has closed it
    run.terminal.append(block, static_cast<size_t>(got));
  }
  close(master);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::rewind(out);
  while (const size_t got = std::fread(block, 1, sizeof block, out)) run.out.append(block, got);
  std::fclose(out);
  return run;
}

// On a terminal, a line on standard error says which file is read and how
// far the check has come, and is taken away again before the report.
TEST_F(Check, ShowsProgressOnlyOnATerminal) {
  write_set("P", random_bytes(35000, 33), 10000);
  const TerminalRun run = run_with_terminal_stderr(dir_, {"check", "P"});
  EXPECT_EQ(run.out, WHOLE);
  EXPECT_EQ(run.status, 0);
  const std::string first = "\rChecking P.000, 0% of the set";
  ASSERT_EQ(run.terminal.substr(0, first.size()), first);
  // Whatever came between, the line ends blanked out, cursor at its start.
  const size_t last_return = run.terminal.rfind('\r', run.terminal.size() - 2);
  ASSERT_NE(last_return, std::string::npos);
  EXPECT_EQ(run.terminal.back(), '\r');
  EXPECT_EQ(run.terminal.find_first_not_of(' ', last_return + 1), run.terminal.size() - 1);
  EXPECT_GE(run.terminal.size() - 2 - last_return, first.size() - 1);

  // Not a terminal: nothing on standard error.
  expect_check("P", WHOLE, 0);
}

}  // namespace
