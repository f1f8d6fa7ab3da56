// What the processor offers; see cpu_features.h. The C library has asked
// the processor already when the program started; its answers are read
// here, so no CPUID instruction runs again.
#include "common/cpu_features.h"

#if defined(__x86_64__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define MIRVO_ASK_LIBC 1
#endif
#endif

bool HaveByteShuffles() {
#if defined(MIRVO_ASK_LIBC)
  return CPU_FEATURE_ACTIVE(SSSE3);
#else
  return false;
#endif
}

bool HaveWidePermutes() {
#if defined(MIRVO_ASK_LIBC)
  // Active: the processor has them and the system saves their registers.
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512_VBMI);
#else
  return false;
#endif
}
