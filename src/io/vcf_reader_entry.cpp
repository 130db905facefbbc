// vcf_reader_entry.cpp: the .Call entry points of the VCF reader.
//
//   tarvex_vcf_header(path)
//   tarvex_vcf_read(path, samples, filters, types, min_depth, region,
//                   multiallelic, counts, threads)
//
// Both return a list whose `ok` says whether the file could be read; on
// failure `failure` (an int, see ReadFailure) and `message` say why, and
// the R layer raises the error.  So nothing here stops the call: the C++
// work is done and its result copied into R objects inside
// R_UnwindProtect, whose clean-up frees the C++ side also when an R
// allocation fails and R unwinds.
#include "model/fp_setup.h"

#include <new>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "io/vcf_reader.h"

namespace {

using tarvex::io::HeaderInfo;
using tarvex::io::ReadFailure;
using tarvex::io::ReadOptions;
using tarvex::io::ReadResult;

struct HeaderCall {
  HeaderInfo info;
  // The columns of the FORMAT definitions, made before any R allocation.
  std::vector<std::string> id, number, type;
  ReadFailure failure = ReadFailure::kNone;
  std::string message;
  bool ok = false;
};

struct ReadCall {
  ReadOptions options;
  ReadResult result;
  ReadFailure failure = ReadFailure::kNone;
  std::string message;
  bool ok = false;
};

SEXP strings(const std::vector<std::string> &v) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(v.size())));
  for (std::size_t i = 0; i < v.size(); ++i) {
    SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                   Rf_mkCharLenCE(v[i].data(), static_cast<int>(v[i].size()), CE_NATIVE));
  }
  UNPROTECT(1);
  return out;
}

SEXP string1(const std::string &s) {
  return Rf_ScalarString(Rf_mkCharLenCE(s.data(), static_cast<int>(s.size()), CE_NATIVE));
}

SEXP ints(const std::vector<int> &v) {
  SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) INTEGER(out)[i] = v[i];
  return out;
}

// A named list from names and values (values protected by the caller).
SEXP named_list(const char **names, SEXP *values, int n) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; ++i) {
    SET_VECTOR_ELT(out, i, values[i]);
    SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(out, R_NamesSymbol, nm);
  UNPROTECT(2);
  return out;
}

void free_header_call(void *data, Rboolean jump) {
  if (jump) delete static_cast<HeaderCall *>(data);
}
void free_read_call(void *data, Rboolean jump) {
  if (jump) delete static_cast<ReadCall *>(data);
}

SEXP build_header(void *data) {
  const HeaderCall &c = *static_cast<HeaderCall *>(data);
  const HeaderInfo &h = c.info;
  const char *names[] = {"ok", "failure", "message", "file_format", "compression",
                         "eof_marker", "samples", "normal_sample", "format_id",
                         "format_number", "format_type", "has_index", "rna_samples"};
  SEXP v[13];
  v[0] = PROTECT(Rf_ScalarLogical(c.ok));
  v[1] = PROTECT(Rf_ScalarInteger(static_cast<int>(c.failure)));
  v[2] = PROTECT(string1(c.message));
  v[3] = PROTECT(string1(h.file_format));
  v[4] = PROTECT(string1(h.compression));
  v[5] = PROTECT(Rf_ScalarLogical(h.eof_marker));
  v[6] = PROTECT(strings(h.samples));
  v[7] = PROTECT(string1(h.normal_sample));
  v[8] = PROTECT(strings(c.id));
  v[9] = PROTECT(strings(c.number));
  v[10] = PROTECT(strings(c.type));
  v[11] = PROTECT(Rf_ScalarLogical(h.has_index));
  v[12] = PROTECT(strings(h.rna_samples));
  SEXP out = named_list(names, v, 13);
  UNPROTECT(13);
  return out;
}

// A column of strings: one CHARSXP per distinct value, shared by its rows.
SEXP string_column(const tarvex::io::StringColumn &col) {
  SEXP values = PROTECT(strings(col.values));
  const R_xlen_t n = static_cast<R_xlen_t>(col.index.size());
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_STRING_ELT(out, i, STRING_ELT(values, col.index[static_cast<std::size_t>(i)]));
  }
  UNPROTECT(2);
  return out;
}

// Row-major depths as a loci x samples double matrix (dimnames set later).
SEXP depth_matrix(const std::vector<int> &v, R_xlen_t S, R_xlen_t T) {
  SEXP out = Rf_allocMatrix(REALSXP, static_cast<int>(S), static_cast<int>(T));
  double *x = REAL(out);
  const int *from = v.data();
  for (R_xlen_t i = 0; i < S; ++i, from += T) {
    for (R_xlen_t j = 0; j < T; ++j) x[i + S * j] = from[j];
  }
  return out;
}

