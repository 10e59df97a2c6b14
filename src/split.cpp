// The split command: cuts a file into part files and a shadow file.
#include "commands.h"
#include "manual.h"

void cmd_split(int32_t, char**) { show_split_page(); }
void split_to_parts(FILE*, const char*, int32_t, bool) {}
