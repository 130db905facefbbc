// reference_converter.h: a plain, independent statement of what export_N_n
// must produce for a file: the standard line read with its 50000-byte
// buffer, strtok_r for the splitting, strtoll for the depths.
#ifndef TARVEX_FUZZ_REFERENCE_CONVERTER_H
#define TARVEX_FUZZ_REFERENCE_CONVERTER_H

#include <string>

struct Outcome {
  bool ok = false;
  std::string message;  // the success text or the error message
  std::string N;        // the expected outputs (empty after a failure)
  std::string n;
};

Outcome reference_convert(const char *vcf_path);

#endif
