// Runs the built program on POSIX systems: fork, set the limits and
// descriptors a test asks for, exec, and collect what it printed.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <map>
#include <string>
#include <thread>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Another user may not be able to reach the build folder (a checkout under
// /root): the program (or the test build) goes once per test process into
// the scratch root, which every user can reach, and is removed again at the end.
const std::string& program_for_other_users(const std::string& built) {
  static std::map<std::string, std::string> copies;
  const auto known = copies.find(built);
  if (known != copies.end()) return known->second;
  const fs::path folder = fs::path(scratch_root()) / ("program." + std::to_string(getpid()));
  if (copies.empty()) {
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::path(scratch_root()) / ("program." + std::to_string(getpid())), ignored);
    });
  }
  fs::create_directories(folder);
  const fs::path program = folder / fs::path(built).filename();
  fs::copy_file(built, program, fs::copy_options::overwrite_existing);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  return copies.emplace(built, program.string()).first->second;
}

}  // namespace

RunResult run_fragmoor(const std::vector<std::string>& args, const RunOptions& options) {
  std::string program = options.program.empty() ? FRAGMOOR_BIN : options.program;
  if (!options.fault.empty() || !options.tuning.empty()) program = FRAGMOOR_FAULTY_BIN;
  if (options.program.empty() && options.user_id >= 0) program = program_for_other_users(program);
  // The name it was started by stays the built program's, copy or not.
  const std::string argv0 = !options.argv0.empty()   ? options.argv0
                            : options.program.empty() ? std::string(FRAGMOOR_BIN)
                                                      : options.program;

  // Output goes to unlinked temporary files, so nothing can fill a pipe.
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The standard input's pipe: written by a thread of the test while the
  // program reads it (a program that stops early leaves the rest unread).
  int feed[2] = {-1, -1};
  if (options.feed_stdin) {
    signal(SIGPIPE, SIG_IGN);
    if (pipe(feed) != 0) throw std::runtime_error("pipe failed");
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(options.feed_stdin ? feed[0] : options.stdin_descriptor >= 0 ? options.stdin_descriptor : null_in, 0);
    if (options.feed_stdin) {
      close(feed[0]);
      close(feed[1]);
    }
    dup2(options.stdout_descriptor >= 0 ? options.stdout_descriptor : fileno(out), 1);
    dup2(fileno(err), 2);
    if (options.close_stdin) close(0);
    if (options.close_stdout) close(1);
    if (options.close_stderr) close(2);
    if (options.own_process_group) setpgid(0, 0);
    if (options.ignore_hangup) signal(SIGHUP, SIG_IGN);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, options.keep_file_size_signal ? SIG_DFL : SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.address_space_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                         static_cast<rlim_t>(options.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.user_id >= 0) {
      const gid_t group = static_cast<gid_t>(options.user_id);
      const uid_t user = static_cast<uid_t>(options.user_id);
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(124);
      if (options.process_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.process_limit),
                           static_cast<rlim_t>(options.process_limit)};
        setrlimit(RLIMIT_NPROC, &limit);
      }
    }
    if (!options.fault.empty()) setenv("FRAGMOOR_FAULT", options.fault.c_str(), 1);
    if (!options.tuning.empty()) setenv("FRAGMOOR_TUNING", options.tuning.c_str(), 1);
    execv(program.c_str(), argv.data());
    _exit(126);
  }
  std::thread feeder;
  if (options.feed_stdin) {
    close(feed[0]);
    feeder = std::thread([&options, &feed] {
      size_t done = 0;
      while (done < options.stdin_data.size()) {
        const ssize_t wrote = write(feed[1], options.stdin_data.data() + done, options.stdin_data.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
      }
      close(feed[1]);
    });
  }
  if (options.while_running) options.while_running(static_cast<int64_t>(pid));
  RunResult result;
  // What the run wrote in all is in /proc only while the ended process is
  // still there to be reaped.
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
  }
  if (FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r")) {
    char line[128];
    long long value = 0;
    while (std::fgets(line, sizeof line, io) != nullptr) {
      if (std::sscanf(line, "wchar: %lld", &value) == 1) result.bytes_written = value;
    }
    std::fclose(io);
  }
  int wait_status = 0;
  struct rusage usage;
  while (wait4(pid, &wait_status, 0, &usage) < 0) {
  }
  if (feeder.joinable()) feeder.join();
  result.peak_memory = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = 128 + WTERMSIG(wait_status);
    result.signaled = true;
  }
  auto slurp = [](FILE* file) {
    std::string text;
    std::rewind(file);
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    std::fclose(file);
    return text;
  };
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

int64_t process_id() { return static_cast<int64_t>(getpid()); }
