// check's one pass over a set's contents: every file read once, block by
// block, its bytes folded and hashed as they pass, with a progress line on
// a terminal.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "check.h"
#include "commands.h"

namespace {

// Files are read in blocks of this size; the block lives for the whole
// process, so reading needs no allocation that could fail.
constexpr size_t CHECK_BLOCK_SIZE = size_t{1} << 20;
unsigned char check_block[CHECK_BLOCK_SIZE];

// A line on standard error that rewrites itself, shown only on a terminal
// and at most a few times a second.
struct Progress {
  bool shown = false;
  int64_t total = 0;     // bytes of every file to read
  int64_t done = 0;
  int last_length = 0;   // of the line on screen, 0 when none is
  std::chrono::steady_clock::time_point last_update;
};

constexpr std::chrono::milliseconds PROGRESS_INTERVAL{250};

void progress_show(Progress& progress, const SetFile& file, bool now) {
  if (!progress.shown) return;
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - progress.last_update < PROGRESS_INTERVAL) return;
  progress.last_update = time;
  const int64_t percent = progress.total > 0 ? progress.done * 100 / progress.total : 100;
  const int length = std::fprintf(stderr, "\rChecking %s, %lld%% of the set", file.name.c_str(),
                                  static_cast<long long>(percent));
  // Blanks over what is left of a longer line before it.
  if (length > 0 && length < progress.last_length) {
    std::fprintf(stderr, "%*s", progress.last_length - length, "");
  }
  progress.last_length = std::max(progress.last_length, std::max(length, 0));
}

// Takes the line away, so the report stands alone.
void progress_clear(const Progress& progress) {
  if (progress.last_length > 0) std::fprintf(stderr, "\r%*s\r", progress.last_length, "");
}

// Reads the file to its surveyed end, block by block: every byte of the set
// passes through this loop once. Its first fold_length bytes are folded
// into the fold (when there is one); with hashed, every byte is hashed as
// it passes (a block just read is still in the cache: hashing it there
// costs less than handing it to another thread) and the checksum goes to
// the file. False when the file can't be read to its end.
bool read_set_file(const PassFile& job, Progress& progress) {
  SetFile& file = *job.file;
  FILE* stream = nullptr;
  if (open_regular_input(file.name.c_str(), &stream) != InputOpen::OPENED) return false;
  ChecksumState hash;
  if (job.hashed) checksum_begin(hash);
  bool whole = true;
  int64_t done = 0;
  while (done < file.size) {
    unsigned char* block = check_block;
    const int64_t left = file.size - done;
    const size_t want = left < static_cast<int64_t>(CHECK_BLOCK_SIZE) ? static_cast<size_t>(left)
                                                                       : CHECK_BLOCK_SIZE;
    if (std::fread(block, 1, want, stream) != want) {
      whole = false;  // a read failure, or a file shorter than it was
      break;
    }
    if (job.hashed) checksum_add(hash, block, static_cast<int64_t>(want));
    if (job.fold != nullptr && done < job.fold_length) {
      xor_into(job.fold + done, block, std::min(static_cast<int64_t>(want), job.fold_length - done));
    }
    done += static_cast<int64_t>(want);
    progress.done += static_cast<int64_t>(want);
    progress_show(progress, file, false);
  }
  if (job.hashed) {
    file.sum = checksum_finish(hash);
    file.hashed = whole;
  }
  if (std::fclose(stream) != 0) whole = false;
  return whole;
}

}  // namespace

void check_pass(const std::vector<PassFile>& files) {
  Progress progress;
  progress.shown = stderr_is_terminal();
  for (const PassFile& job : files) progress.total += job.file->size;
  progress.last_update = std::chrono::steady_clock::now();
  bool first = true;
  for (const PassFile& job : files) {
    progress_show(progress, *job.file, first);
    first = false;
    job.file->readable = read_set_file(job, progress);
  }
  progress_clear(progress);
}
