// The choice of kernel on x86-64: the processor is asked once (the
// compiler's built-in also asks the operating system whether it saves the
// wider registers).
#include "checksum_kernel.h"

std::vector<ChecksumKernel> checksum_kernels() {
  __builtin_cpu_init();
  std::vector<ChecksumKernel> kernels;
  if (__builtin_cpu_supports("avx512f")) kernels.push_back({"avx512", checksum_update_avx512});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", checksum_update_avx2});
  kernels.push_back({"plain", checksum_update_plain});
  return kernels;
}
