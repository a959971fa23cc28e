#pragma once

// TAVIK_WIDEST before a function: compiled for the widest vector form the processor offers (AVX2
// or the baseline), chosen when the program loads. Not under the thread sanitizer: the choice
// runs before its runtime is ready, and the program crashes at load. Neither form fuses
// multiplies and adds (AVX2 alone does not offer it), so a kernel that keeps the operations of
// each lane and their order gives the same bits in both.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TAVIK_WIDEST [[gnu::target_clones("avx2", "default")]]
#else
#define TAVIK_WIDEST
#endif
