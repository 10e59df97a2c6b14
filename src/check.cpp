// The check command: says whether <base>.000 ... and <base>.SHA form a whole
// set, and when they don't, what is wrong and with which file.
#include "check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "commands.h"
#include "manual.h"
#include "parts.h"
#include "platform.h"

namespace {

// ---- The survey -------------------------------------------------------------

bool first_part_exists(const std::string& base) {
  PartName first;
  make_first_part_name(first, base.c_str());
  return name_exists(first.text.c_str());
}

// The word is the base name, unless it has no first part of its own and
// names a part or the shadow file of a base that has one ("P.003", "P.SHA").
std::string set_base(const char* word) {
  const std::string text = word;
  if (first_part_exists(text)) return text;
  const size_t folder_length = text.size() - last_component(text).size();
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot < folder_length) return text;
  const std::string stem = text.substr(0, dot);
  int64_t number = 0;
  const bool names_one = same_component(text.substr(dot + 1), "SHA") ||
                         part_number_of_leaf(text.substr(folder_length), stem.substr(folder_length), &number);
  return names_one && first_part_exists(stem) ? stem : text;
}

// What stands under one name: its size when it opens as a regular file.
SetFile survey_file(const std::string& name, int64_t number) {
  SetFile file;
  file.name = name;
  file.number = number;
  FILE* stream = nullptr;
  switch (open_regular_input(name.c_str(), &stream)) {
    case InputOpen::OPENED:
      file.present = true;
      file.size = file_length(stream);
      file.readable = file.size >= 0;
      std::fclose(stream);  // only read from; the pass opens it again
      break;
    case InputOpen::NOT_REGULAR:
      file.present = true;
      break;
    case InputOpen::CANT_OPEN:
      // No permission, a link that leads nowhere: there, but unreadable.
      file.present = name_exists(name.c_str());
      break;
  }
  return file;
}

