// The program's fault hook: no faults.
#include "fault.h"

bool fault_point(FaultStep) { return false; }
