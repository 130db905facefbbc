// vector_cells.h: the per-value arithmetic of the row scores
// (eval/locus_scorer.h) and of the Gibbs updates' candidates
// (updates/copy_number_gibbs.cpp, updates/genotype_gibbs.cpp) four values
// or four samples at a time.
//
// Each lane of a vector runs the very operations the scalar expression
// runs, in the same order, and a sum, difference, product or quotient is
// rounded correctly whichever instruction forms it, so every double is the
// scalar one's.  The vector forms are taken only with `wide` (a processor
// with AVX2 and FMA, VectorLog::processor_supports()), and the four-sample
// forms only by callers that found vector_cells_enabled(); no step is fused.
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

// The weighted row sums of M (or of q's numerator) at every slot of the
// moved columns: for slot r < n_slots, with row[cols[j]] set to
// slot_values[r n_cols + j],
//   out[r T + t] = w[t, 0] row[0] + w[t, 1] row[1] + ... + w[t, C-1] row[C-1]
// as model/derived_rows.h's weighted_columns forms it (w is T x C).  The sum
// of the columns before the first moved one is the same for every slot and
// is formed once, into prefix (T doubles of scratch); the slots go on from
// it.  row is left at the last slot's values.
void slot_weighted_sums(const double *w, int T, int C, double *row, const int *cols,
                        int n_cols, const double *slot_values, int n_slots,
                        double *prefix, double *out, bool wide);

// Whether the four-sample forms below are taken: a processor with AVX2
// and FMA, unless TARVEX_VECTOR_CELLS=0 in the environment (the doubles are
// the same either way).
bool vector_cells_enabled();

// The candidates of a Gibbs entry at T = 4 samples, one candidate's four
// samples a vector: candidate j's cells are M[4 j + t], p[4 j + t], and its
// logarithm arguments sit together, [m(4) | q(4) | 1 - q(4)] at args + 12 j
// for a copy number and [q(4) | 1 - q(4)] at args + 8 j for a genotype, so
// the batch logarithm runs over them in one piece.  The scores take four
// candidates at a time (candidate j in lane j), reading up to three
// candidates past the last one: M, args, prior and out have that slack.

// Copy number j (value vals[j]), sample t (tail[4 i + t], i < n_tail, the
// terms of the columns after the entry's):
//   mean = before[t] + w_c[t] vals[j];  mean = mean + tail[4 i + t], i = 0, 1, ...;
//   M = m = mean;  p = q = numerator[t] / mean;  1.0 - q.
void copy_number_candidate_rows4(int J, const double *vals, const double *before,
                                 const double *w_c, const double *tail, int n_tail,
                                 const double *numerator, double *M, double *p,
                                 double *args);

// Their scores (args holding the logarithms): acc = prior[j], then for
// t = 0..3
//   acc = acc + N[t] log m;  acc = acc - ((phi[t] M) depth_scale[t]) 0.5;
//   acc = acc + n[t] log q;  acc = acc + rest[t] log(1 - q);
// out[j] = acc.
void copy_number_candidate_scores4(int J, const double *prior, const double *N,
                                   const double *n, const double *rest,
                                   const double *phi, const double *depth_scale,
                                   const double *M, const double *args, double *out);

// Genotype j (value vals[j]):
//   a = before[t] + w_c[t] vals[j];  a = a + tail[4 i + t], i = 0, 1, ...;
//   p = q = a / M_row[t];  1.0 - q.
void genotype_candidate_rows4(int J, const double *vals, const double *before,
                              const double *w_c, const double *tail, int n_tail,
                              const double *M_row, double *p, double *args);

// Their binomial scores: acc = 0.0, then for t = 0..3
//   acc = acc + n[t] log q;  acc = acc + rest[t] log(1 - q);
// out[j] = acc.
void genotype_candidate_scores4(int J, const double *n, const double *rest,
                                const double *args, double *out);

}  // namespace tarvex

#endif
