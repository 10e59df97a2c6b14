// The help texts: the general manual page, one page per command, the worked
// example, the usage text and the version line. Each prints on standard
// output and ends the process.
#pragma once

// The general page ends with status 1: it stands in for a command.
[[noreturn]] void show_general_page();
// A command's page or the example ends with status 1 where it stands in for
// work the words didn't ask for (the default), and with 0 where --help asked
// for it and standard output took it whole.
[[noreturn]] void show_split_page(int status = 1);
[[noreturn]] void show_join_page(int status = 1);
[[noreturn]] void show_repair_page(int status = 1);
[[noreturn]] void show_check_page(int status = 1);
[[noreturn]] void show_example(int status = 1);

// fragmoor --help: what each command does and where to read more; status 0.
[[noreturn]] void show_usage();
// fragmoor --version: "fragmoor 1.01"; status 0.
[[noreturn]] void show_version();
