/*
 * line_reader_shim.c: test-only .C wrapper that runs readNextLine over a
 * file, so that its lines, end flags and error exit can be seen from R.
 *
 * shim_read_lines calls readNextLine until it reports the end of input (or
 * *max times) and writes the strings it returned, back to back, to the
 * output file, with their lengths and end flags in the int arrays.  The
 * streams are closed even when readNextLine leaves through R's error exit.
 * Compiled by helper-vcf.R and linked against the installed library.
 */
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

#include <R.h>
#include <Rinternals.h>

#include "tarvex.h"

struct line_reads {
  FILE *in;
  FILE *out;
  char *line;
  int max;
  int *n;
  int *lengths;
  int *ends;
};

static SEXP read_all(void *data) {
  struct line_reads *r = data;
  for (*r->n = 0; *r->n < r->max;) {
    bool end = readNextLine(r->line, r->in);
    size_t len = strlen(r->line);
    r->lengths[*r->n] = (int)len;
    r->ends[*r->n] = end;
    ++*r->n;
    fwrite(r->line, 1, len, r->out);
    if (end) break;
  }
  return R_NilValue;
}

static void close_all(void *data, Rboolean jump) {
  struct line_reads *r = data;
  (void)jump;
  fclose(r->in);
  fclose(r->out);
}

void shim_read_lines(char **in_path, char **out_path, int *max, int *n,
                     int *lengths, int *ends) {
  char *line = R_alloc(50000, 1);
  FILE *in = fopen(in_path[0], "r");
  FILE *out = fopen(out_path[0], "wb");
  if (in == NULL || out == NULL) {
    if (in != NULL) fclose(in);
    if (out != NULL) fclose(out);
    Rf_error("shim_read_lines: cannot open its files");
  }
  struct line_reads r = {in, out, line, *max, n, lengths, ends};
  SEXP cont = PROTECT(R_MakeUnwindCont());
  R_UnwindProtect(read_all, &r, close_all, &r, cont);
  UNPROTECT(1);
}
