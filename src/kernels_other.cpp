// Processors without wider kernels in this build: the plain ones only.
#include "kernels.h"

std::vector<Kernels> kernel_sets() { return {PLAIN_KERNELS}; }

const Kernels& kernels() { return PLAIN_KERNELS; }
