// The join command: appends the part files in number order.
#include "commands.h"
#include "manual.h"

void cmd_join(int32_t, char**) { show_join_page(); }
