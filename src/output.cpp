// Writing a file under a temporary name and renaming it into place, or in
// place where a rename can't reach the target.
#include "output.h"

#include <cstring>

namespace {

// The names that mean the standard output itself, and whether they count
// only where the system gives the standard output such a name.
struct StandardOutputName {
  const char* text;
  bool system_name;
};
constexpr StandardOutputName STANDARD_OUTPUT_NAMES[] = {
    {"-", false},
    {"/dev/stdout", true},
    {"/dev/fd/1", true},
    {"/proc/self/fd/1", true},
};

OutputOpen open_standard_output(OutputFile& out) {
  // Checked before anything is taken: a terminal would show the data as
  // text, and a closed one (given the null device at start) would swallow it.
  const char* refusal = nullptr;
  if (standard_output_was_closed()) {
    refusal = "Error: the standard output is closed - nothing written.\n";
  } else if (standard_output_is_terminal()) {
    refusal = "Error: the standard output is a terminal - nothing written.\n";
  }
  if (refusal != nullptr) {
    std::fputs(refusal, stderr);
    return OutputOpen::REFUSED;
  }
  out.file = take_standard_output();
  return out.file != nullptr ? OutputOpen::OPENED : OutputOpen::CANT_OPEN;
}

OutputOpen opened_if(bool opened) { return opened ? OutputOpen::OPENED : OutputOpen::CANT_OPEN; }

}  // namespace

bool names_standard_output(const char* name) {
  for (const StandardOutputName& spelling : STANDARD_OUTPUT_NAMES) {
    if (std::strcmp(name, spelling.text) == 0 &&
        (!spelling.system_name || system_names_standard_output())) {
      return true;
    }
  }
  return false;
}

std::string output_display_name(const char* name) {
  return std::strcmp(name, "-") == 0 ? "standard output" : name;
}

bool output_place(const char* name, std::string* place) {
  if (names_standard_output(name)) {
    *place = name;
    return true;
  }
  return follow_links(name, place);
}

bool output_target_id(const char* name, FileId* id) {
  if (names_standard_output(name)) return file_id_of_stream(stdout, id);
  return file_id_of_name(name, id);
}

OutputOpen output_open(OutputFile& out, const char* name) {
  out.name = output_display_name(name);
  out.place = name;
  if (names_standard_output(name)) return open_standard_output(out);
  if (!follow_links(name, &out.place)) return OutputOpen::CANT_OPEN;
  if (written_in_place(name)) {
    out.place = name;
    out.existed = true;
    out.file = platform_open(name, "wb");
    return opened_if(out.file != nullptr);
  }
  out.existed = name_exists(out.place.c_str());
  if (out.existed) {
    // The rename at the end must be allowed too (in a folder with the
    // sticky bit, another user's file may be written but not replaced):
    // refused now, before anything is read, rather than after the work.
    if (!may_write_file(out.place.c_str()) || !may_remove_file(out.place.c_str())) {
      return OutputOpen::CANT_OPEN;
    }
    out.kept = kept_attributes_of(out.place.c_str());
  } else if (!may_create_file(out.place.c_str())) {
    return OutputOpen::CANT_OPEN;
  }
  // Where no temporary file can be made (a folder that takes no new
  // file), an existing file is not written in place either: a stop would
  // leave it short.
  out.file = create_temporary_beside(out.place.c_str(), &out.temp);
  return opened_if(out.file != nullptr);
}

bool output_open_temporary(OutputFile& out, const std::string& name, const std::string& place,
                           const KeptAttributes& kept) {
  out.name = name;
  out.place = place;
  out.kept = kept;
  out.existed = kept.known;
  out.file = create_temporary_beside(place.c_str(), &out.temp);
  return out.file != nullptr;
}

bool output_finish(OutputFile& out) {
  // The caller may have closed it already, to rename it later.
  const bool closed = out.file == nullptr || std::fclose(out.file) == 0;
  out.file = nullptr;
  if (out.temp.empty()) return closed;
  if (!closed || !rename_temporary(out.temp.c_str(), out.place.c_str(), out.kept)) {
    remove_temporary(out.temp.c_str());
    out.temp.clear();
    return false;
  }
  out.temp.clear();
  return true;
}

void output_abandon(OutputFile& out) {
  if (out.file != nullptr) std::fclose(out.file);
  out.file = nullptr;
  if (!out.temp.empty()) remove_temporary(out.temp.c_str());
  out.temp.clear();
}
