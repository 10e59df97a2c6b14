// Files the commands write appear under their final names only when whole:
// each is written under a temporary name beside its final place and renamed
// there at the end, so a stop or a failure at any moment leaves the name
// holding what it held before. Only what a rename can't reach is written in
// place: the standard output, names under /proc, and existing outputs that
// are not regular files (a device, a FIFO).
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

struct OutputFile {
  std::string name;     // as messages name it (output_display_name)
  std::string place;    // the name with symbolic links followed
  std::string temp;     // the temporary file; empty when written in place
  KeptAttributes kept;  // of the file that stood at place, if any
  bool existed = false; // something stood at place when the output was opened
  FILE* file = nullptr;
};

// True when name is one of the spellings of the standard output: "-", and
// /dev/stdout, /dev/fd/1, /proc/self/fd/1 where the system has them. (A
// file named - is written as ./-.)
bool names_standard_output(const char* name);
// The output as messages name it: "standard output" for "-" (so that
// "<%s>" shows "<standard output>"), otherwise the name as given.
std::string output_display_name(const char* name);
// The name of the file an output name will write: links followed; the name
// itself for the standard output. False for a link that must not be
// followed.
bool output_place(const char* name, std::string* place);
// The file an output name leads to now, for the guards that compare it
// with a command's inputs: for the standard output, the file descriptor 1
// is open on. False when nothing is there.
bool output_target_id(const char* name, FileId* id);

enum class OutputOpen {
  OPENED,
  CANT_OPEN,  // the name can't be written; the command says so its own way
  REFUSED,    // a standard output that is a terminal or closed: said here
};

// Opens name for writing. A regular file or a new name goes through a
// temporary file beside it; an existing file must be one this user may
// both write and replace (rename over), and the folder must take the
// temporary file, else CANT_OPEN: an existing file is never written in
// place. The standard output is written as it stands, and from then on the
// messages meant for the standard output go to standard error. Also
// CANT_OPEN: no permission, a folder, a folder that doesn't exist, an empty
// name, a link not to be followed.
OutputOpen output_open(OutputFile& out, const char* name);
// Opens a temporary file beside place, which is to take the attributes
// kept (those of a file that stood there earlier); never in place. False
// when no such file can be made.
bool output_open_temporary(OutputFile& out, const std::string& name, const std::string& place,
                           const KeptAttributes& kept);
// True while the output is written in place (no temporary file): what
// reaches it stays, even after a stop.
inline bool output_in_place(const OutputFile& out) { return out.temp.empty(); }
// Closes the file (unless the caller has closed it and set file to null)
// and puts it in place. False when any of it didn't reach
// the file or the rename failed; then the temporary file is gone and the
// name holds what it held before (an in-place output keeps what reached it).
bool output_finish(OutputFile& out);
// Closes the file and removes the temporary file; an in-place output keeps
// what reached it.
void output_abandon(OutputFile& out);
