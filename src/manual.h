// The help texts: the general manual page, one page per command and the
// worked example. Each prints on standard output and ends with status 1.
#pragma once

[[noreturn]] void show_general_page();
[[noreturn]] void show_split_page();
[[noreturn]] void show_join_page();
[[noreturn]] void show_repair_page();
[[noreturn]] void show_check_page();
[[noreturn]] void show_example();
