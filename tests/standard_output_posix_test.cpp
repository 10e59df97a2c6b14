// The standard output as a command's output (join or repair "as -",
// /dev/stdout, /dev/fd/1, /proc/self/fd/1) and as the place of every
// command's report: written as it stands, as cat writes, never opened anew;
// refused when it is a terminal or was closed; a damaged part never reaches
// it; and a report that can't reach it fails the run. Each run gets a
// descriptor 1 of the test's own: a file opened to append, a file emptied,
// a pipe, a terminal, /dev/full.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

// Where descriptor 1 of a run goes.
enum class Sink { APPENDED_FILE, EMPTIED_FILE, PIPE };

const char* sink_name(Sink sink) {
  switch (sink) {
    case Sink::APPENDED_FILE:
      return ">> log.bin";
    case Sink::EMPTIED_FILE:
      return "> log.bin";
    case Sink::PIPE:
      return "| reader";
  }
  return "";
}

// What a run printed on standard error and its status, and what reached
// its descriptor 1.
struct SinkRun {
  RunResult result;
  std::string received;
};

constexpr char EARLIER[] = "earlier log\n";

// The standard output as messages name it: "-" is <standard output>.
std::string shown(const std::string& spelling) {
  return spelling == "-" ? "standard output" : spelling;
}

// P.000 to P.003 of 100000 bytes cut at 30000, with P.SHA and P.SUM, made by
// the tool itself; log.bin holds a line.
class StandardOutput : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    input_ = random_bytes(100000, 61);
    write_file(path("in.bin"), input_);
    ASSERT_EQ(run({"split", "in.bin", "-s", "30000", "-o", "P", "-c"}).status, 0);
    write_file(path("log.bin"), EARLIER);
  }

  // Runs the tool with descriptor 1 on the sink. For a file, received is
  // what log.bin holds afterwards; for a pipe, what came through it.
  SinkRun run_into(Sink sink, const std::vector<std::string>& args) const {
    SinkRun got;
    RunOptions options;
    if (sink == Sink::PIPE) {
      int ends[2];
      if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
      options.stdout_descriptor = ends[1];
      // The reader drains the pipe while the run writes into it.
      options.while_running = [&got, &ends](int64_t) {
        close(ends[1]);
        char block[65536];
        ssize_t count;
        while ((count = read(ends[0], block, sizeof block)) > 0) {
          got.received.append(block, static_cast<size_t>(count));
        }
        close(ends[0]);
      };
      got.result = run(args, options);
      return got;
    }
    const int flags = sink == Sink::APPENDED_FILE ? O_WRONLY | O_APPEND : O_WRONLY | O_TRUNC;
    const int fd = open(path("log.bin").c_str(), flags);
    if (fd < 0) throw std::runtime_error("open failed");
    options.stdout_descriptor = fd;
    got.result = run(args, options);
    close(fd);
    got.received = read_file(path("log.bin"));
    return got;
  }

  // What a good run leaves in the sink when its data is bytes.
  static std::string after(Sink sink, const std::string& bytes) {
    return sink == Sink::APPENDED_FILE ? EARLIER + bytes : bytes;
  }

  std::string input_;
};

