// vector_log_probe.cpp: the cost per value of the library's batch
// logarithm, timed in C (bench/log_floor.R builds it with
// src/model/vector_log.cpp).  probe_batch_log_cost(n_rep, x, len, ns,
// vectorised): ns per value over n_rep passes over x, with the vector path
// when its self-test passes.
#include "model/fp_setup.h"

#include <chrono>
#include <vector>

#include "model/vector_log.h"

extern "C" void probe_batch_log_cost(int *n_rep, double *x, int *len, double *ns,
                                     int *vectorised) {
  const tarvex::VectorLog vl;
  std::vector<double> y(*len);
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < *n_rep; ++r) vl(x, y.data(), static_cast<size_t>(*len));
  const auto t1 = std::chrono::steady_clock::now();
  *ns = std::chrono::duration<double, std::nano>(t1 - t0).count() /
        (static_cast<double>(*n_rep) * *len);
  *vectorised = vl.vectorised();
}
