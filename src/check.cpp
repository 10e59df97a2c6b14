// The check command: says whether <base>.000 ... and <base>.SHA form a whole
// set, and when they don't, what is wrong and with which file. Here the
// survey, the check by sizes and shadow file, and the lines both ways of
// checking print.
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

#include "commands.h"
#include "manual.h"
#include "parts.h"

namespace {

// ---- The survey -------------------------------------------------------------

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

// Whether anything of a set stands under the base: a part of any number,
// the shadow file or the checksum file.
bool set_exists(const std::string& base) {
  PartName name;
  make_first_part_name(name, base.c_str());
  set_shadow_suffix(name);
  if (name_exists(name.text.c_str())) return true;
  set_checksum_suffix(name);
  if (name_exists(name.text.c_str())) return true;
  return !part_numbers(base).empty();
}

// The word is the base name, unless no file of a set stands under it and
// it ends like a file of a set ("P.003", "P.SHA", "P.SUM"): then it names
// that set, whose first part may be the one that is lost.
std::string set_base(const char* word) {
  const std::string text = word;
  if (set_exists(text)) return text;
  const size_t folder_length = text.size() - last_component(text).size();
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot < folder_length) return text;
  const std::string stem = text.substr(0, dot);
  const std::string suffix = text.substr(dot + 1);
  int64_t number = 0;
  const bool names_one = same_component(suffix, "SHA") || same_component(suffix, "SUM") ||
                         part_number_of_leaf(text.substr(folder_length), stem.substr(folder_length), &number);
  return names_one ? stem : text;
}

// What stands under one name: its size and identity when it opens as a
// regular file.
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
      file.known = file_id_of_stream(stream, &file.id);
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

bool by_number(const SetFile& a, const SetFile& b) { return a.number < b.number; }

// ---- The check by sizes and shadow file ----------------------------------

// What the content pass found beyond readability.
struct ShadowFold {
  bool done = false;     // every part and the shadow file were read and folded
  bool agrees = false;   // ... and their exclusive-or is zero throughout
};

// The fold is worth its memory only when nothing else is wrong: every part
// there, readable and of its size, and the shadow file too.
bool fold_possible(const SetSurvey& set) {
  if (!set.shadow.readable || !shadow_size_fits(set) || !no_part_missing(set)) return false;
  for (size_t i = 0; i < set.parts.size(); ++i) {
    if (!set.parts[i].readable || !part_size_fits(set, i)) return false;
  }
  return true;
}

// Reads every present, readable file once, in number order and the shadow
// file last. The parts and the shadow file are folded together when the
// survey found nothing else wrong; the files past a gap (past) into a fold
// of their own, so that the pass tells whether the set agrees without them
// and whether they could be part of it.
ShadowFold read_and_fold(SetSurvey& set, std::vector<SetFile>& past, bool* past_fold_nonzero) {
  ShadowFold result;
  const bool folding = fold_possible(set);
  std::vector<PassFold> folds;
  if (folding) folds.assign(past.empty() ? 1 : 2, PassFold{set.full_size, true});
  const int set_fold = folding ? 0 : -1;
  const int past_fold = folding && !past.empty() ? 1 : -1;

  std::vector<PassFile> files;
  for (SetFile& part : set.parts) {
    if (part.readable) files.push_back({&part, set_fold, false});
  }
  for (SetFile& file : past) {
    if (file.readable) files.push_back({&file, past_fold, false});
  }
  if (set.shadow.readable) files.push_back({&set.shadow, set_fold, false});
  check_pass(files, folds);

  if (folding) {
    // A read failure in the pass voids the fold: that file is the fault.
    const auto read = [](const SetFile& file) { return file.readable; };
    result.done = set.shadow.readable && std::all_of(set.parts.begin(), set.parts.end(), read);
    result.agrees = result.done && folds[0].zero;
    *past_fold_nonzero = past_fold >= 0 && std::all_of(past.begin(), past.end(), read) &&
                         !folds[1].zero;
  }
  return result;
}

