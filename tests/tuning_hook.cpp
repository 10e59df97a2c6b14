// The sizes of the test build of the program (fragmoor_faulty): the
// program's own, unless FRAGMOOR_TUNING="<in-memory limit>:<block>:<read
// ahead>:<largest window>" (bytes) sets smaller ones, so that the ways
// meant for parts of hundreds of MiB run on parts of a few KiB.
#include <cstdlib>
#include <string>

#include "tuning.h"

const Tuning& tuning() {
  static const Tuning sizes = [] {
    Tuning chosen = PROGRAM_TUNING;
    const char* text = std::getenv("FRAGMOOR_TUNING");
    if (text == nullptr) return chosen;
    int64_t* const fields[] = {&chosen.in_memory_limit, &chosen.block, &chosen.read_ahead,
                               &chosen.largest_window};
    // A field left out or not a positive number keeps the program's size.
    char* rest = const_cast<char*>(text);
    for (int64_t* field : fields) {
      const long long value = std::strtoll(rest, &rest, 10);
      if (value > 0) *field = value;
      if (*rest != ':') break;
      ++rest;
    }
    return chosen;
  }();
  return sizes;
}
