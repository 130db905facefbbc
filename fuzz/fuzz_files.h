// fuzz_files.h: the files of a fuzz target, each input written to a fresh
// folder made once per process.
#ifndef TARVEX_FUZZ_FILES_H
#define TARVEX_FUZZ_FILES_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzfiles {

// A new folder $TMPDIR/<prefix>-XXXXXX (/tmp without TMPDIR); aborts when
// it cannot be made.
inline std::string make_dir(const char *prefix) {
  const char *tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr) std::abort();
  return dir;
}

// Writes size bytes at data to path, replacing it; aborts on any failure.
inline void write_file(const std::string &path, const void *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace fuzzfiles

#endif