// The numbers of every part there: <base>.000, .001, ... up to the first gap,
// and those the folder's listing shows past it. A folder that can't be
// listed leaves the parts up to the gap.
std::vector<int64_t> part_numbers(const std::string& base) {
  std::vector<int64_t> numbers;
  PartName name;
  make_first_part_name(name, base.c_str());
  for (int64_t number = 0;; ++number) {
    set_part_number(name, number);
    if (!name_exists(name.text.c_str())) break;
    numbers.push_back(number);
  }
  const std::string leaf = last_component(base);
  const std::string folder = base.substr(0, base.size() - leaf.size());
  std::vector<std::string> listed;
  (void)list_folder(folder, &listed);
  for (const std::string& entry : listed) {
    int64_t number = 0;
    if (part_number_of_leaf(entry, leaf, &number)) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// S: the most common size among the shadow file and every part but the
// highest-numbered one. A tie goes to the shadow file's size when it is one
// of the tied, otherwise to the largest of them (a part cut short by a full
// medium is the likelier fault than one grown). With none of these files
// known, the highest part's size.
int64_t full_part_size(const SetSurvey& set) {
  std::map<int64_t, int64_t> counts;
  if (set.shadow.size >= 0) ++counts[set.shadow.size];
  for (size_t i = 0; i + 1 < set.parts.size(); ++i) {
    if (set.parts[i].size >= 0) ++counts[set.parts[i].size];
  }
  if (counts.empty()) return set.parts.empty() ? 0 : std::max<int64_t>(set.parts.back().size, 0);
  int64_t most = 0;
  for (const auto& [size, count] : counts) most = std::max(most, count);
  if (set.shadow.size >= 0 && counts[set.shadow.size] == most) return set.shadow.size;
  for (auto entry = counts.rbegin(); entry != counts.rend(); ++entry) {
    if (entry->second == most) return entry->first;
  }
  return 0;  // not reached: some size has the largest count
}

// Whether a part's size fits the set: S for every part but the last; for
// the last at most S and, unless it is the only part, not empty. Unknown
// sizes belong to unreadable files, reported as such.
bool part_size_fits(const SetSurvey& set, size_t index) {
  const int64_t size = set.parts[index].size;
  if (size < 0) return true;
  if (index + 1 < set.parts.size()) return size == set.full_size;
  return size <= set.full_size && (size > 0 || index == 0);
}

bool shadow_size_fits(const SetSurvey& set) {
  return set.shadow.size < 0 || set.shadow.size == set.full_size;
}

// No number below the highest is missing.
bool no_part_missing(const SetSurvey& set) {
  return !set.parts.empty() &&
         set.parts.back().number == static_cast<int64_t>(set.parts.size()) - 1;
}

// ---- The content pass -------------------------------------------------------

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
// into fold (when there is one). False when the file can't be read to its
// end.
bool read_set_file(const SetFile& file, unsigned char* fold, int64_t fold_length,
                   Progress& progress) {
  FILE* stream = nullptr;
  if (open_regular_input(file.name.c_str(), &stream) != InputOpen::OPENED) return false;
  bool whole = true;
  int64_t done = 0;
  while (done < file.size) {
    const int64_t left = file.size - done;
    const size_t want = left < static_cast<int64_t>(CHECK_BLOCK_SIZE) ? static_cast<size_t>(left)
                                                                       : CHECK_BLOCK_SIZE;
    if (std::fread(check_block, 1, want, stream) != want) {
      whole = false;  // a read failure, or a file shorter than it was
      break;
    }
    if (fold != nullptr && done < fold_length) {
      xor_into(fold + done, check_block, std::min(static_cast<int64_t>(want), fold_length - done));
    }
    done += static_cast<int64_t>(want);
    progress.done += static_cast<int64_t>(want);
    progress_show(progress, file, false);
  }
  if (std::fclose(stream) != 0) whole = false;
  return whole;
}

// The fold is worth its memory only when nothing else is wrong: every part
// there, readable and of its size, and the shadow file too.
bool fold_possible(const SetSurvey& set) {
  if (!set.shadow.readable || !shadow_size_fits(set) || !no_part_missing(set)) return false;
  for (size_t i = 0; i < set.parts.size(); ++i) {
    if (!set.parts[i].readable || !part_size_fits(set, i)) return false;
  }
  return true;
}

unsigned char* allocate_fold(int64_t length) {
  // calloc: the fold starts as zero bytes, the exclusive-or of nothing.
  void* bytes = nullptr;
  if (static_cast<uint64_t>(length) <= std::numeric_limits<size_t>::max()) {
    bytes = std::calloc(std::max<size_t>(static_cast<size_t>(length), 1), 1);
  }
  if (bytes == nullptr) {
    std::printf("Error: Failed to allocate %llu bytes for buffer.\n",
                static_cast<unsigned long long>(length));
    std::exit(1);
  }
  return static_cast<unsigned char*>(bytes);
}

bool all_zero(const unsigned char* bytes, int64_t length) {
  return std::all_of(bytes, bytes + length, [](unsigned char byte) { return byte == 0; });
}

// ---- The report -------------------------------------------------------------

void report_file(const SetFile& file, bool fits, bool last, int64_t full_size) {
  if (!fits) {
    std::printf(last ? "Wrong size: <%s> has %lld bytes, expected at most %lld.\n"
                     : "Wrong size: <%s> has %lld bytes, expected %lld.\n",
                file.name.c_str(), static_cast<long long>(file.size),
                static_cast<long long>(full_size));
  }
  if (!file.readable) std::printf("Can't read <%s>.\n", file.name.c_str());
}

// The numbers below the part at hand with nothing under their names.
void report_missing(const std::string& base, int64_t from, int64_t to) {
  PartName name;
  make_first_part_name(name, base.c_str());
  for (int64_t number = from; number < to; ++number) {
    set_part_number(name, number);
    std::printf("Missing: <%s>\n", name.text.c_str());
  }
}

}  // namespace

SetSurvey check_survey(const char* word) {
  SetSurvey set;
  set.base = set_base(word);
  PartName name;
  make_first_part_name(name, set.base.c_str());
  set.first_part_name = name.text;
  for (const int64_t number : part_numbers(set.base)) {
    set_part_number(name, number);
    SetFile part = survey_file(name.text, number);
    if (part.present) set.parts.push_back(part);  // gone since it was listed: missing
  }
  set_shadow_suffix(name);
  set.shadow = survey_file(name.text, -1);
  set.full_size = full_part_size(set);
  return set;
}

ShadowFold check_contents(SetSurvey& set) {
  ShadowFold result;
  const bool folding = fold_possible(set);
  unsigned char* fold = folding ? allocate_fold(set.full_size) : nullptr;

  Progress progress;
  progress.shown = stderr_is_terminal();
  for (const SetFile& part : set.parts) {
    if (part.readable) progress.total += part.size;
  }
  if (set.shadow.readable) progress.total += set.shadow.size;
  progress.last_update = std::chrono::steady_clock::now();

  bool first = true;
  for (SetFile& part : set.parts) {
    if (!part.readable) continue;
    progress_show(progress, part, first);
    first = false;
    part.readable = read_set_file(part, fold, set.full_size, progress);
  }
  if (set.shadow.readable) {
    progress_show(progress, set.shadow, first);
    set.shadow.readable = read_set_file(set.shadow, fold, set.full_size, progress);
  }
  progress_clear(progress);

  if (folding) {
    // A read failure in the pass voids the fold: that file is the fault.
    result.done = set.shadow.readable &&
                  std::all_of(set.parts.begin(), set.parts.end(),
                              [](const SetFile& part) { return part.readable; });
    result.agrees = result.done && all_zero(fold, set.full_size);
  }
  std::free(fold);
  return result;
}

bool check_report(const SetSurvey& set, const ShadowFold& fold) {
  const char* base = set.base.c_str();
  if (set.parts.empty()) {
    std::printf("Missing: <%s>\n", set.first_part_name.c_str());
    std::printf("%s: the set is not whole.\n", base);
    return false;
  }

  bool whole = no_part_missing(set);
  int64_t next = 0;
  for (size_t i = 0; i < set.parts.size(); ++i) {
    const SetFile& part = set.parts[i];
    report_missing(set.base, next, part.number);
    next = part.number + 1;
    const bool fits = part_size_fits(set, i);
    report_file(part, fits, i + 1 == set.parts.size(), set.full_size);
    whole = whole && fits && part.readable;
  }

  const SetFile& last = set.parts.back();
  const bool last_is_full = last.size == set.full_size;
  if (set.shadow.present) {
    const bool fits = shadow_size_fits(set);
    report_file(set.shadow, fits, false, set.full_size);
    whole = whole && fits && set.shadow.readable;
    if (fold.done && !fold.agrees) {
      std::printf("<%s> doesn't match the parts: a part or the shadow file is damaged.\n",
                  set.shadow.name.c_str());
      // A lost last part leaves a set of full parts whose fold isn't zero.
      if (last_is_full) std::printf("Or a part after <%s> is missing.\n", last.name.c_str());
    }
    whole = whole && fold.agrees;
  }

  if (!whole) {
    std::printf("%s: the set is not whole.\n", base);
    return false;
  }
  if (last_is_full) {
    std::printf("Note: the last part <%s> is a full part: a lost end of zero bytes, or an end "
                "padded by repair, can't be ruled out without a checksum file.\n",
                last.name.c_str());
  }
  const long long count = static_cast<long long>(set.parts.size());
  if (set.shadow.present) {
    std::printf("%s: %lld parts and the shadow file agree - the set is whole.\n", base, count);
  } else {
    std::printf("%s: %lld parts, sizes agree; without a shadow file the contents can't be "
                "checked.\n",
                base, count);
  }
  return true;
}

void cmd_check(int32_t count, char** list) {
  if (count != 1) show_check_page();
  SetSurvey set = check_survey(list[0]);
  const ShadowFold fold = check_contents(set);
  if (!check_report(set, fold)) std::exit(1);
}
