// The file commands (split, join, repair, check) and what they share. Each command gets the words after its command word, ending in a
// null entry; it returns when its work is done or ends the process itself.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform.h"

// Join copies in blocks as large as the streams' own buffers (see
// set_large_buffer), which stdio then reads and writes without copying
// them through those buffers: a join costs about what cat costs.
constexpr int32_t JOIN_BUFFER_SIZE = 1 << 20;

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

// Which of the two large stdio buffers a stream gets. A command keeps at
// most one input and one output stream open at a time, so one buffer per
// role suffices; a stream keeps it until it is closed.
enum class BufferRole { INPUT, OUTPUT };

// Gives the stdio stream a large buffer so that the fixed-size blocks the
// commands hand it don't each become a system call.
void set_large_buffer(FILE* file, BufferRole role);