SEXP build_read(void *data) {
  const ReadCall &c = *static_cast<ReadCall *>(data);
  const ReadResult &r = c.result;
  const R_xlen_t S = static_cast<R_xlen_t>(r.pos.size());
  const R_xlen_t T = static_cast<R_xlen_t>(r.samples.size());
  // The two large matrices first: a collection that their allocation sets
  // off then has not yet the many key strings to look at.
  SEXP N = PROTECT(depth_matrix(r.N, S, T));
  SEXP n = PROTECT(depth_matrix(r.n, S, T));
  SEXP dropped = PROTECT(Rf_allocVector(REALSXP, tarvex::io::kDropReasons));
  for (int i = 0; i < tarvex::io::kDropReasons; ++i) {
    REAL(dropped)[i] = static_cast<double>(r.dropped[i]);
  }
  SEXP keys = PROTECT(Rf_allocVector(STRSXP, S));
  const char *text = r.key_text.data();
  std::size_t from = 0;
  for (R_xlen_t i = 0; i < S; ++i) {
    std::size_t to = r.key_end[static_cast<std::size_t>(i)];
    SET_STRING_ELT(keys, i, Rf_mkCharLenCE(text + from, static_cast<int>(to - from), CE_NATIVE));
    from = to;
  }
  SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(dimnames, 0, keys);
  SET_VECTOR_ELT(dimnames, 1, strings(r.samples));
  Rf_setAttrib(N, R_DimNamesSymbol, dimnames);
  Rf_setAttrib(n, R_DimNamesSymbol, dimnames);
  const char *names[] = {"ok", "failure", "message", "samples", "chrom", "pos", "id",
                         "ref", "alt", "filter", "type", "N", "n", "dropped", "records", "key"};
  SEXP v[16];
  v[0] = PROTECT(Rf_ScalarLogical(c.ok));
  v[1] = PROTECT(Rf_ScalarInteger(static_cast<int>(c.failure)));
  v[2] = PROTECT(string1(c.message));
  v[3] = VECTOR_ELT(dimnames, 1);
  v[4] = PROTECT(string_column(r.chrom));
  v[5] = PROTECT(ints(r.pos));
  v[6] = PROTECT(string_column(r.id));
  v[7] = PROTECT(string_column(r.ref));
  v[8] = PROTECT(string_column(r.alt));
  v[9] = PROTECT(string_column(r.filter));
  v[10] = PROTECT(ints(r.type));
  v[11] = N;
  v[12] = n;
  v[13] = dropped;
  v[14] = PROTECT(Rf_ScalarReal(static_cast<double>(r.records)));
  v[15] = keys;
  SEXP out = named_list(names, v, 16);
  UNPROTECT(16);
  return out;
}

// The strings of a character vector (NA as "NA"); false on a wrong type.
bool copy_strings(SEXP x, std::vector<std::string> *out) {
  if (TYPEOF(x) != STRSXP) return false;
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) out->emplace_back(CHAR(STRING_ELT(x, i)));
  return true;
}

int int_arg(SEXP x, int fallback) {
  if (TYPEOF(x) == INTSXP && XLENGTH(x) == 1) return INTEGER(x)[0];
  if (TYPEOF(x) == REALSXP && XLENGTH(x) == 1) return static_cast<int>(REAL(x)[0]);
  return fallback;
}

// Fills the options; false on an argument of the wrong shape.
bool fill_options(SEXP path, SEXP samples, SEXP filters, SEXP types, SEXP min_depth,
                  SEXP region, SEXP multiallelic, SEXP counts, SEXP threads,
                  ReadOptions *o) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1) return false;
  o->path = CHAR(STRING_ELT(path, 0));
  if (samples != R_NilValue && !copy_strings(samples, &o->samples)) return false;
  o->keep_all_filters = filters == R_NilValue;
  if (filters != R_NilValue && !copy_strings(filters, &o->filters)) return false;
  o->types = int_arg(types, 7);
  o->min_depth = int_arg(min_depth, 1);
  if (region != R_NilValue) {
    if (TYPEOF(region) != STRSXP || XLENGTH(region) != 1) return false;
    o->region = CHAR(STRING_ELT(region, 0));
  }
  int m = int_arg(multiallelic, 0);
  int k = int_arg(counts, 0);
  if (m < 0 || m > 2 || k < 0 || k > 2) return false;
  o->multiallelic = static_cast<tarvex::io::Multiallelic>(m);
  o->counts = static_cast<tarvex::io::CountForm>(k);
  o->threads = int_arg(threads, 1);
  return true;
}

}  // namespace

extern "C" SEXP tarvex_vcf_header(SEXP path) {
  HeaderCall *call = new (std::nothrow) HeaderCall;
  if (call == nullptr) Rf_error("out of memory");
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1) {
    call->failure = ReadFailure::kOpen;
  } else {
    call->ok = tarvex::io::read_vcf_header(CHAR(STRING_ELT(path, 0)), &call->info,
                                           &call->failure, &call->message);
    try {
      for (const auto &f : call->info.formats) {
        call->id.push_back(f.id);
        call->number.push_back(f.number);
        call->type.push_back(f.type);
      }
    } catch (...) {
      call->ok = false;
      call->failure = ReadFailure::kMemory;
      call->id.clear();
      call->number.clear();
      call->type.clear();
    }
  }
  SEXP token = PROTECT(R_MakeUnwindCont());
  SEXP out = R_UnwindProtect(build_header, call, free_header_call, call, token);
  delete call;
  UNPROTECT(1);
  return out;
}

extern "C" SEXP tarvex_vcf_read(SEXP path, SEXP samples, SEXP filters, SEXP types,
                                SEXP min_depth, SEXP region, SEXP multiallelic,
                                SEXP counts, SEXP threads) {
  ReadCall *call = new (std::nothrow) ReadCall;
  if (call == nullptr) Rf_error("out of memory");
  bool filled = false;
  try {
    filled = fill_options(path, samples, filters, types, min_depth, region,
                          multiallelic, counts, threads, &call->options);
  } catch (...) {
    call->failure = ReadFailure::kMemory;
  }
  if (filled) {
    call->ok = tarvex::io::read_vcf(call->options, &call->result, &call->failure,
                                    &call->message);
  } else if (call->failure == ReadFailure::kNone) {
    call->failure = ReadFailure::kOpen;
    call->message = "arguments of the wrong type";
  }
  SEXP token = PROTECT(R_MakeUnwindCont());
  SEXP out = R_UnwindProtect(build_read, call, free_read_call, call, token);
  delete call;
  UNPROTECT(1);
  return out;
}
