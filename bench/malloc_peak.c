/*
 * malloc_peak.c: counts the bytes of heap memory in use in the process and
 * their peak, for bench/memory.R.  Preloaded into R (LD_PRELOAD), it stands
 * in front of glibc's allocation routines and forwards every call to
 * glibc's own (__libc_malloc and friends), adding and subtracting the usable
 * size of each block.  The same shared object, loaded again with dyn.load,
 * lets R reset the peak and read both counts through .C.  Benchmark tool
 * only: a process-wide counter is its whole point.
 */
#include <malloc.h>
#include <stddef.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
extern void __libc_free(void *);

static size_t in_use, peak;

static void *count(void *p) {
  if (p) {
    in_use += malloc_usable_size(p);
    if (in_use > peak) peak = in_use;
  }
  return p;
}

void *malloc(size_t n) { return count(__libc_malloc(n)); }
void *calloc(size_t k, size_t n) { return count(__libc_calloc(k, n)); }
void free(void *p) {
  if (p) in_use -= malloc_usable_size(p);
  __libc_free(p);
}
void *realloc(void *p, size_t n) {
  size_t old = p ? malloc_usable_size(p) : 0;
  void *q = __libc_realloc(p, n);
  if (q || n == 0) in_use -= old;
  return count(q);
}
void *memalign(size_t a, size_t n) { return count(__libc_memalign(a, n)); }
void *aligned_alloc(size_t a, size_t n) { return count(__libc_memalign(a, n)); }
int posix_memalign(void **out, size_t a, size_t n) {
  void *p = __libc_memalign(a, n);
  if (!p) return 12; /* ENOMEM */
  *out = count(p);
  return 0;
}

/* .C entry points. */
void malloc_peak_reset(void) { peak = in_use; }
void malloc_peak_read(double *now, double *top) {
  *now = (double)in_use;
  *top = (double)peak;
}
