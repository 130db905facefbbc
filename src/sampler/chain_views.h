// chain_views.h: the model and state views of a chain entry point's
// arguments (sampler/chain_arguments.h), for every chain entry point.
#ifndef TARVEX_CHAIN_VIEWS_H
#define TARVEX_CHAIN_VIEWS_H

#include "model/fp_setup.h"

#include "model/model.h"
#include "sampler/chain_arguments.h"

// X(type, name) of TARVEX_CHAIN_ARGUMENTS for a parameter list and for an
// argument list; each item ends in a comma.
#define TARVEX_CHAIN_PARAMETER(type, name) type *name,
#define TARVEX_CHAIN_ARGUMENT(type, name) name,

namespace tarvex {

struct ChainViews {
  Model model;
  State state;
};

// The views of a chain call's arguments; the trailing int is a placeholder
// that lets the argument list end in a comma.
inline ChainViews chain_views(TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_PARAMETER) int) {
  ChainViews v;
  Model &m = v.model;
  m.S = *S, m.T = *T, m.C = *C, m.Q = *Q;
  m.n = n, m.N = N, m.depth_scale = depth_scale, m.N_sum = N_sum;
  m.pi_a = *pi_a, m.pi_b = *pi_b, m.pi_dir = pi_dir;
  m.phi_a = *phi_a, m.phi_b = *phi_b;
  m.theta_a0 = *theta_a0, m.theta_a = *theta_a;
  m.p0_a = *p0_a, m.p0_b = *p0_b;
  State &x = v.state;
  x.pi = pi, x.L_count = L_count, x.phi = phi, x.L = L, x.Z = Z;
  x.theta = theta, x.w = w, x.p0 = p0, x.M = M, x.p = p;
  return v;
}

}  // namespace tarvex

#endif
