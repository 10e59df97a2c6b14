// The file commands (split, join, repair, check) and what they share. Each command gets the words after its command word, ending in a
// null entry; it returns when its work is done or ends the process itself.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform.h"

// Join copies in blocks of 128 KiB, as cat does, straight between the
// files (their streams unbuffered, so no byte is copied through a stdio
// buffer): a join costs about what cat costs, and a reader on a pipe gets
// the bytes as they come.
constexpr int32_t JOIN_BUFFER_SIZE = 128 << 10;

void cmd_split(int32_t count, char** list);
// The value of split's -s: a decimal number, held to the signed 32-bit
// range, optionally followed by one unit (K, k, KiB, M, m, MiB, G, g, GiB
// for powers of 1024; kB, KB, MB, GB for powers of 1000).
int32_t part_size_value(const char* text);
// with_sums: also the checksum file <base>.SUM (split's -c).
void split_to_parts(FILE* input, const char* base, int32_t requested_size, bool no_shadow,
                    bool with_sums);
void cmd_join(int32_t count, char** list);
void cmd_repair(int32_t count, char** list);
// Says whether <base>.000 ... and <base>.SHA form a whole set; changes no file.
void cmd_check(int32_t count, char** list);

// target[i] ^= source[i] for i below count: the fold behind the shadow file
// and the repair.
void xor_into(unsigned char* target, const unsigned char* source, int64_t count);
// True when the count bytes are all zero: a fold of parts and the shadow
// file that agree.
bool all_zero(const unsigned char* bytes, int64_t count);

// A buffer of that many bytes, or, where memory can't give it, "Error:
// Failed to allocate %llu bytes for buffer." on standard output and the
// end of the run (status 1; its temporary files go at the exit).
unsigned char* allocate_or_fail(int64_t bytes);

// Gives the stdio stream (an input) a large buffer, so that reading it
// takes few system calls; a read as large as the buffer goes straight to
// the caller's memory. One stream at a time has it.
void set_large_buffer(FILE* file);
// Takes the stdio stream's buffer away: blocks as large as a command's own
// go straight to the file.
void set_unbuffered(FILE* file);
