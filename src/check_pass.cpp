// check's one pass over a set's contents: every file read once, block by
// block, its bytes folded and hashed as they pass, with a progress line on
// a terminal. Folds of parts larger than memory should hold are made a
// block at a time, the files read side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "check.h"
#include "commands.h"
#include "tuning.h"
#include "window.h"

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
// into fold (when there is one); with hashed, every byte is hashed as it
// passes (a block just read is still in the cache: hashing it there costs
// less than handing it to another thread) and the checksum goes to the
// file. False when the file can't be read to its end.
bool read_set_file(SetFile& file, unsigned char* fold, int64_t fold_length, bool hashed,
                   Progress& progress) {
  FILE* stream = nullptr;
  if (open_regular_input(file.name.c_str(), &stream) != InputOpen::OPENED) return false;
  ChecksumState hash;
  if (hashed) checksum_begin(hash);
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
    if (hashed) checksum_add(hash, block, static_cast<int64_t>(want));
    if (fold != nullptr && done < fold_length) {
      xor_into(fold + done, block, std::min(static_cast<int64_t>(want), fold_length - done));
    }
    done += static_cast<int64_t>(want);
    progress.done += static_cast<int64_t>(want);
    progress_show(progress, file, false);
  }
  if (hashed) {
    file.sum = checksum_finish(hash);
    file.hashed = whole;
  }
  if (std::fclose(stream) != 0) whole = false;
  return whole;
}

// The folds in memory, zero bytes to start with (the exclusive-or of
// nothing); empty when one of them is too large for that or can't be had.
std::vector<unsigned char*> folds_in_memory(const std::vector<PassFold>& folds) {
  std::vector<unsigned char*> buffers;
  for (const PassFold& fold : folds) {
    void* bytes = nullptr;
    if (fold.length <= tuning().in_memory_limit &&
        static_cast<uint64_t>(fold.length) <= std::numeric_limits<size_t>::max()) {
      bytes = std::calloc(std::max<size_t>(static_cast<size_t>(fold.length), 1), 1);
    }
    if (bytes == nullptr) {
      for (unsigned char* buffer : buffers) std::free(buffer);
      return {};
    }
    buffers.push_back(static_cast<unsigned char*>(bytes));
  }
  return buffers;
}

// The files one after the other, each fold whole in memory.
void pass_in_memory(const std::vector<PassFile>& files, std::vector<PassFold>& folds,
                    const std::vector<unsigned char*>& buffers, Progress& progress) {
  bool first = true;
  for (const PassFile& job : files) {
    progress_show(progress, *job.file, first);
    first = false;
    unsigned char* fold = job.fold >= 0 ? buffers[static_cast<size_t>(job.fold)] : nullptr;
    const int64_t length = job.fold >= 0 ? folds[static_cast<size_t>(job.fold)].length : 0;
    job.file->readable = read_set_file(*job.file, fold, length, job.hashed, progress);
  }
  for (size_t i = 0; i < folds.size(); ++i) {
    folds[i].zero = all_zero(buffers[i], folds[i].length);
    std::free(buffers[i]);
  }
}

// The files side by side, a block of each in turn: each fold is made one
// block at a time, which the processor's cache holds, and looked at before
// the next. Every file is still read once, front to back.
void pass_side_by_side(const std::vector<PassFile>& files, std::vector<PassFold>& folds,
                       Progress& progress) {
  const WindowSizes sizes = window_sizes();
  unsigned char* block = allocate_or_fail(window_buffer_bytes(sizes));
  std::vector<unsigned char*> rows;
  for (size_t i = 0; i < folds.size(); ++i) rows.push_back(allocate_or_fail(sizes.block));
  for (unsigned char* row : rows) std::memset(row, 0, static_cast<size_t>(sizes.block));

  // Beyond what the process may hold open, a file is opened for each block.
  const bool keep_open = static_cast<int64_t>(files.size()) + 16 < open_file_limit();
  std::vector<WindowRegion> regions;
  std::vector<const PassFile*> jobs;
  for (const PassFile& job : files) {
    FILE* stream = nullptr;
    if (open_regular_input(job.file->name.c_str(), &stream) != InputOpen::OPENED) {
      job.file->readable = false;
      continue;
    }
    if (!keep_open) {
      std::fclose(stream);
      stream = nullptr;
    }
    regions.push_back({job.file->name.c_str(), stream, 0, job.file->size});
    jobs.push_back(&job);
  }
  std::vector<ChecksumState> hashes(jobs.size());
  int64_t length = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    length = std::max(length, jobs[i]->file->size);
    if (jobs[i]->hashed) checksum_begin(hashes[i]);
  }

  bool first = true;
  window_pass(
      regions, length, sizes, block,
      [&](size_t index, int64_t position, const unsigned char* data, int64_t count) {
        const PassFile& job = *jobs[index];
        if (job.hashed) checksum_add(hashes[index], data, count);
        if (job.fold >= 0) {
          const int64_t fold_length = folds[static_cast<size_t>(job.fold)].length;
          if (position < fold_length) {
            xor_into(rows[static_cast<size_t>(job.fold)], data, std::min(count, fold_length - position));
          }
        }
        progress.done += count;
        progress_show(progress, *job.file, first);
        first = false;
      },
      [&](int64_t position, int64_t count) {
        for (size_t i = 0; i < folds.size(); ++i) {
          const int64_t in_fold = std::min(count, folds[i].length - position);
          if (in_fold > 0 && !all_zero(rows[i], in_fold)) folds[i].zero = false;
          std::memset(rows[i], 0, static_cast<size_t>(sizes.block));
        }
      },
      [&](size_t index) {
        jobs[index]->file->readable = false;  // a read failure, or a file shorter than it was
        return true;
      });

  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i]->hashed) {
      jobs[i]->file->sum = checksum_finish(hashes[i]);
      jobs[i]->file->hashed = jobs[i]->file->readable;
    }
    if (regions[i].file != nullptr) std::fclose(regions[i].file);
  }
  for (unsigned char* row : rows) std::free(row);
  std::free(block);
}

}  // namespace

void check_pass(const std::vector<PassFile>& files, std::vector<PassFold>& folds) {
  Progress progress;
  progress.shown = stderr_is_terminal();
  for (const PassFile& job : files) progress.total += job.file->size;
  progress.last_update = std::chrono::steady_clock::now();
  const std::vector<unsigned char*> buffers = folds_in_memory(folds);
  if (buffers.size() == folds.size()) {
    pass_in_memory(files, folds, buffers, progress);
  } else {
    pass_side_by_side(files, folds, progress);
  }
  progress_clear(progress);
}
