// Process start-up: everything else lives in the library, so tests can link it.
#include "main.h"

int main(int argc, char** argv) { return fragmoor_main(argc, argv); }
