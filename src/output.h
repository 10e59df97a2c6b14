// Files the commands write appear under their final names only when whole:
// each is written under a temporary name beside its final place and renamed
// there at the end, so a stop or a failure at any moment leaves the name
// holding what it held before. Devices, FIFOs and names under /dev or /proc
// are written in place, as a rename can't reach what they stand for.
#pragma once

#include <cstdio>
#include <string>

#include "platform.h"

struct OutputFile {
  std::string name;     // as given, for the messages
  std::string place;    // the name with symbolic links followed
  std::string temp;     // the temporary file; empty when written in place
  KeptAttributes kept;  // of the file that stood at place, if any
  bool existed = false; // something stood at place when the output was opened
  FILE* file = nullptr;
};

// Opens name for writing, a new or existing regular file through a
// temporary file beside it. An existing file is replaced only where it may
// be written in place; where no temporary file can be made beside it, it is
// written in place. False when the name can't be written at all (no
// permission, a folder, a folder that doesn't exist, an empty name).
bool output_open(OutputFile& out, const char* name);
// Opens a temporary file beside place, which is to take the attributes
// kept (those of a file that stood there earlier); never in place. False
// when no such file can be made.
bool output_open_temporary(OutputFile& out, const std::string& name, const std::string& place,
                           const KeptAttributes& kept);
// Closes the file (unless the caller has closed it and set file to null)
// and puts it in place. False when any of it didn't reach
// the file or the rename failed; then the temporary file is gone and the
// name holds what it held before (an in-place output keeps what reached it).
bool output_finish(OutputFile& out);
// Closes the file and removes the temporary file; an in-place output keeps
// what reached it.
void output_abandon(OutputFile& out);
