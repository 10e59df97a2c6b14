// What a split writes and removes, checked before anything changes.
#include "split_plan.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sumfile.h"

namespace {

[[noreturn]] void refuse_stuck_leftover(const std::string& name) {
  std::fprintf(stderr,
               "Error: <%s> is left from an earlier split and can't be removed - nothing "
               "written.\n",
               name.c_str());
  std::exit(1);
}

[[noreturn]] void refuse_foreign_sums(const std::string& name) {
  std::fprintf(stderr, "Error: <%s> is not a checksum file of this set - nothing written.\n",
               name.c_str());
  std::exit(1);
}

void check_removable(const std::string& name) {
  if (!may_remove_file(name.c_str())) refuse_stuck_leftover(name);
}

// Removes a file of the earlier set; true when something stood there.
bool remove_earlier(const std::string& name, const std::string& place, bool there) {
  if (there && !remove_file(place.c_str())) refuse_stuck_leftover(name);
  return there;
}

// The names a run writes, in the order it writes them: the parts, the
// shadow file, the checksum file.
template <typename Visit>
void for_each_written_name(const SplitPlan& plan, Visit visit) {
  PartName part = plan.first;
  for (int64_t number = 0; number <= plan.last_part; ++number) {
    set_part_number(part, number);
    visit(part.text);
  }
  if (plan.writes_shadow) visit(plan.shadow.text);
  if (plan.writes_sums) visit(plan.sums.text);
}

// A name the run writes that is a link, and the file it leads to.
struct LinkedName {
  FileId id;
  std::string name;
};

// A link that leads to the file of another name the run writes would have
// the later of the two replace the earlier one's new content, and one that
// leads to a file the run removes would lose its target halfway: either
// way the set would not stand whole.
void refuse_shared_places(const SplitPlan& plan, const std::vector<LinkedName>& linked,
                          int64_t part_size) {
  auto refuse_if_shared = [&](const std::string& name, const std::string& place) {
    FileId id;
    if (!file_id_of_name(place.c_str(), &id)) return;
    for (const LinkedName& link : linked) {
      if (link.name != name && same_file(link.id, id)) refuse_unwritable(part_size, link.name);
    }
  };
  for_each_written_name(plan, [&](const std::string& name) {
    WriteTarget target;
    if (find_write_target(name, &target) && target.kept.known) refuse_if_shared(name, target.place);
  });
  // A name removed goes itself: only one that is no link takes a file away.
  auto removed = [&](const std::string& name) {
    std::string place;
    if (follow_links(name.c_str(), &place) && place == name) refuse_if_shared(name, name);
  };
  PartName part = plan.first;
  for (int64_t number = plan.leftovers.first; number < plan.leftovers.end; ++number) {
    set_part_number(part, number);
    removed(part.text);
  }
  if (!plan.writes_shadow) removed(plan.shadow.text);
  if (!plan.writes_sums && plan.earlier_sums) removed(plan.sums.text);
}

void say_removed(const std::string& first, const std::string& last) {
  if (first == last) {
    std::fprintf(stderr, "Removed <%s>, left from an earlier split.\n", first.c_str());
  } else {
    std::fprintf(stderr, "Removed <%s> to <%s>, left from an earlier split.\n", first.c_str(),
                 last.c_str());
  }
}

}  // namespace

void refuse_unwritable(int64_t part_size, const std::string& name) {
  std::printf("Filesize: %" PRId64 " bytes\n", part_size);
  std::printf("Couldn't open %s for writing.\n", name.c_str());
  std::exit(1);
}

bool find_write_target(const std::string& name, WriteTarget* target) {
  target->kept = KeptAttributes();
  target->place = name;
  if (!name_exists(name.c_str())) return may_create_file(name.c_str());
  if (!follow_links(name.c_str(), &target->place)) return false;
  const char* place = target->place.c_str();
  // The new file is renamed over the earlier one, which must be a file
  // this user may write (a write-protected set stays as it is) and replace.
  if (!is_regular_file(place) || !may_write_file(place) || !may_remove_file(place)) return false;
  target->kept = kept_attributes_of(place);
  return target->kept.known;
}

