// Processors without a wider kernel in this build: the plain one only.
#include "checksum_kernel.h"

std::vector<ChecksumKernel> checksum_kernels() { return {{"plain", checksum_update_plain}}; }
