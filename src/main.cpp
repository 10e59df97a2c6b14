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

static bool is_help_word(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

// <command> --help (or -h) as the only word after the command: that
// command's page, asked for, so with status 0. Returns when the words ask
// for something else.
static void show_page_asked_for(const char* command, int32_t count, char* const* list) {
  if (count != 1 || !is_help_word(list[0])) return;
  if (std::strcmp(command, "split") == 0) show_split_page(0);
  if (std::strcmp(command, "join") == 0) show_join_page(0);
  if (std::strcmp(command, "repair") == 0) show_repair_page(0);
  if (std::strcmp(command, "check") == 0) show_check_page(0);
  if (std::strcmp(command, "example") == 0) show_example(0);
}

int fragmoor_main(int argc, char** argv) {
  program_name = argv[0] != nullptr ? argv[0] : "";
  if (argc <= 1) show_general_page();

  const char* word = argv[1];
  const int32_t count = argc - 2;
  char** list = argv + 2;
  // --help, -h and --version only as the only word; anything else that
  // names no command gets the general page, as before.
  if (count == 0 && is_help_word(word)) show_usage();
  if (count == 0 && std::strcmp(word, "--version") == 0) show_version();
  show_page_asked_for(word, count, list);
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
