// vector_cells.h: the per-value arithmetic of the row scores
// (eval/locus_scorer.h) four values or four samples at a time.
//
// Each lane of a vector runs the very operations the scalar expression
// runs, in the same order, and a sum, difference, product or quotient is
// rounded correctly whichever instruction forms it, so every double is the
// scalar one's.  The vector forms are taken only with `wide` (a processor
// with AVX2 and FMA, VectorLog::processor_supports()); no step is fused.
#ifndef TARVEX_VECTOR_CELLS_H
#define TARVEX_VECTOR_CELLS_H

#include "model/fp_setup.h"

namespace tarvex {

// For i < J and t < T, with k = i T + t:
//   q[k] = num[num_row[i] T + t] / den[den_row[i] T + t],  one_minus_q[k] = 1.0 - q[k].
void cell_quotients(const double *num, const int *num_row, const double *den,
                    const int *den_row, int J, int T, double *q,
                    double *one_minus_q, bool wide);

// The score of value i < J from its copy-number slot r = slot[i]:
//   acc = prior[r]; then for t = 0..T-1, with k = i T + t:
//   acc = acc + log_m_term[r T + t];  acc = acc - poisson_term[r T + t];
//   acc = acc + n[t] log_q[k];  acc = acc + rest[t] log_1mq[k];
// out[i] = acc, minus infinity when acc is NaN.
void cell_score_sums(const double *prior, const int *slot,
                     const double *log_m_term, const double *poisson_term,
                     const double *n, const double *rest, const double *log_q,
                     const double *log_1mq, int J, int T, double *out, bool wide);

}  // namespace tarvex

#endif
