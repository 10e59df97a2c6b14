// Single-character option scanner for a command's word list: the option
// letters are given as in "s:no:" (a colon after a letter that takes an
// argument); clusters such as -ns5000, attached or detached arguments.
#pragma once

#include <cstdint>

// Process-wide scan state. A process makes one scan; tests start a fresh
// one by assigning a default-constructed record.
struct OptionScanner {
  const char* arg = nullptr;  // argument of the option just returned
  int32_t index = 1;          // word under scan
  int32_t report = 1;         // nonzero: errors go to standard error
  int32_t pos = 0;            // position of the last option character in the word
  int32_t current = 0;        // last character examined, sign-extended
};

extern OptionScanner option_scanner;

enum OptionError { OPTION_ILLEGAL = 1, OPTION_MISSING_ARGUMENT = 2 };

// Returns the option character, '?' (63) for an error, or -1 at the end.
// letters lists the option characters, each taking an argument when a ':'
// follows it.
int next_option(int32_t count, char* const* list, const char* letters);

// Prints "-c: <message>" on standard error while option_scanner.report is set.
void report_option_error(int kind, int character);
