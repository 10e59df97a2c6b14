// The entry procedure: remembers the program's name, picks the command by
// its first word and hands it the words that follow.
#pragma once

// The program's name exactly as the process received it (argv[0]).
extern const char* program_name;
// "Fragmoor 1.01 (...)": the tail of the stored "$VER: ..." text.
extern const char* const version_string;

// Returns the exit status (0) once a command has finished; manual pages,
// the example and fatal failures end the process themselves with status 1.
int fragmoor_main(int argc, char** argv);
