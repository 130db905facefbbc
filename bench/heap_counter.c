/*
 * heap_counter.c: heap accounting for the memory part of the speed report.
 *
 * Preloaded (LD_PRELOAD) into a child R process that bench/sweep.R starts;
 * never loaded into the report's own process, never part of the package.
 * It wraps glibc's allocator entry points and keeps, in bytes of usable
 * block size:
 *   live  - bytes currently allocated,
 *   peak  - the highest value of live since the last reset,
 *   total - bytes handed out since the last reset (frees not subtracted).
 * The child dyn.load()s this same file, which gives it the already loaded
 * copy, and reads the counters through the .C routines at the end.
 *
 * The counters are updated with atomic builtins because R may allocate from
 * helper threads.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <stddef.h>
#include <string.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);
extern void *__libc_memalign(size_t, size_t);

static long long live_bytes, peak_bytes, total_bytes;

static void count_alloc(void *ptr) {
  if (!ptr) return;
  const long long n = (long long)malloc_usable_size(ptr);
  const long long now = __atomic_add_fetch(&live_bytes, n, __ATOMIC_RELAXED);
  __atomic_add_fetch(&total_bytes, n, __ATOMIC_RELAXED);
  long long seen = __atomic_load_n(&peak_bytes, __ATOMIC_RELAXED);
  while (now > seen &&
         !__atomic_compare_exchange_n(&peak_bytes, &seen, now, 1,
                                      __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

static void count_free(void *ptr) {
  if (!ptr) return;
  __atomic_sub_fetch(&live_bytes, (long long)malloc_usable_size(ptr),
                     __ATOMIC_RELAXED);
}

void *malloc(size_t n) {
  void *p = __libc_malloc(n);
  count_alloc(p);
  return p;
}

void *calloc(size_t k, size_t n) {
  void *p = __libc_calloc(k, n);
  count_alloc(p);
  return p;
}

void *realloc(void *old, size_t n) {
  count_free(old);
  void *p = __libc_realloc(old, n);
  if (p) count_alloc(p);
  else if (old && n) count_alloc(old); /* failed: the old block lives on */
  return p;
}

void free(void *p) {
  count_free(p);
  __libc_free(p);
}

void *memalign(size_t align, size_t n) {
  void *p = __libc_memalign(align, n);
  count_alloc(p);
  return p;
}

void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void **out, size_t align, size_t n) {
  void *p = memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void *valloc(size_t n) { return memalign(4096, n); }

/* ---- read and reset from R (.C) ---- */

void heap_counter_reset(void) {
  const long long now = __atomic_load_n(&live_bytes, __ATOMIC_RELAXED);
  __atomic_store_n(&peak_bytes, now, __ATOMIC_RELAXED);
  __atomic_store_n(&total_bytes, 0, __ATOMIC_RELAXED);
}

/* out[0] = live, out[1] = peak, out[2] = total, as doubles. */
void heap_counter_read(double *out) {
  out[0] = (double)__atomic_load_n(&live_bytes, __ATOMIC_RELAXED);
  out[1] = (double)__atomic_load_n(&peak_bytes, __ATOMIC_RELAXED);
  out[2] = (double)__atomic_load_n(&total_bytes, __ATOMIC_RELAXED);
}
