/* log_counter.c: counts the calls of the C library's log and exp in a
 * process, for the speed report's floor from executed operations
 * (bench/log_floor.R, bench/sweep.R).  Preloaded (LD_PRELOAD) into a child
 * R process; R then dyn.loads the same file to read and reset the counts.
 * A benchmark tool only: the package keeps no state of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>

static unsigned long long log_calls = 0;
static unsigned long long exp_calls = 0;
static double (*library_log)(double) = 0;
static double (*library_exp)(double) = 0;

double log(double x) {
  if (!library_log) library_log = (double (*)(double))dlsym(RTLD_NEXT, "log");
  ++log_calls;
  return library_log(x);
}

double exp(double x) {
  if (!library_exp) library_exp = (double (*)(double))dlsym(RTLD_NEXT, "exp");
  ++exp_calls;
  return library_exp(x);
}

void log_counter_read(double *out) { *out = (double)log_calls; }
void exp_counter_read(double *out) { *out = (double)exp_calls; }
void log_counter_reset(void) { log_calls = 0; exp_calls = 0; }
