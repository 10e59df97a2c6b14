// Writing a file under a temporary name and renaming it into place.
#include "output.h"

bool output_open(OutputFile& out, const char* name) {
  out.name = name;
  out.place = name;
  if (written_in_place(name)) {
    out.file = platform_open(name, "wb");
    return out.file != nullptr;
  }
  if (!follow_links(name, &out.place)) return false;
  out.existed = name_exists(out.place.c_str());
  if (out.existed) {
    if (!may_write_file(out.place.c_str())) return false;
    out.kept = kept_attributes_of(out.place.c_str());
  } else if (!may_create_file(out.place.c_str())) {
    return false;
  }
  out.file = create_temporary_beside(out.place.c_str(), &out.temp);
  if (out.file == nullptr && out.existed) {
    // A folder that takes no new file: the file itself may still be
    // written, as before, at the price of a short file after a stop.
    out.temp.clear();
    out.file = platform_open(out.place.c_str(), "wb");
  }
  return out.file != nullptr;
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