void report_file(const SetFile& file, bool fits, bool last, int64_t full_size) {
  if (!fits) {
    std::printf(last ? "Wrong size: <%s> has %lld bytes, expected at most %lld.\n"
                     : "Wrong size: <%s> has %lld bytes, expected %lld.\n",
                file.name.c_str(), static_cast<long long>(file.size),
                static_cast<long long>(full_size));
  }
  if (!file.readable) std::printf("Can't read <%s>.\n", file.name.c_str());
}

// Prints one line per problem, in part-number order with the files set
// aside past a gap among them, and the verdict; true when the set is whole.
bool report_by_shadow(const SetSurvey& set, const ShadowFold& fold, bool sum_fault) {
  const char* base = set.base.c_str();
  if (set.parts.empty()) {
    std::printf("Missing: <%s>\n", set.first_part_name.c_str());
    std::printf("%s: the set is not whole.\n", base);
    return false;
  }

  bool whole = no_part_missing(set) && !sum_fault;
  int64_t lost = 0;  // files missing, of the wrong size or unreadable
  int64_t next = 0;
  size_t ignored = 0;
  for (size_t i = 0; i < set.parts.size(); ++i) {
    const SetFile& part = set.parts[i];
    // A file set aside between two parts takes its number out of the gap.
    for (; ignored < set.ignored.size() && set.ignored[ignored].number < part.number; ++ignored) {
      report_missing(set.base, next, set.ignored[ignored].number);
      lost += set.ignored[ignored].number - next;
      report_ignored(set.ignored[ignored]);
      next = set.ignored[ignored].number + 1;
    }
    report_missing(set.base, next, part.number);
    lost += part.number - next;
    next = part.number + 1;
    const bool fits = part_size_fits(set, i);
    report_file(part, fits, i + 1 == set.parts.size(), set.full_size);
    report_same_file(part);
    whole = whole && fits && part.readable;
    if (!fits || !part.readable) ++lost;
  }
  for (; ignored < set.ignored.size(); ++ignored) report_ignored(set.ignored[ignored]);

  const SetFile& last = set.parts.back();
  const bool last_is_full = last.size == set.full_size;
  if (set.shadow.present) {
    const bool fits = shadow_size_fits(set);
    report_file(set.shadow, fits, false, set.full_size);
    report_same_file(set.shadow);
    whole = whole && fits && set.shadow.readable;
    if (!fits || !set.shadow.readable) ++lost;
    if (fold.done && !fold.agrees) {
      std::printf("<%s> doesn't match the parts: a part or the shadow file is damaged.\n",
                  set.shadow.name.c_str());
      // A lost last part leaves a set of full parts whose fold isn't zero.
      if (last_is_full) std::printf("Or a part after <%s> is missing.\n", last.name.c_str());
    }
    whole = whole && fold.agrees;
    report_lost(lost);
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
    std::printf("%s: %lld parts and the shadow file agree; without a checksum file, the parts' "
                "order and parts of zero bytes can't be checked.\n",
                base, count);
  } else {
    std::printf("%s: %lld parts, sizes agree; without a shadow file the contents can't be "
                "checked.\n",
                base, count);
  }
  return true;
}

}  // namespace

// ---- The survey, and the lines both ways print -------------------------------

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

int64_t first_missing_number(const SetSurvey& set, int64_t from) {
  int64_t number = from;
  for (const SetFile& part : set.parts) {
    if (part.number == number) ++number;
  }
  return number;
}

void set_aside_past_gap(SetSurvey& set, int64_t from) {
  const int64_t gap = first_missing_number(set, from);
  if (gap == 0) return;  // no part before it: nothing to set anything aside from
  std::vector<SetFile> kept;
  int64_t previous = gap - 1;  // the number before the run at hand
  bool aside = true;
  for (SetFile& part : set.parts) {
    if (part.number > gap) {
      // A run that begins right after a single missing number counts, and
      // so does every file after it.
      if (part.number == previous + 2) aside = false;
      previous = part.number;
      if (aside) {
        set.ignored.push_back(std::move(part));
        continue;
      }
    }
    kept.push_back(std::move(part));
  }
  set.parts = std::move(kept);
  set.full_size = full_part_size(set);
}

