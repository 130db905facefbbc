// fp_setup.h: floating-point setup, included first by every source file.
//
// The sampler's results are fixed to the last bit by the order of its
// operations, so a multiply followed by an add must stay two rounded
// operations on every architecture (no fused multiply-add).  The pragma
// applies to everything compiled after it in the translation unit.
#ifndef TARVEX_FP_SETUP_H
#define TARVEX_FP_SETUP_H

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#if defined(__FAST_MATH__)
#error "tarvex must not be compiled with -ffast-math: its results are bit-exact"
#endif

#endif
