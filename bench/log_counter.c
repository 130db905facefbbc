/* log_counter.c: counts the calls of the C library's log in a process, for
 * the speed report's floor from executed logarithms (bench/log_floor.R).
 * Preloaded (LD_PRELOAD) into a child R process; R then dyn.loads the same
 * file to read and reset the count.  A benchmark tool only: the package
 * keeps no state of its own. */
#define _GNU_SOURCE
#include <dlfcn.h>

static unsigned long long calls = 0;
static double (*library_log)(double) = 0;

double log(double x) {
  if (!library_log) library_log = (double (*)(double))dlsym(RTLD_NEXT, "log");
  ++calls;
  return library_log(x);
}

void log_counter_read(double *out) { *out = (double)calls; }
void log_counter_reset(void) { calls = 0; }
