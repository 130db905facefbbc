// shell_views.h: the model and state views of the exported by-value
// routines whose argument lists they share.  The routines take their
// read-only arrays as const; the state view is one type for every update,
// and an update never writes an array its routine passes as const.
#ifndef TARVEX_SHELL_VIEWS_H
#define TARVEX_SHELL_VIEWS_H

#include "model/fp_setup.h"

#include "model/draw_source.h"
#include "model/model.h"
#include "updates/updates.h"

namespace tarvex {

inline double *writable(const double *a) { return const_cast<double *>(a); }

// fn_update_L, fn_update_multi_L and fn_update_L_Z: runs `update` with a
// per-draw bracket on the views of their argument list; p0 is the caller's
// by-value copy.
inline void run_copy_number_shell(
    void (*update)(PerDrawBracket &, const Model &, State &), int C, int S,
    int T, int Q, const double *n, const double *N, const double *depth_scale,
    const double *pi, const double *phi, const double *w, const double *Z,
    double *L_count, double p0, double *M, double *p, double *L) {
  Model m;
  State x;
  m.S = S, m.T = T, m.C = C, m.Q = Q, m.n = n, m.N = N;
  m.depth_scale = depth_scale;
  x.pi = writable(pi), x.phi = writable(phi), x.w = writable(w);
  x.Z = writable(Z), x.L_count = L_count, x.p0 = &p0, x.M = M, x.p = p;
  x.L = L;
  run_with_bracket([&](PerDrawBracket &d) { update(d, m, x); });
}

// fn_update_Z and fn_update_multi_Z.
inline void genotype_views(int C, int S, int T, int Q, const double *n,
                           const double *N, const double *w, double *Z,
                           double *p0, const double *M, double *p,
                           const double *L, Model &m, State &x) {
  m.S = S, m.T = T, m.C = C, m.Q = Q, m.n = n, m.N = N;
  x.w = writable(w), x.Z = Z, x.p0 = p0, x.M = writable(M), x.p = p;
  x.L = writable(L);
}

// fn_update_theta_p0 and fn_update_multi_theta_p0.
inline void weight_views(double theta_a0, double theta_a, double p0_a,
                         double p0_b, const double *Z, const double *L,
                         const double *phi, int T, int S, int C,
                         const double *n, const double *N,
                         const double *depth_scale, double *p0, double *theta,
                         double *w, double *p, double *M, Model &m,
                         State &x) {
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N, m.depth_scale = depth_scale;
  m.theta_a0 = theta_a0, m.theta_a = theta_a, m.p0_a = p0_a, m.p0_b = p0_b;
  x.Z = writable(Z), x.L = writable(L), x.phi = writable(phi), x.p0 = p0;
  x.theta = theta, x.w = w, x.p = p, x.M = M;
}

// fn_update_one_theta and fn_update_one_sample_theta.
inline void single_weight_views(double *theta, int T, int S, int C,
                                const double *L, const double *Z, double *w,
                                double *M, double *p, const double *N,
                                const double *n, const double *depth_scale,
                                Model &m, State &x) {
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N, m.depth_scale = depth_scale;
  x.theta = theta, x.L = writable(L), x.Z = writable(Z), x.w = w, x.M = M;
  x.p = p;
}

}  // namespace tarvex

#endif
