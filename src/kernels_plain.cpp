// The kernels built for the build's own baseline (SSE2 on x86-64).
#include "kernel_loops.h"
#include "kernels.h"

const Kernels PLAIN_KERNELS = {"plain", update_loop, xor_loop, zero_loop};
