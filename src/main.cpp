// The entry procedure and the program's identity.
#include "main.h"

#include <cstring>

#include "commands.h"
#include "manual.h"

const char* program_name = "";

// Kept whole in the program file, "$VER: " prefix included, so that version
// tools can find it; the program itself only shows the part after the prefix.
static const char version_text[] = "$VER: Fragmoor 1.01 (Nov 30 1995 15:32:00)";
const char* const version_string = version_text + 6;

int fragmoor_main(int argc, char** argv) {
  program_name = argv[0] != nullptr ? argv[0] : "";
  if (argc <= 1) show_general_page();

  const char* word = argv[1];
  const int32_t count = argc - 2;
  char** list = argv + 2;
  if (std::strcmp(word, "split") == 0) {
    cmd_split(count, list);
  } else if (std::strcmp(word, "join") == 0) {
    cmd_join(count, list);
  } else if (std::strcmp(word, "repair") == 0) {
    cmd_repair(count, list);
  } else if (std::strcmp(word, "check") == 0) {
    cmd_check(count, list);
  } else if (std::strcmp(word, "example") == 0) {
    show_example();
  } else {
    show_general_page();
  }
  return 0;
}
