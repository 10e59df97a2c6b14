// The manual pages and the worked example.
#include "manual.h"

#include <cstdio>
#include <cstdlib>

#include "main.h"

void show_general_page() { std::exit(1); }
void show_split_page() { std::exit(1); }
void show_join_page() { std::exit(1); }
void show_repair_page() { std::exit(1); }
void show_example() { std::exit(1); }
