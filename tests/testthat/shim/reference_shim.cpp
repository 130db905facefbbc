// reference_shim.cpp: .C access for the tests to the reference converter
// (reference_converter.cpp).
//
// shim_reference_export(vcf_path, message_path, N_path, n_path, ok) writes
// the expected console text or error message and the expected outputs to
// the three files and sets *ok.  The outcome goes out through files, so that
// no R allocation happens while the C++ strings are alive.
#include <cstdio>
#include <string>

#include "reference_converter.h"

namespace {

bool write_file(const char *path, const std::string &text) {
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" void shim_reference_export(char **vcf_path, char **message_path,
                                      char **N_path, char **n_path, int *ok) {
  *ok = -1;
  try {
    const Outcome o = reference_convert(vcf_path[0]);
    if (write_file(message_path[0], o.message) && write_file(N_path[0], o.N) &&
        write_file(n_path[0], o.n))
      *ok = o.ok ? 1 : 0;
  } catch (...) {
  }
}
