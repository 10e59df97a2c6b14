// Test helpers: run the built program in a scratch folder and capture what
// it prints, and small file utilities.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct RunOptions {
  std::string cwd;                  // working folder ("" = the current one)
  std::string argv0;                // argv[0] ("" = the program's path)
  std::string program;              // program to run ("" = the built tool)
  int64_t file_size_limit = -1;     // RLIMIT_FSIZE in bytes; SIGXFSZ ignored
  bool keep_file_size_signal = false;  // with the limit, start with SIGXFSZ at its default
                                       // (ending the process), as a shell's ulimit -f leaves it
  int64_t address_space_limit = -1; // RLIMIT_AS in bytes
  bool close_stdin = false;         // start with descriptor 0 closed
  bool feed_stdin = false;          // give the standard input a pipe that carries stdin_data
  std::string stdin_data;
  int stdin_descriptor = -1;        // POSIX: give descriptor 0 this open descriptor of the
                                    // test's (a terminal, a FIFO)
  bool close_stdout = false;        // start with descriptor 1 closed
  bool close_stderr = false;        // start with descriptor 2 closed
  int stdout_descriptor = -1;       // POSIX: give descriptor 1 this open descriptor of the
                                    // test's (a file opened to append, a pipe, a terminal);
                                    // RunResult.out then stays empty
  int64_t user_id = -1;             // run as this user and group id (-1: as the caller)
  int64_t process_limit = -1;       // POSIX, with user_id: RLIMIT_NPROC, set once the user
                                    // is changed (1: the program can't start a thread)
  bool raw_console_text = false;    // keep the printed line ends (CR LF on Windows)
  std::string fault;                // run the test build with FRAGMOOR_FAULT set to this
  std::string tuning;               // run the test build with FRAGMOOR_TUNING set to this
  bool own_process_group = false;   // start it as the leader of a process group of its
                                    // own, so a signal or console event can reach it alone
  bool ignore_hangup = false;       // start it with SIGHUP ignored, as nohup does (POSIX)
  // Called with the program's process id once it has started, before the
  // run waits for it (to stop it from outside).
  std::function<void(int64_t process_id)> while_running;
};

struct RunResult {
  std::string out;   // standard output
  std::string err;   // standard error
  int status = -1;   // exit status, or 128 + signal number
  bool signaled = false;  // ended by a signal (POSIX), not by an exit with that status
  int64_t peak_memory = -1;    // peak resident memory in bytes (-1 where not known)
  int64_t bytes_written = -1;  // bytes the run handed to write calls (-1 where not known)
};

// Runs the program (names and arguments in UTF-8). Its printed text has
// "\n" line ends unless raw_console_text asks for them as printed.
RunResult run_fragmoor(const std::vector<std::string>& args, const RunOptions& options = {});
// This test program's process id.
int64_t process_id();

// A name in UTF-8 as a path, whatever the system's own encoding.
std::filesystem::path utf8_path(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);    // anything at that name (lstat)
int64_t file_size(const std::string& path);    // -1 when absent
// Deterministic pseudo-random bytes.
std::string random_bytes(size_t count, uint64_t seed);
// How many temporary files (.fragmoor.XXXXXX) the folder holds.
int count_temporaries(const std::string& folder);
// Lines of a text, each with its "\n" (a last line without one is kept).
std::vector<std::string> split_lines(const std::string& text);
// The byte-wise XOR of the inputs, as long as the longest (shorter ones count
// as padded with zero bytes): what a shadow file holds.
std::string xor_of(const std::vector<std::string>& inputs);
// The "Reading <name>" line printed for each name, in order.
std::string reading_lines(const std::vector<std::string>& names);

// Where the tests' scratch folders go: a folder every user can reach.
const std::string& scratch_root();

// A fresh, empty folder per test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Runs the tool with the scratch folder as working folder.
  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) const;

  std::string dir_;
};

// True in builds with AddressSanitizer (address-space limits don't mix with it).
bool built_with_asan();
