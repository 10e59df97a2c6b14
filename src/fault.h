// A hook for the tests at the operating system steps that change the disk:
// a test build of the program fails or stops the run at a chosen step, to
// show what a failure or a crash at that very moment leaves behind. The
// program itself links fault_none.cpp, where nothing ever happens.
#pragma once

enum class FaultStep { CREATE, REMOVE, RENAME };

// Called just before such a step; true when the step is to fail as if the
// system had refused it. It may also end the process on the spot.
bool fault_point(FaultStep step);
