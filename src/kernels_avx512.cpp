// The kernels built for AVX-512 (this file is compiled with -mavx512f).
#include "kernel_loops.h"
#include "kernels.h"

const Kernels AVX512_KERNELS = {"avx512", update_loop, xor_loop, zero_loop};
