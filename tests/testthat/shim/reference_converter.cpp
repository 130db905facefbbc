// reference_converter.cpp: the expected outcome of export_N_n, written the
// plain way (one fgets per line, strtok_r, strtoll, snprintf): the one
// independent statement of the conversion rules, which the tests
// (reference_shim.cpp) and the fuzz target (fuzz/vcf_fuzz_target.cpp)
// compare the library with.
#include "reference_converter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Takes its string by value because strtok_r overwrites separators with NULs. A run of separators
// counts as one and those at either end vanish, so "a::b" gives two pieces and an empty string
// none.
std::vector<std::string> split(std::string s, const char *sep) {
  std::vector<std::string> out;
  char *save = nullptr;
  for (char *t = strtok_r(&s[0], sep, &save); t != nullptr; t = strtok_r(nullptr, sep, &save))
    out.emplace_back(t);
  return out;
}

// Drops a carriage return only when a newline followed it; a last line that ends in a bare one
// keeps it.
std::string without_terminator(const char *line) {
  std::string s(line);
  if (!s.empty() && s.back() == '\n') {
    s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
  }
  return s;
}

// Advances *p to the first unread character so that the caller can test what follows the number.
// On failure neither *p nor *v changes.
bool depth(const char **p, long long *v) {
  char *end = nullptr;
  errno = 0;
  long long x = std::strtoll(*p, &end, 10);
  if (end == *p || errno == ERANGE || x < 0 || x > INT_MAX) return false;
  *p = end;
  *v = x;
  return true;
}

bool missing(const std::string &s) { return s == "./." || s == ".|."; }

Outcome failed(std::string msg) {
  Outcome o;
  o.message = std::move(msg);
  return o;
}

}  // namespace

Outcome reference_convert(const char *vcf_path) {
  std::FILE *f = std::fopen(vcf_path, "r");
  if (f == nullptr) return failed("file open error !\n");
  std::vector<char> buf(50000);
  char *line = buf.data();
  unsigned long line_no = 0;
  // 0: end of input, 1: a line, 2: a line that does not fit.
  auto get = [&]() {
    if (std::fgets(line, 50000, f) == nullptr) {
      line[0] = '\0';
      return 0;
    }
    ++line_no;
    // fgets stores at most 49999 characters here, so a full buffer counts as too long even when
    // its last character is the newline: 49998 characters of text plus newline are refused, 49997
    // pass.
    return std::strlen(line) == 49999 ? 2 : 1;
  };
  auto too_long = [&]() {
    std::fclose(f);
    return failed("Encountered line longer than 49998 characters, newline included:\n" + std::string(line) + "\n\nEnding ...\n");
  };

  std::string header;
  bool have_header = false;
  int st = get();
  while (st == 1 && line[0] == '#') {
    // Each further # line overwrites the one before, so the last of the leading block sets the
    // field count.
    header = line;
    have_header = true;
    st = get();
  }
  if (st == 2) return too_long();
  if (!have_header) {
    std::fclose(f);
    return failed("no column header line (starting with #) !\n");
  }
  const int F = static_cast<int>(split(without_terminator(header.c_str()), "\t").size());
  if (F < 10) {
    std::fclose(f);
    return failed("column header has fewer than 10 fields !\n");
  }

  Outcome o;
  // Starts with the line that ended the header loop, which is already in the buffer.
  for (; st == 1; st = get()) {
    std::vector<std::string> fields = split(without_terminator(line), "\t");
    if (static_cast<int>(fields.size()) != F) {
      std::fclose(f);
      char msg[200];
      std::snprintf(msg, sizeof msg, "line %lu has %d fields, column header has %d !\n",
                    line_no, static_cast<int>(fields.size()), F);
      return failed(msg);
    }
    // Index 8 exists because F is at least 10 and this row has F fields.
    std::vector<std::string> keys = split(fields[8], ":");
    int gt = -1;
    int ad = -1;
    for (int k = 0; k < static_cast<int>(keys.size()); ++k) {
      if (keys[k] == "GT") gt = k;
      if (keys[k] == "AD") ad = k;
    }
    if (ad < 0) continue;
    std::string row_N;
    std::string row_n;
    bool keep = true;
    for (int j = 9; j < F && keep; ++j) {
      if (missing(fields[j])) { keep = false; break; }
      std::vector<std::string> sub = split(fields[j], ":");
      if (gt >= 0 && gt < static_cast<int>(sub.size()) && missing(sub[gt])) { keep = false; break; }
      if (ad >= static_cast<int>(sub.size())) { keep = false; break; }
      const char *p = sub[ad].c_str();
      long long ref = 0;
      long long alt = 0;
      // With "12,5", ref is 12 and alt is 5, which gives 17 for N and 5 for n; text after the
      // second number is ignored.
      if (!depth(&p, &ref) || *p != ',') { keep = false; break; }
      ++p;
      if (!depth(&p, &alt) || ref + alt > INT_MAX || ref + alt == 0) { keep = false; break; }
      char v[32];
      const char *sep = j + 1 < F ? "\t" : "\n";
      std::snprintf(v, sizeof v, "%lld%s", ref + alt, sep);
      row_N += v;
      std::snprintf(v, sizeof v, "%lld%s", alt, sep);
      row_n += v;
    }
    if (!keep) continue;
    // Rows are added only once every sample has passed, which keeps N and n in step.
    o.N += row_N;
    o.n += row_n;
  }
  if (st == 2) return too_long();
  std::fclose(f);
  o.ok = true;
  o.message = "files are generated!\n";
  return o;
}
