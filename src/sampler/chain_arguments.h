// chain_arguments.h: the 27 leading arguments of the chain entry points, in
// the order of their .C calls, listed once.
//
// TARVEX_CHAIN_ARGUMENTS(X) applies X(type, name) to each, type `double` or
// `int` (every argument is passed by address).  The chain entry points
// (sampler/chain_entry_points.cpp) take their parameters from this list and
// build the model and state views from it; the registration table
// (init.cpp) takes their .C types from it.
#ifndef TARVEX_CHAIN_ARGUMENTS_H
#define TARVEX_CHAIN_ARGUMENTS_H

#define TARVEX_CHAIN_ARGUMENTS(X)                                          \
  X(double, pi_a) X(double, pi_b) X(double, pi_dir) X(int, Q)              \
  X(double, phi_a) X(double, phi_b) X(double, theta_a0) X(double, theta_a) \
  X(double, p0_a) X(double, p0_b) X(int, C) X(double, pi) X(double, phi)   \
  X(double, L) X(double, Z) X(double, L_count) X(double, p0)               \
  X(double, theta) X(double, w) X(double, M) X(double, p) X(int, S)        \
  X(int, T) X(double, n) X(double, N) X(double, N_sum)                     \
  X(double, depth_scale)

#endif
