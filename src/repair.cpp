// The repair command: folds its inputs together by exclusive-or.
#include "commands.h"
#include "manual.h"

void cmd_repair(int32_t, char**) { show_repair_page(); }