void report_missing(const std::string& base, int64_t from, int64_t to) {
  if (to <= from) return;
  PartName first;
  make_first_part_name(first, base.c_str());
  set_part_number(first, from);
  if (to - from == 1) {
    std::printf("Missing: <%s>\n", first.text.c_str());
    return;
  }
  PartName last = first;
  set_part_number(last, to - 1);
  std::printf("Missing: <%s> to <%s>\n", first.text.c_str(), last.text.c_str());
}

void report_ignored(const SetFile& file) {
  std::printf("Ignored: <%s> lies past a gap in the part numbers; join doesn't read it.\n",
              file.name.c_str());
}

bool find_same_files(SetSurvey& set) {
  std::map<std::pair<uint64_t, uint64_t>, const SetFile*> seen;
  bool found = false;
  const auto look = [&](SetFile& file) {
    file.same_as.clear();
    if (!file.known) return;
    const auto [entry, added] = seen.emplace(std::make_pair(file.id.device, file.id.inode), &file);
    if (added) return;
    file.same_as = entry->second->name;
    found = true;
  };
  for (SetFile& part : set.parts) look(part);
  look(set.shadow);
  return found;
}

void report_same_file(const SetFile& file) {
  if (file.same_as.empty()) return;
  std::printf("<%s> is the same file as <%s>.\n", file.same_as.c_str(), file.name.c_str());
}

void report_lost(int64_t count) {
  if (count < 2) return;
  std::printf("%lld files are lost or damaged; the shadow file can rebuild only one.\n",
              static_cast<long long>(count));
}

bool check_by_shadow(SetSurvey& set, bool sum_fault) {
  // Without a shadow file nothing tells whether files past a gap belong to
  // the set: they are reported as parts.
  std::vector<SetFile> past;
  if (set.shadow.present) {
    set_aside_past_gap(set, 0);
    // A file longer than a full part can't be one: it stays aside unread.
    // The others are set aside when the set agrees without them and they
    // don't fold to zero bytes, so that with them it couldn't.
    std::vector<SetFile> too_long;
    for (SetFile& file : set.ignored) {
      (file.size > set.full_size ? too_long : past).push_back(std::move(file));
    }
    set.ignored = std::move(too_long);
  }
  find_same_files(set);
  bool past_fold_nonzero = false;
  ShadowFold fold = read_and_fold(set, past, &past_fold_nonzero);
  if (!past.empty()) {
    auto& into = fold.agrees && past_fold_nonzero ? set.ignored : set.parts;
    for (SetFile& file : past) into.push_back(std::move(file));
    std::sort(set.ignored.begin(), set.ignored.end(), by_number);
    std::sort(set.parts.begin(), set.parts.end(), by_number);
    if (&into == &set.parts) {
      // Reported as parts after all: the set has a gap, and no fold.
      set.full_size = full_part_size(set);
      fold = ShadowFold();
      find_same_files(set);
    }
  }
  return report_by_shadow(set, fold, sum_fault);
}

void cmd_check(int32_t count, char** list) {
  if (count != 1) show_check_page();
  SetSurvey set = check_survey(list[0]);
  PartName sum_name;
  make_first_part_name(sum_name, set.base.c_str());
  set_checksum_suffix(sum_name);
  const SumFile sums = sum_file_read(sum_name.text.c_str());
  bool whole = false;
  if (sums.counts && !sums.damaged) {
    whole = check_by_sums(set, sums, sum_name.text);
  } else {
    // A checksum file that can't be read is itself a damaged file of the
    // set; the rest is checked as without one. Anything else under its
    // name is not used.
    if (sums.counts) {
      std::printf("<%s> is damaged: line %lld can't be read.\n", sum_name.text.c_str(),
                  static_cast<long long>(sums.bad_line));
    } else if (name_exists(sum_name.text.c_str())) {
      std::printf("Note: <%s> is not a checksum file of this set; it was not used.\n",
                  sum_name.text.c_str());
    }
    whole = check_by_shadow(set, sums.counts);
  }
  if (!whole) std::exit(1);
}
