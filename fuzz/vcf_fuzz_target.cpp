// vcf_fuzz_target.cpp: libFuzzer target for the VCF conversion.
//
// Each input is written to a file and converted by export_N_n, linked with
// the stand-in host (host_standin.cpp).  The run fails (abort) when:
//   - the outcome differs from the reference converter
//     (tests/testthat/shim/reference_converter.cpp, which the tests use
//     too): success or error, the console text or the error message, and
//     the bytes of both outputs (which must be empty after an error, though
//     they held junk before);
//   - readNextLine and the conversion's buffered LineReader deliver
//     different strings or stop at different lines;
// and the sanitizers catch any invalid access, leak or undefined behaviour.
#include "model/fp_setup.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fuzz_files.h"
#include "host_standin.h"
#include "io/line_reader.h"
#include "reference_converter.h"
#include "tarvex.h"

namespace {

using fuzzfiles::write_file;

struct Paths {
  std::string in, N, n;
};

const Paths &paths() {
  static const Paths p = [] {
    std::string dir = fuzzfiles::make_dir("tarvex-fuzz");
    return Paths{dir + "/in.vcf", dir + "/N.txt", dir + "/n.txt"};
  }();
  return p;
}

std::string read_file(const std::string &path) {
  std::string s;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  char buf[1 << 14];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
  std::fclose(f);
  return s;
}

[[noreturn]] void report_mismatch(const char *what, const std::string &got, const std::string &want) {
  std::fprintf(stderr, "MISMATCH in %s\n--- got (%zu bytes):\n%.2000s\n--- expected (%zu bytes):\n%.2000s\n",
               what, got.size(), got.c_str(), want.size(), want.c_str());
  std::abort();
}

// export_N_n through the stand-in; false when it left through the error exit.
// Nothing with a destructor lives in this frame.
bool call_export(const char *in, const char *N, const char *n) {
  char *args[3] = {const_cast<char *>(in), const_cast<char *>(N), const_cast<char *>(n)};
  standin::reset();
  if (setjmp(standin::error_exit()) != 0) return false;
  export_N_n(&args[0], &args[1], &args[2]);
  return true;
}

// Runs readNextLine over the file until the end or its error exit and
// compares every string with the LineReader's.
void check_line_readers(const char *path) {
  using tarvex::io::LineReader;
  using tarvex::io::LineStatus;
  std::vector<std::pair<LineStatus, std::string>> expected;
  {
    std::FILE *f = std::fopen(path, "r");
    LineReader reader(f);
    const char *data = nullptr;
    std::size_t size = 0;
    LineStatus st;
    do {
      st = reader.next(&data, &size);
      expected.emplace_back(st, std::string(data, size));
    } while (st == LineStatus::kLine);
    std::fclose(f);
  }
  static char line[tarvex::io::kLineBufferBytes];
  std::FILE *f = std::fopen(path, "r");
  volatile std::size_t i = 0;
  standin::reset();
  if (setjmp(standin::error_exit()) == 0) {
    for (;; ++i) {
      bool end = readNextLine(line, f);
      if (i >= expected.size()) report_mismatch("readNextLine: lines after the end", line, "");
      const auto &e = expected[i];
      LineStatus st = end ? LineStatus::kEnd : LineStatus::kLine;
      if (st != e.first || e.second != line) report_mismatch("readNextLine vs LineReader", line, e.second);
      if (end) break;
    }
  } else {
    const auto &e = expected[i];
    std::string want = "Encountered line longer than 49998 characters, newline included:\n" + e.second + "\n\nEnding ...\n";
    if (e.first != LineStatus::kTooLong || want != standin::error_message())
      report_mismatch("readNextLine error exit", standin::error_message(), want);
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const Paths &p = paths();
  write_file(p.in, data, size);
  write_file(p.N, "junk\n", 5);
  write_file(p.n, "junk\n", 5);

  bool returned = call_export(p.in.c_str(), p.N.c_str(), p.n.c_str());
  std::string console = standin::console();
  std::string error = standin::error_message();
  Outcome want = reference_convert(p.in.c_str());

  if (returned != want.ok) report_mismatch("outcome", returned ? console : error, want.message);
  if (returned) {
    if (console != want.message || !error.empty()) report_mismatch("console", console, want.message);
  } else if (error != want.message || !console.empty()) {
    report_mismatch("error message", error, want.message);
  }
  std::string N = read_file(p.N);
  std::string n = read_file(p.n);
  if (N != want.N) report_mismatch("N file", N, want.N);
  if (n != want.n) report_mismatch("n file", n, want.n);

  check_line_readers(p.in.c_str());
  return 0;
}
