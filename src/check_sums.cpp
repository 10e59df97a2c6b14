// check against the set's checksum file: the number of parts, their exact
// sizes and every file's XXH128 come from it, each file at fault is named,
// and where exactly one is, the command that rebuilds it.
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "main.h"
#include "parts.h"

namespace {

// The listed length of a file of the set: a part's exact length, or the
// part size for the shadow file.
int64_t listed_length(const SumFile& sums, const SetFile& file) {
  return file.number < 0 ? sums.part_size : sum_file_part_length(sums, file.number);
}

// What is wrong with one listed file that is there, "" when it matches its
// checksum.
std::string listed_problem(const SumFile& sums, const std::string& sum_name, const SetFile& file,
                           const Checksum& listed) {
  char line[64];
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

// Reads every listed file of the right size once, hashing it.
void hash_listed(SetSurvey& set, const SumFile& sums) {
  std::vector<PassFile> files;
  for (SetFile& part : set.parts) {
    if (part.number < sums.parts && part.readable && part.size == listed_length(sums, part)) {
      files.push_back({&part, -1, true});
    }
  }
  if (sums.has_shadow && set.shadow.readable && set.shadow.size == sums.part_size) {
    files.push_back({&set.shadow, -1, true});
  }
  std::vector<PassFold> no_folds;
  check_pass(files, no_folds);
}

// The parts past the listed ones, "Not in" the checksum file, and those set
// aside past a gap, in number order. False when there is one of the first.
bool report_unlisted(const SetSurvey& set, const SumFile& sums, const std::string& sum_name) {
  bool none = true;
  size_t ignored = 0;
  for (const SetFile& part : set.parts) {
    if (part.number < sums.parts) continue;
    for (; ignored < set.ignored.size() && set.ignored[ignored].number < part.number; ++ignored) {
      report_ignored(set.ignored[ignored]);
    }
    std::printf("Not in <%s>: <%s>\n", sum_name.c_str(), part.name.c_str());
    report_same_file(part);
    none = false;
  }
  for (; ignored < set.ignored.size(); ++ignored) report_ignored(set.ignored[ignored]);
  return none;
}

}  // namespace

bool check_by_sums(SetSurvey& set, const SumFile& sums, const std::string& sum_name) {
  // Files past a gap after the listed parts are no part of the set.
  set_aside_past_gap(set, sums.parts);
  const bool same_files = find_same_files(set);
  hash_listed(set, sums);

  const std::vector<SetFile> listed = listed_files(set, sums);
  std::vector<std::string> problems(listed.size());
  int64_t wrong = 0;
  size_t rebuildable = 0;  // missing, of the wrong size or unlike its checksum
  const SetFile* at_fault = nullptr;
  for (size_t i = 0; i < listed.size(); ++i) {
    const SetFile& file = listed[i];
    if (!file.present) {
      problems[i] = "Missing: <" + file.name + ">\n";
    } else {
      const Checksum& sum =
          file.number < 0 ? sums.shadow_sum : sums.part_sums[static_cast<size_t>(file.number)];
      problems[i] = listed_problem(sums, sum_name, file, sum);
    }
    if (problems[i].empty()) continue;
    ++wrong;
    if (problems[i].rfind("Can't read", 0) != 0) {
      ++rebuildable;
      at_fault = &file;
    }
  }
  // Exactly one file at fault, every other one whole; a part needs the
  // shadow file for it, the shadow file only the parts. A line that names
  // two names of one file would write through the one it reads.
  const bool rebuild = wrong == 1 && rebuildable == 1 &&
                       (at_fault->number < 0 || sums.has_shadow) && !same_files;

  bool whole = wrong == 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    const SetFile& file = listed[i];
    // The parts past the listed ones come before the shadow file's line.
    if (file.number < 0) whole = report_unlisted(set, sums, sum_name) && whole;
    if (!file.present && file.number >= 0) {
      // A run of missing parts in one line.
      size_t end = i + 1;
      while (end < listed.size() && listed[end].number >= 0 && !listed[end].present) ++end;
      report_missing(set.base, file.number, listed[end - 1].number + 1);
      if (end > i + 1) {
        i = end - 1;
        continue;
      }
    } else {
      std::fputs(problems[i].c_str(), stdout);
    }
    report_same_file(file);
    if (rebuild && &file == at_fault) std::fputs(rebuild_line(set, sums, *at_fault).c_str(), stdout);
  }
  if (!sums.has_shadow) whole = report_unlisted(set, sums, sum_name) && whole;
  if (sums.has_shadow) report_lost(wrong);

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
