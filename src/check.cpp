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
#include "main.h"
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
    part.readable = read_set_file(part, fold, set.full_size, false, progress);
  }
  if (set.shadow.readable) {
    progress_show(progress, set.shadow, first);
    set.shadow.readable = read_set_file(set.shadow, fold, set.full_size, false, progress);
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

bool check_report(const SetSurvey& set, const ShadowFold& fold, bool other_fault) {
  const char* base = set.base.c_str();
  if (set.parts.empty()) {
    std::printf("Missing: <%s>\n", set.first_part_name.c_str());
    std::printf("%s: the set is not whole.\n", base);
    return false;
  }

  bool whole = no_part_missing(set) && !other_fault;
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

// ---- Against a checksum file ----------------------------------------------

namespace {

// The listed length of a file of the set: a part's exact length, or the
// part size for the shadow file.
int64_t listed_length(const SumFile& sums, const SetFile& file) {
  return file.number < 0 ? sums.part_size : sum_file_part_length(sums, file.number);
}

// What is wrong with one listed file, "" when it matches its checksum.
std::string listed_problem(const SumFile& sums, const std::string& sum_name, const SetFile& file,
                           const Checksum& listed) {
  char line[64];
  if (!file.present) return "Missing: <" + file.name + ">\n";
  if (file.size >= 0 && file.size != listed_length(sums, file)) {
    std::snprintf(line, sizeof line, "> has %lld bytes, expected %lld.\n",
                  static_cast<long long>(file.size),
                  static_cast<long long>(listed_length(sums, file)));
    return "Wrong size: <" + file.name + line;
  }
  if (!file.readable || !file.hashed) return "Can't read <" + file.name + ">.\n";
  if (!(file.sum == listed)) {
    return "<" + file.name + "> doesn't match its checksum in <" + sum_name + ">.\n";
  }
  return "";
}

// Every listed file in order, parts then the shadow file, whether present
// or not.
std::vector<SetFile> listed_files(const SetSurvey& set, const SumFile& sums) {
  std::vector<SetFile> files;
  PartName name;
  make_first_part_name(name, set.base.c_str());
  size_t present = 0;
  for (int64_t number = 0; number < sums.parts; ++number) {
    while (present < set.parts.size() && set.parts[present].number < number) ++present;
    if (present < set.parts.size() && set.parts[present].number == number) {
      files.push_back(set.parts[present]);
    } else {
      set_part_number(name, number);
      SetFile missing;
      missing.name = name.text;
      missing.number = number;
      files.push_back(missing);
    }
  }
  if (sums.has_shadow) files.push_back(set.shadow);
  return files;
}

// "Rebuild it with: ..." for the one file at fault: the other listed parts
// (and the shadow file, for a part) folded into it.
std::string rebuild_line(const SetSurvey& set, const SumFile& sums, const SetFile& lost) {
  std::string command = "Rebuild it with: " + program_as_run(program_name) + " repair";
  PartName name;
  make_first_part_name(name, set.base.c_str());
  for (int64_t number = 0; number < sums.parts; ++number) {
    if (number == lost.number) continue;
    set_part_number(name, number);
    command += ' ';
    command += shell_quoted(name.text);
  }
  if (lost.number >= 0) {
    command += ' ';
    command += shell_quoted(set.shadow.name);
  }
  command += " as ";
  command += shell_quoted(lost.name);
  command += '\n';
  return command;
}

}  // namespace

void check_hash_listed(SetSurvey& set, const SumFile& sums) {
  std::vector<SetFile*> to_read;
  for (SetFile& part : set.parts) {
    if (part.number < sums.parts && part.readable && part.size == listed_length(sums, part)) {
      to_read.push_back(&part);
    }
  }
  if (sums.has_shadow && set.shadow.readable && set.shadow.size == sums.part_size) {
    to_read.push_back(&set.shadow);
  }
  Progress progress;
  progress.shown = stderr_is_terminal();
  for (const SetFile* file : to_read) progress.total += file->size;
  progress.last_update = std::chrono::steady_clock::now();
  bool first = true;
  for (SetFile* file : to_read) {
    progress_show(progress, *file, first);
    first = false;
    file->readable = read_set_file(*file, nullptr, 0, true, progress);
  }
  progress_clear(progress);
}

bool check_report_against(const SetSurvey& set, const SumFile& sums, const std::string& sum_name) {
  const std::vector<SetFile> listed = listed_files(set, sums);
  std::vector<std::string> problems(listed.size());
  size_t wrong = 0;
  size_t rebuildable = 0;  // missing, of the wrong size or unlike its checksum
  const SetFile* at_fault = nullptr;
  for (size_t i = 0; i < listed.size(); ++i) {
    const Checksum& sum = listed[i].number < 0 ? sums.shadow_sum
                                               : sums.part_sums[static_cast<size_t>(listed[i].number)];
    problems[i] = listed_problem(sums, sum_name, listed[i], sum);
    if (problems[i].empty()) continue;
    ++wrong;
    if (problems[i].rfind("Can't read", 0) != 0) {
      ++rebuildable;
      at_fault = &listed[i];
    }
  }
  // Exactly one file at fault, every other one whole; a part needs the
  // shadow file for it, the shadow file only the parts.
  const bool rebuild = wrong == 1 && rebuildable == 1 && (at_fault->number < 0 || sums.has_shadow);

  bool whole = wrong == 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].number < 0) {
      // The parts past the listed ones come before the shadow file's line.
      for (const SetFile& part : set.parts) {
        if (part.number < sums.parts) continue;
        std::printf("Not in <%s>: <%s>\n", sum_name.c_str(), part.name.c_str());
        whole = false;
      }
    }
    std::fputs(problems[i].c_str(), stdout);
    if (rebuild && &listed[i] == at_fault) std::fputs(rebuild_line(set, sums, *at_fault).c_str(), stdout);
  }
  if (!sums.has_shadow) {
    for (const SetFile& part : set.parts) {
      if (part.number < sums.parts) continue;
      std::printf("Not in <%s>: <%s>\n", sum_name.c_str(), part.name.c_str());
      whole = false;
    }
  }

  const char* base = set.base.c_str();
  if (!whole) {
    std::printf("%s: the set is not whole.\n", base);
    return false;
  }
  const long long count = static_cast<long long>(sums.parts);
  if (sums.has_shadow) {
    std::printf("%s: %lld parts, the shadow file and their checksums agree - the set is whole.\n",
                base, count);
  } else {
    std::printf("%s: %lld parts agree with their checksums; without a shadow file a damaged part "
                "can't be rebuilt.\n",
                base, count);
  }
  return true;
}

void cmd_check(int32_t count, char** list) {
  if (count != 1) show_check_page();
  SetSurvey set = check_survey(list[0]);
  PartName sum_name;
  make_first_part_name(sum_name, set.base.c_str());
  set_checksum_suffix(sum_name);
  const SumFile sums = sum_file_read(sum_name.text.c_str());
  if (sums.counts && !sums.damaged) {
    check_hash_listed(set, sums);
    if (!check_report_against(set, sums, sum_name.text)) std::exit(1);
    return;
  }
  // A checksum file that can't be read is itself a damaged file of the set;
  // the rest is checked as without one.
  if (sums.counts) {
    std::printf("<%s> is damaged: line %lld can't be read.\n", sum_name.text.c_str(),
                static_cast<long long>(sums.bad_line));
  }
  const ShadowFold fold = check_contents(set);
  if (!check_report(set, fold, sums.counts)) std::exit(1);
}