// join and repair into every spelling of the standard output, on each kind
// of sink: the data lands where the shell put descriptor 1 (appended after
// the log's line, from the start of an emptied file, through a pipe), and
// the messages stay on standard error.
TEST_F(StandardOutput, CommandsWriteItAsCatDoes) {
  struct WriteCase {
    const char* label;
    std::vector<std::string> args;
    std::string err;
    std::string data;  // what reaches the sink
  };
  const std::string part1 = read_file(path("P.001"));
  fs::remove(path("P.001"));
  const std::vector<WriteCase> cases = {
      {"repair", {"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "/dev/stdout"},
       reading_lines({"P.000", "P.002", "P.003", "P.SHA"}) + "Writing /dev/stdout\n", part1},
      {"repair as -", {"repair", "P.000", "P.002", "P.003", "P.SHA", "as", "-"},
       reading_lines({"P.000", "P.002", "P.003", "P.SHA"}) + "Writing standard output\n", part1},
  };
  for (const Sink sink : {Sink::APPENDED_FILE, Sink::EMPTIED_FILE, Sink::PIPE}) {
    for (const std::string spelling : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
      SCOPED_TRACE("join as " + spelling + " " + sink_name(sink));
      write_file(path("P.001"), part1);
      write_file(path("log.bin"), EARLIER);
      const SinkRun joined = run_into(sink, {"join", "P", "as", spelling});
      EXPECT_EQ(joined.result.err, reading_lines({"P.000", "P.001", "P.002", "P.003"}) +
                                       "Done writing " + shown(spelling) + "\n");
      EXPECT_EQ(joined.result.status, 0);
      EXPECT_TRUE(joined.received == after(sink, input_));
      EXPECT_EQ(count_temporaries(dir_), 0);
    }
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " " + sink_name(sink));
      fs::remove(path("P.001"));
      write_file(path("log.bin"), EARLIER);
      const SinkRun result = run_into(sink, c.args);
      EXPECT_EQ(result.result.err, c.err);
      EXPECT_EQ(result.result.status, 0);
      EXPECT_TRUE(result.received == after(sink, c.data));
    }
  }
}

// A join that stops part-way into the standard output (or a device) can't
// take back what it wrote: with a checksum file no byte of a part reaches it
// before that part matched, and the last line says how far it came.
TEST_F(StandardOutput, JoinThatStopsSaysWhatItsOutputReceived) {
  const std::string part0 = read_file(path("P.000"));
  const std::string part1 = read_file(path("P.001"));
  std::string damaged = read_file(path("P.002"));
  damaged[29999] = static_cast<char>(damaged[29999] ^ 1);  // its very last byte
  struct StopCase {
    const char* label;
    std::string output;
    bool keep_sums;
    std::string err;
    std::string data;  // what reaches the sink
  };
  const std::string read3 = reading_lines({"P.000", "P.001", "P.002"});
  const std::vector<StopCase> cases = {
      {"a damaged part through a pipe", "/dev/stdout", true,
       read3 + "Error: <P.002> doesn't match its checksum in <P.SUM>.\n"
               "Not whole: </dev/stdout> received only the parts before <P.002>.\n",
       part0 + part1},
      {"a damaged part into /dev/null", "/dev/null", true,
       read3 + "Error: <P.002> doesn't match its checksum in <P.SUM>.\n"
               "Not whole: </dev/null> received only the parts before <P.002>.\n",
       ""},
      {"without a checksum file, a lost middle part", "/dev/stdout", false,
       reading_lines({"P.000", "P.001"}) +
           "Error: <P.002> is missing, but <P.003> is there.\n"
           "Not whole: </dev/stdout> received only the parts before <P.002>.\n",
       part0 + part1},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(path("P.002"), damaged);
    if (!c.keep_sums) {
      fs::remove(path("P.SUM"));
      fs::remove(path("P.002"));
    }
    const SinkRun result = run_into(Sink::PIPE, {"join", "P", "as", c.output});
    EXPECT_EQ(result.result.err, c.err);
    EXPECT_EQ(result.result.status, 1);
    EXPECT_TRUE(result.received == c.data) << result.received.size() << " bytes arrived";
  }
}

