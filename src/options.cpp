// The option scanner: one option character per call, in the classic shape
// (process-wide state, '?' for errors, -1 at the end of the options).
#include "options.h"

#include <cstdio>
#include <cstring>

OptionScanner option_scanner;

// The option just taken takes an argument: the rest of its word, or else the
// whole next word whatever it looks like. Either way the scan leaves the word.
static bool take_option_argument(char* const* list, const char* word) {
  OptionScanner& scan = option_scanner;
  if (word[scan.pos + 1] != '\0') {
    scan.arg = word + scan.pos + 1;
  } else if (list[scan.index + 1] != nullptr) {
    scan.index++;
    scan.arg = list[scan.index];
  } else {
    report_option_error(OPTION_MISSING_ARGUMENT, scan.current);
  }
  scan.pos = 0;
  scan.index++;
  return scan.arg != nullptr;
}

// Leaves the word once its last character has been used; otherwise the next
// call goes on inside the same cluster.
static void finish_option_word(const char* word) {
  OptionScanner& scan = option_scanner;
  if (word[scan.pos + 1] == '\0') {
    scan.index++;
    scan.pos = 0;
  }
}

int next_option(int32_t count, char* const* list, const char* letters) {
  OptionScanner& scan = option_scanner;
  scan.arg = nullptr;
  if (scan.index >= count) return -1;
  const char* word = list[scan.index];
  if (word[0] != '-') return -1;

  const char option = word[scan.pos + 1];
  scan.current = static_cast<signed char>(option);
  // A lone '-' is an operand and stays; '--' (or a '-' inside a cluster)
  // ends the options and is consumed with the rest of its word.
  if (option == '\0') return -1;
  if (option == '-') {
    scan.index++;
    return -1;
  }
  scan.pos++;

  const char* entry = option == ':' ? nullptr : std::strchr(letters, option);
  if (entry == nullptr) {
    report_option_error(OPTION_ILLEGAL, scan.current);
    finish_option_word(word);
    return '?';
  }
  if (entry[1] == ':') return take_option_argument(list, word) ? scan.current : '?';
  finish_option_word(word);
  return scan.current;
}

void report_option_error(int kind, int character) {
  if (option_scanner.report == 0) return;
  const char* message = "An unknown error occurred.\n";
  if (kind == OPTION_ILLEGAL) message = "Illegal option.\n";
  if (kind == OPTION_MISSING_ARGUMENT) message = "An argument is required, but missing.\n";
  // Standard error is where the report goes; there is nowhere to tell of a
  // failure to write it.
  std::fprintf(stderr, "-%c: ", character);
  std::fprintf(stderr, "%s", message);
}
