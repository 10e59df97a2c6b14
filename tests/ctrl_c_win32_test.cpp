// Ctrl-C on the console stops a run cleanly: the run removes its temporary
// files and ends with the status of a console program stopped by Ctrl-C,
// leaving the earlier set, or nothing to join, and the joined name as it
// was. Needs a console to send the event through (under Wine, CTest runs
// this program under `script`, which gives it a terminal).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// What a console program stopped by Ctrl-C ends with (STATUS_CONTROL_C_EXIT).
constexpr DWORD STOPPED_BY_CTRL_C = 0xC000013A;
// As long as the test build's run waits at its step before it gives up.
constexpr auto LONGEST_WAIT = std::chrono::seconds(60);

bool attached_to_console() {
  DWORD process = 0;
  return GetConsoleProcessList(&process, 1) > 0;
}

class CtrlC : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    if (!attached_to_console()) {
      GTEST_SKIP() << "no console to send Ctrl-C through (run it in a console, or under script)";
    }
    // The event goes to the program's own process group; should it reach
    // every process of the console, this one lets it pass.
    SetConsoleCtrlHandler(nullptr, TRUE);
  }
  void TearDown() override {
    SetConsoleCtrlHandler(nullptr, FALSE);
    ScratchTest::TearDown();
  }

  // Runs the test build of the program until it arrives at the fault's
  // step, then presses Ctrl-C. The program starts as the leader of a
  // process group of its own and the event goes to that group: Wine puts a
  // child in no group of its parent's, so an event for this process's group
  // (group 0) would miss it. A new group starts with Ctrl-C ignored, as a
  // program started by a parent that ignores it does; the program takes it
  // back.
  RunResult run_and_press_ctrl_c(const std::vector<std::string>& args, const std::string& fault) {
    // Named from the run's working folder, the scratch folder, so the name
    // passes unchanged whatever letters the folder's path holds.
    SetEnvironmentVariableA("FRAGMOOR_FAULT_MARKER", "arrived");
    const std::string marker = path("arrived");
    bool sent = false;
    DWORD send_error = 0;
    RunOptions options;
    options.fault = fault;
    options.own_process_group = true;
    options.while_running = [&](int64_t process) {
      const auto until = std::chrono::steady_clock::now() + LONGEST_WAIT;
      while (!file_exists(marker) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (file_exists(marker)) {
        sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, static_cast<DWORD>(process)) != 0;
        send_error = sent ? 0 : GetLastError();
      }
    };
    const RunResult result = run(args, options);
    SetEnvironmentVariableA("FRAGMOOR_FAULT_MARKER", nullptr);
    EXPECT_TRUE(file_exists(marker)) << "the run never arrived at " << fault;
    EXPECT_TRUE(sent) << "Ctrl-C wasn't sent (error " << send_error << ")";
    fs::remove(utf8_path(marker));
    return result;
  }
};

// Split over an earlier set, with its first part's temporary file still
// open and before its first rename; join into a name that holds a file,
// before the rename that would replace it.
TEST_F(CtrlC, StopsTheRunAndLeavesNoTemporaryFile) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"split, its first part's file open", {"split", "new.bin", "-s", "30000", "-o", "P"},
       "remove:1:wait"},
      {"split, before its first rename", {"split", "new.bin", "-s", "30000", "-o", "P"},
       "rename:1:wait"},
      {"join over a file, before its rename", {"join", "P", "as", "out.bin"}, "rename:1:wait"},
  };
  const std::string old_file = random_bytes(100000, 1);
  const std::string new_file = random_bytes(70000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(utf8_path(dir_));
    fs::create_directories(utf8_path(dir_));
    write_file(path("old.bin"), old_file);
    write_file(path("new.bin"), new_file);
    ASSERT_EQ(run({"split", "old.bin", "-s", "30000", "-o", "P"}).status, 0);
    write_file(path("out.bin"), "earlier file");

    const RunResult stopped = run_and_press_ctrl_c(c.args, c.fault);
    EXPECT_EQ(static_cast<DWORD>(stopped.status), STOPPED_BY_CTRL_C)
        << "status " << std::hex << static_cast<DWORD>(stopped.status) << std::dec
        << "\nstdout: " << stopped.out << "\nstderr: " << stopped.err;
    EXPECT_EQ(count_temporaries(dir_), 0);
    EXPECT_EQ(read_file(path("out.bin")), "earlier file");

    const RunResult joined = run({"join", "P", "as", "check.bin"});
    if (joined.status == 0) {
      EXPECT_TRUE(read_file(path("check.bin")) == old_file)
          << "join gave " << file_size(path("check.bin")) << " bytes of another file";
    } else {
      EXPECT_EQ(joined.status, 1);
      EXPECT_EQ(joined.err, "Couldn't find P.000 for reading - nothing read.\n");
      EXPECT_FALSE(file_exists(path("check.bin")));
    }
  }
}

}  // namespace
