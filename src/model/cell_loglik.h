// cell_loglik.h: the log-likelihood terms of one cell (locus s, sample t).
//
// N ~ Poisson(0.5 * phi * depth_scale * m), n | N ~ Binomial(N, q), with
// every term dropped that stays fixed while L, Z, theta and p0 move.  The
// term is added to a running log-target in four steps, each rounded before
// the next:
//   acc + N log m;  - ((phi m) depth_scale) 0.5;  + n log q;  + (N - n) log(1 - q)
// Moves that leave M alone (Z and p0) add the binomial part, the last two
// steps, only.
//
// A state's logarithms are often needed again (the current side of a move
// is scored by every move that looks at it), so they can be taken once into
// CellLogs and the terms added from there; the doubles are the same.
#ifndef TARVEX_CELL_LOGLIK_H
#define TARVEX_CELL_LOGLIK_H

#include "model/fp_setup.h"

#include <cmath>

namespace tarvex {

// log m, log q and log(1 - q) of one cell, with 1 - q formed as 1.0 - q.
struct CellLogs {
  double log_m;
  double log_q;
  double log_1mq;
};

static_assert(sizeof(CellLogs) == 3 * sizeof(double),
              "CellLogs is read as three doubles by the batch logarithms");

// The arguments of take_cell_logs, m, q and 1.0 - q, to be turned into
// their logarithms in place (take_logs_in_place over the CellLogs as
// doubles).
inline CellLogs cell_log_arguments(double m, double q) {
  return {m, q, 1.0 - q};
}

inline CellLogs take_cell_logs(double m, double q) {
  return {std::log(m), std::log(q), std::log(1.0 - q)};
}

// Binomial logs only; log_m is left unset.
inline CellLogs take_binomial_logs(double q) {
  return {0.0, std::log(q), std::log(1.0 - q)};
}

inline double add_binomial_part(double acc, double N, double n,
                                const CellLogs &lg) {
  acc = acc + n * lg.log_q;
  acc = acc + (N - n) * lg.log_1mq;
  return acc;
}

inline double add_cell_loglik(double acc, double N, double n, double m,
                              const CellLogs &lg, double phi,
                              double depth_scale) {
  acc = acc + N * lg.log_m;
  acc = acc - ((phi * m) * depth_scale) * 0.5;
  return add_binomial_part(acc, N, n, lg);
}

// acc + n log q + (N - n) log(1 - q), first term added first.
inline double add_binomial_part(double acc, double N, double n, double q) {
  return add_binomial_part(acc, N, n, take_binomial_logs(q));
}

// acc + N log m - 0.5 phi m depth_scale + the binomial part.
inline double add_cell_loglik(double acc, double N, double n, double m,
                              double q, double phi, double depth_scale) {
  return add_cell_loglik(acc, N, n, m, take_cell_logs(m, q), phi, depth_scale);
}

}  // namespace tarvex

#endif
