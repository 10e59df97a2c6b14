// The option scanner.
#include "options.h"

OptionScanner option_scanner;

int next_option(int32_t, char* const*, const char*) { return -1; }
void report_option_error(int, int) {}