// A part larger than what join holds in memory (32 MiB) is read twice:
// hashed first, then written while it is hashed again. A damaged one sends
// nothing; a good one arrives whole.
TEST_F(StandardOutput, LargePartsAreCheckedBeforeTheyAreWritten) {
  const std::string input = random_bytes((33 << 20) + 1000, 62);
  write_file(path("big.bin"), input);
  ASSERT_EQ(run({"split", "big.bin", "-s", std::to_string(33 << 20), "-o", "B", "-c", "-n"}).status, 0);
  const SinkRun good = run_into(Sink::PIPE, {"join", "B", "as", "/dev/stdout"});
  EXPECT_EQ(good.result.err, reading_lines({"B.000", "B.001"}) + "Done writing /dev/stdout\n");
  EXPECT_EQ(good.result.status, 0);
  EXPECT_TRUE(good.received == input);

  std::string part0 = read_file(path("B.000"));
  part0[(33 << 20) - 1] = static_cast<char>(part0[(33 << 20) - 1] ^ 1);
  write_file(path("B.000"), part0);
  const SinkRun bad = run_into(Sink::PIPE, {"join", "B", "as", "/dev/stdout"});
  EXPECT_EQ(bad.result.err, "Reading B.000\nError: <B.000> doesn't match its checksum in <B.SUM>.\n"
                            "Not whole: </dev/stdout> received only the parts before <B.000>.\n");
  EXPECT_EQ(bad.result.status, 1);
  EXPECT_EQ(bad.received.size(), 0u);
}

// A terminal would show the data as text and a closed standard output
// would swallow it; one that is open on a part would be read while it
// grows. Each is refused in every spelling before anything is read, and
// the messages meant for standard output go to standard error.
TEST_F(StandardOutput, UnusableStandardOutputsAreRefused) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const int terminal_side = open(ptsname(terminal), O_WRONLY | O_NOCTTY);
  ASSERT_GE(terminal_side, 0);
  const std::string before = read_file(path("P.001"));
  const int part = open(path("P.001").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(part, 0);
  struct RefusedCase {
    const char* label;
    int descriptor;  // -1: closed
    std::vector<std::string> args;
    std::string err;
  };
  // A set of one small part: a tool that wrote to the terminal anyway
  // would not fill its buffer and hang.
  write_file(path("T.000"), "tiny");
  std::vector<RefusedCase> cases;
  for (const std::string spelling : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    cases.push_back({"a terminal", terminal_side, {"join", "T", "as", spelling},
                     "Error: the standard output is a terminal - nothing written.\n"});
    cases.push_back({"repair, a terminal", terminal_side, {"repair", "T.000", "as", spelling},
                     "Error: the standard output is a terminal - nothing written.\n"});
    cases.push_back({"closed", -1, {"join", "T", "as", spelling},
                     "Error: the standard output is closed - nothing written.\n"});
    cases.push_back({"repair, closed", -1, {"repair", "T.000", "as", spelling},
                     "Error: the standard output is closed - nothing written.\n"});
    cases.push_back({"open on a part", part, {"join", "P", "as", spelling},
                     "Error: <" + shown(spelling) + "> is one of the part files - nothing written.\n"});
  }
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ", " + c.args.back());
    RunOptions options;
    options.stdout_descriptor = c.descriptor;
    options.close_stdout = c.descriptor < 0;
    const RunResult result = run(c.args, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(read_file(path("P.001")) == before);
  }
  close(part);
  close(terminal_side);
  close(terminal);

  // repair's own messages (and its page) leave the data stream alone.
  write_file(path("log.bin"), "");
  const SinkRun page = run_into(Sink::EMPTIED_FILE, {"repair", "P.000", "missing", "as", "/dev/stdout"});
  EXPECT_EQ(page.result.err, "Reading P.000\nCan't open missing\n" + run({"repair"}).out);
  EXPECT_EQ(page.result.status, 1);
  EXPECT_EQ(page.received, "");
}

