/*
 * Issues vzeroupper on each call where one cached processor check finds AVX.
 */
#include "app/vector_state.h"

void ClearUpperVectorState() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has_avx = __builtin_cpu_supports("avx");
  if (has_avx) asm volatile("vzeroupper" ::: "memory");
#endif
}