PartRange leftover_parts(const char* base, int64_t last_part) {
  PartName part;
  make_first_part_name(part, base);
  auto there = [&part](int64_t number) {
    set_part_number(part, number);
    return name_exists(part.text.c_str());
  };
  PartRange range;
  range.first = last_part + 1;
  if (!there(range.first) && there(range.first + 1)) ++range.first;
  range.end = range.first;
  while (there(range.end)) ++range.end;
  return range;
}

SplitPlan plan_split(const char* base, int64_t last_part, bool writes_shadow, bool writes_sums,
                     int64_t part_size) {
  SplitPlan plan;
  plan.writes_shadow = writes_shadow;
  plan.writes_sums = writes_sums;
  plan.last_part = last_part;
  make_first_part_name(plan.first, base);
  plan.shadow = plan.first;
  set_shadow_suffix(plan.shadow);
  plan.sums = plan.first;
  set_checksum_suffix(plan.sums);

  // Every name the run writes. The last part's name is the longest, so a
  // base name near the length limit is refused here, not at part 1000.
  // Only links can lead two names to one file, so only where a name is one
  // are the others looked at again.
  std::vector<LinkedName> linked;
  for_each_written_name(plan, [&](const std::string& name) {
    WriteTarget target;
    FileId id;
    if (!find_write_target(name, &target)) refuse_unwritable(part_size, name);
    if (target.place != name && target.kept.known && file_id_of_name(target.place.c_str(), &id)) {
      linked.push_back({id, name});
    }
    if (name == plan.first.text) plan.first_target = target;
    if (name == plan.shadow.text) plan.shadow_target = target;
    if (name == plan.sums.text) plan.sums_target = target;
  });
  // Only a file that is a checksum file is one of the earlier set; anything
  // else under that name is the user's, and -c won't write over it.
  plan.earlier_sums = sum_file_read(plan.sums.text.c_str()).counts;
  if (writes_sums && plan.sums_target.kept.known && !plan.earlier_sums) {
    refuse_foreign_sums(plan.sums.text);
  }
  plan.leftovers = leftover_parts(base, last_part);
  if (!linked.empty()) refuse_shared_places(plan, linked, part_size);

  // Parts past the new last one, a shadow file this run doesn't write and
  // the checksums of another set would travel with the new set: they must
  // go, and must be able to.
  PartName part = plan.first;
  for (int64_t number = plan.leftovers.first; number < plan.leftovers.end; ++number) {
    set_part_number(part, number);
    check_removable(part.text);
  }
  if (!writes_shadow && name_exists(plan.shadow.text.c_str())) check_removable(plan.shadow.text);
  if (!writes_sums && plan.earlier_sums) check_removable(plan.sums.text);
  return plan;
}

void remove_earlier_set(const SplitPlan& plan) {
  // A file written again goes at its place, links followed, where the new
  // one will stand; one that is not goes under its own name.
  const bool shadow_removed =
      plan.writes_shadow
          ? remove_earlier(plan.shadow.text, plan.shadow_target.place, plan.shadow_target.kept.known)
          : remove_earlier(plan.shadow.text, plan.shadow.text, name_exists(plan.shadow.text.c_str()));
  const bool sums_removed =
      plan.writes_sums
          ? remove_earlier(plan.sums.text, plan.sums_target.place, plan.sums_target.kept.known)
          : remove_earlier(plan.sums.text, plan.sums.text,
                           plan.earlier_sums && name_exists(plan.sums.text.c_str()));

  PartName part = plan.first;
  std::string first_removed;
  std::string last_removed;
  bool stuck = false;
  for (int64_t number = plan.leftovers.first; number < plan.leftovers.end; ++number) {
    set_part_number(part, number);
    if (!remove_file(part.text.c_str())) {
      stuck = true;
      break;
    }
    if (first_removed.empty()) first_removed = part.text;
    last_removed = part.text;
  }
  if (!first_removed.empty()) say_removed(first_removed, last_removed);
  if (shadow_removed && !plan.writes_shadow) say_removed(plan.shadow.text, plan.shadow.text);
  if (sums_removed && !plan.writes_sums) say_removed(plan.sums.text, plan.sums.text);
  if (stuck) refuse_stuck_leftover(part.text);
}
