// The choice of kernels on x86-64: the processor is asked once (the
// compiler's built-in also asks the operating system whether it saves the
// wider registers).
#include "kernels.h"

std::vector<Kernels> kernel_sets() {
  __builtin_cpu_init();
  std::vector<Kernels> sets;
  if (__builtin_cpu_supports("avx512f")) sets.push_back(AVX512_KERNELS);
  if (__builtin_cpu_supports("avx2")) sets.push_back(AVX2_KERNELS);
  sets.push_back(PLAIN_KERNELS);
  return sets;
}

const Kernels& kernels() {
  static const Kernels widest = kernel_sets().front();
  return widest;
}
