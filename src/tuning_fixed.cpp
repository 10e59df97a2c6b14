// The program's sizes: fixed.
#include "tuning.h"

const Tuning& tuning() { return PROGRAM_TUNING; }
