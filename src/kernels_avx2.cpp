// The kernels built for AVX2 (this file is compiled with -mavx2).
#include "kernel_loops.h"
#include "kernels.h"

const Kernels AVX2_KERNELS = {"avx2", update_loop, xor_loop, zero_loop};
