// genotype_distance.cpp: fn_sum_Z_1, a distance between two genotype
// matrices that does not depend on the order of their subclone columns.
//
// mismatch[i + K j] counts the loci with Z1[s, i+1] != Z2[s, j+1]; the
// table is filled once, so a matching costs K look-ups.  Row m of perm
// matches column j+1 of Z2 with column perm[m,j]+1 of Z1; the result is the
// smallest total over the listed matchings, +Inf when none is listed.
// Column 0, the background, is never compared.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/host_api.h"
#include "model/native_guard.h"

namespace {

double smallest_mismatch(int S, int K, int n_perm, const int *perm,
                         const int *Z1, const int *Z2) {
  const int k = K > 0 ? K : 0;
  std::vector<double> mismatch(static_cast<size_t>(k) * k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      double count = 0.0;
      for (int s = 0; s < S; ++s)
        if (Z1[s + S * (i + 1)] != Z2[s + S * (j + 1)]) count = count + 1.0;
      mismatch[i + static_cast<size_t>(k) * j] = count;
    }
  double best = R_PosInf;
  for (int m = 0; m < n_perm; ++m) {
    double total = 0.0;
    for (int j = 0; j < k; ++j)
      total = total + mismatch[perm[m + n_perm * j] + static_cast<size_t>(k) * j];
    if (total < best) best = total;
  }
  return best;
}

}  // namespace

extern "C" void fn_sum_Z_1(int *S, int *K, int *n_perm, int *perm, int *Z1,
                           int *Z2, double *z_dist) {
  double best = 0.0;
  if (!tarvex::run_guarded(
          [&] { best = smallest_mismatch(*S, *K, *n_perm, perm, Z1, Z2); }))
    tarvex::stop_scratch_failure();
  *z_dist = best;
}