// Every command: a report that can't reach the standard output to its end
// (a full device) fails the run, with a line on standard error, after the
// work and after a manual page alike.
TEST_F(StandardOutput, ReportsThatCantBeWrittenFailTheRun) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  const std::string lost = "Error: Writing to <standard output> failed.\n";
  struct ReportCase {
    const char* label;
    std::vector<std::string> args;
    int status_before;  // of a run whose report reaches its standard output
  };
  const std::vector<ReportCase> cases = {
      {"check", {"check", "P"}, 0},
      {"check of a set that isn't there", {"check", "Q"}, 1},
      {"the example", {"example"}, 1},
      {"the general page", {}, 1},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run(c.args).status, c.status_before);
    RunOptions options;
    options.stdout_descriptor = full;
    const RunResult result = run(c.args, options);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, lost);
    EXPECT_EQ(result.status, 1);
  }
  close(full);
}

// A file size limit (ulimit -f) with SIGXFSZ at its default, as a shell
// leaves it: the write fails and is reported like any failed write, the
// temporary file goes at once, the names keep what they held, status 1.
TEST_F(StandardOutput, FileSizeLimitIsAFailedWrite) {
  struct LimitCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::string output;  // the name whose old content must stay
  };
  write_file(path("out.bin"), "earlier");
  write_file(path("small.bin"), random_bytes(20000, 63));
  const std::vector<LimitCase> cases = {
      // The first part goes past the limit: its write fails at once.
      {"join", {"join", "P", "as", "out.bin"}, "",
       reading_lines({"P.000"}) + "Error: Writing to <out.bin> failed.\n", "out.bin"},
      {"repair", {"repair", "P.000", "P.001", "P.SHA", "as", "out.bin"}, "Error: Write to <out.bin> failed.\n",
       reading_lines({"P.000", "P.001", "P.SHA"}) + "Writing out.bin\n", "out.bin"},
      {"split", {"split", "in.bin", "-s", "30000", "-o", "S"}, "Filesize: 30000 bytes\n",
       "Write failed - aborting.\n", "small.bin"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = read_file(path(c.output));
    RunOptions options;
    options.file_size_limit = 20000;
    options.keep_file_size_signal = true;
    const RunResult result = run(c.args, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(path(c.output)), before);
    EXPECT_EQ(count_temporaries(dir_), 0);
    EXPECT_FALSE(file_exists(path("S.000")));
  }
}

// Under /dev only what isn't a regular file is written in place: in
// /dev/shm (a RAM-backed folder) a split over an earlier set and a join
// over an earlier file go through temporary files like anywhere else (the
// earlier file's other hard-linked name keeps its content).
TEST_F(StandardOutput, FilesUnderDevAreReplacedWhole) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const std::string folder = "/dev/shm/fragmoor-test." + std::to_string(process_id());
  fs::create_directories(folder);
  write_file(folder + "/earlier.bin", "earlier");
  fs::create_hard_link(folder + "/earlier.bin", folder + "/other name");
  const RunResult first = run({"split", "in.bin", "-s", "30000", "-o", folder + "/P"});
  const RunResult again = run({"split", "in.bin", "-s", "40000", "-o", folder + "/P"});
  const RunResult joined = run({"join", folder + "/P", "as", folder + "/earlier.bin"});
  const std::string got = read_file(folder + "/earlier.bin");
  const std::string other = read_file(folder + "/other name");
  const int temporaries = count_temporaries(folder);
  fs::remove_all(folder);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_TRUE(got == input_);
  EXPECT_EQ(other, "earlier");
  EXPECT_EQ(temporaries, 0);
}

}  // namespace

namespace {

// A file named "-" is written as ./-, like any other file.
TEST_F(StandardOutput, AFileNamedDashIsWrittenAsDotSlashDash) {
  const SinkRun joined = run_into(Sink::EMPTIED_FILE, {"join", "P", "as", "./-"});
  EXPECT_EQ(joined.result.err, reading_lines({"P.000", "P.001", "P.002", "P.003"}) + "Done writing ./-\n");
  EXPECT_EQ(joined.result.status, 0);
  EXPECT_EQ(joined.received, "");
  EXPECT_TRUE(read_file(path("-")) == input_);
}

}  // namespace
