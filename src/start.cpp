// Process start-up: the standard streams are made safe, then everything
// else lives in the library, so tests can link it. At the end of every
// run the standard output is closed, and a report that didn't reach it
// makes the run fail.
#include <cstdio>
#include <cstdlib>

#include "main.h"
#include "platform.h"

namespace {

// Whatever the run printed must have reached the standard output whole: a
// full disk or a device that takes nothing (> /dev/full) turns the run's
// status into 1, after the manual pages and failures too. Registered
// before anything else, this runs last of all exit handlers, after the
// temporary files are gone.
void close_standard_output() {
  // One closed at start was asked to take nothing (on Windows, where it
  // has no handle, its writes fail).
  if (standard_output_was_closed()) return;
  const bool failed = std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0 || failed) {
    std::fputs("Error: Writing to <standard output> failed.\n", stderr);
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit(close_standard_output);
  platform_start(&argc, &argv);
  return fragmoor_main(argc, argv);
}
