// What the processor offers beyond the x86-64 baseline, for the few loops
// that have a faster form on it. Read from what the C library found at
// start (a CPUID instruction is slow in a virtual machine); false where it
// cannot be known.
#pragma once

// SSSE3: byte shuffles within 16 bytes (every x86-64 processor since 2006).
bool HaveByteShuffles();
// AVX-512 F, BW and VBMI, with the system saving their registers: byte
// permutes across 128 bytes.
bool HaveWidePermutes();
