// vcf_conversion.cpp: export_N_n, the conversion of a VCF file into the
// total (N) and variant (n) read-count matrices.
//
// Synopsis: export_N_n(&vcf_path, &N_path, &n_path).  For every data line
// whose samples all carry a genotype and reads, one row of ref + alt depths
// goes to the N file and one row of alt depths to the n file, the values
// tab-separated.
//
// The work is done by convert_vcf, which reports its outcome; export_N_n
// prints the success text or raises the message once convert_vcf has
// returned, so the error exit never skips a live object or an open stream.
//
// Reading rules, beyond the line limit of line_reader.cpp:
//   - lines from the top beginning with "#" are the header; the last one is
//     the column header, whose field count F gives F - 9 samples;
//   - fields are split at tabs, sub-fields at ":"; a run of separators is
//     one separator and separators at either end are dropped; a trailing
//     newline, or carriage return and newline, is not part of the last field;
//   - every data line must have F fields, else the conversion stops;
//   - the GT and AD positions come from the line's own FORMAT field (the
//     last occurrence of a key counts); a line whose FORMAT has no AD has no
//     depths and is skipped; with no GT the genotype is not checked;
//   - a line is skipped when a sample is "./." or ".|." as a whole or in its
//     GT sub-field, has no AD sub-field, has an AD that does not begin with
//     two non-negative ints separated by a comma (read as "%d,%d" reads
//     them), or has ref + alt equal to 0 or beyond the range of an int.
// After any failure the two outputs are truncated, so they never hold part
// of a matrix.  An output path that names the input file (or the other
// output) is refused before any file is opened, so the input stays whole.
#include "model/fp_setup.h"

#include "io/vcf_conversion.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "io/line_reader.h"
#include "model/host_api.h"
#include "tarvex.h"

namespace tarvex {
namespace io {

namespace {

const char kDone[] = "files are generated!\n";
const char kOpenError[] = "file open error !\n";
const char kNoHeader[] = "no column header line (starting with #) !\n";
const char kNoSample[] = "column header has fewer than 10 fields !\n";
const char kFieldCount[] = "line %lu has %d fields, column header has %d !\n";
const char kReadError[] = "file read error !\n";
const char kWriteError[] = "file write error !\n";
const char kLongLine[] = TARVEX_LONG_LINE_TEXT;
const char kSameFile[] = "output file is the input file or the other output !\n";
const char kNoMemory[] = "scratch memory could not be allocated !\n";

struct Span {
  const char *p;
  std::size_t n;
};

// A stream closed on every way out of the conversion.
struct Stream {
  std::FILE *f = nullptr;
  Stream() = default;
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  ~Stream() { close(); }
  // 0, or EOF when the stream could not be flushed and closed.
  int close() {
    int r = 0;
    if (f != nullptr) r = std::fclose(f);
    f = nullptr;
    return r;
  }
};

// The line without its terminator ("\n" or "\r\n").
std::size_t content_size(const char *p, std::size_t n) {
  if (n > 0 && p[n - 1] == '\n') {
    --n;
    if (n > 0 && p[n - 1] == '\r') --n;
  }
  return n;
}

// Number of fields of [p, p + n) split at tabs.  Fields first..first+m-1
// are stored in out[0..m).
int split_tabs(const char *p, std::size_t n, int first, int m, Span *out) {
  const char *q = p;
  const char *end = p + n;
  int count = 0;
  while (q < end) {
    if (*q == '\t') {
      ++q;
      continue;
    }
    const void *tab = std::memchr(q, '\t', static_cast<std::size_t>(end - q));
    const char *stop = tab != nullptr ? static_cast<const char *>(tab) : end;
    int slot = count - first;
    if (slot >= 0 && slot < m) out[slot] = Span{q, static_cast<std::size_t>(stop - q)};
    ++count;
    q = stop;
  }
  return count;
}

// Walks the ":"-separated sub-fields of s; the cursor keeps its place.
struct SubFields {
  const char *q;
  const char *end;
  explicit SubFields(Span s) : q(s.p), end(s.p + s.n) {}
  bool next(Span *out) {
    while (q < end && *q == ':') ++q;
    if (q == end) return false;
    const char *start = q;
    while (q < end && *q != ':') ++q;
    *out = Span{start, static_cast<std::size_t>(q - start)};
    return true;
  }
};

bool is_missing_genotype(Span s) {
  return s.n == 3 && s.p[0] == '.' && (s.p[1] == '/' || s.p[1] == '|') &&
         s.p[2] == '.';
}

bool is_key(Span s, char a, char b) {
  return s.n == 2 && s.p[0] == a && s.p[1] == b;
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// One integer as "%d" reads it (leading white space, an optional sign,
// digits); false unless it is a depth: at least one digit, not negative,
// within the range of an int.
bool read_depth(const char **cursor, const char *end, long long *value) {
  const char *q = *cursor;
  while (q < end && is_c_space(*q)) ++q;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  if (q == end || *q < '0' || *q > '9') return false;
  long long v = 0;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    v = v * 10 + (*q - '0');
    if (v > INT_MAX) return false;
  }
  if (negative && v != 0) return false;
  *cursor = q;
  *value = v;
  return true;
}

// ref and alt of an AD sub-field; false when it is not a pair of depths
// whose sum is an int.
bool read_ad(Span s, int *total, int *alt) {
  const char *q = s.p;
  const char *end = s.p + s.n;
  long long r = 0;
  long long a = 0;
  if (!read_depth(&q, end, &r)) return false;
  if (q == end || *q != ',') return false;
  ++q;
  if (!read_depth(&q, end, &a)) return false;
  if (r + a > INT_MAX) return false;
  *total = static_cast<int>(r + a);
  *alt = static_cast<int>(a);
  return true;
}

// Rows of one output file, written in blocks.
class RowWriter {
 public:
  explicit RowWriter(std::FILE *f) : f_(f), block_(kBlockBytes) {}

  void put(int v, char after) {
    if (used_ + 16 > block_.size()) flush();
    char digits[12];
    int k = 0;
    unsigned u = static_cast<unsigned>(v);  // v >= 0
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    char *out = block_.data() + used_;
    while (k > 0) *out++ = digits[--k];
    *out++ = after;
    used_ = static_cast<std::size_t>(out - block_.data());
  }

  // False once any write has failed.
  bool flush() {
    if (used_ > 0 && std::fwrite(block_.data(), 1, used_, f_) != used_) failed_ = true;
    used_ = 0;
    return !failed_;
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  std::FILE *f_;
  std::vector<char> block_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// True when both paths name one existing file (same device and inode).
bool same_file(const char *a, const char *b) {
  struct stat sa;
  struct stat sb;
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The conversion up to its outcome.  *outputs_opened tells the caller that
// the outputs may hold something to be truncated on failure.
bool convert(const char *vcf_path, const char *N_path, const char *n_path,
             char *message, bool *outputs_opened) {
  // Step 0: an output that is the input (or the other output), under any
  // spelling or through a link, would be emptied by its open before the
  // input is read: refused before anything is opened.
  if (same_file(vcf_path, N_path) || same_file(vcf_path, n_path) ||
      same_file(N_path, n_path) || std::strcmp(N_path, n_path) == 0) {
    std::snprintf(message, kMessageBytes, "%s", kSameFile);
    return false;
  }

  // Step 1: all three opens are attempted before any is tested.
  Stream in;
  Stream out_N;
  Stream out_n;
  in.f = std::fopen(vcf_path, "r");
  out_N.f = std::fopen(N_path, "w");
  out_n.f = std::fopen(n_path, "w");
  if (in.f == nullptr || out_N.f == nullptr || out_n.f == nullptr) {
    std::snprintf(message, kMessageBytes, "%s", kOpenError);
    return false;
  }
  *outputs_opened = true;

  LineReader reader(in.f);
  const char *line = nullptr;
  std::size_t size = 0;
  unsigned long line_no = 0;
  auto read_line = [&]() {
    LineStatus st = reader.next(&line, &size);
    if (st != LineStatus::kEnd) ++line_no;
    if (st == LineStatus::kTooLong) {
      std::snprintf(message, kMessageBytes, kLongLine, kLongestLine,
                    static_cast<int>(size), line);
    }
    return st;
  };

  // Step 2: the header; the first line not beginning with "#" stays as the
  // first data line.
  std::vector<char> header;
  header.reserve(kLineBufferBytes);
  bool have_header = false;
  LineStatus st = read_line();
  while (st == LineStatus::kLine && size > 0 && line[0] == '#') {
    header.assign(line, line + size);
    have_header = true;
    st = read_line();
  }
  if (st == LineStatus::kTooLong) return false;
  if (!have_header) {
    std::snprintf(message, kMessageBytes, "%s",
                  reader.read_failed() ? kReadError : kNoHeader);
    return false;
  }

  // Step 3: the sample count from the column header.
  const int F = split_tabs(header.data(),
                           content_size(header.data(), header.size()), 0, 0,
                           nullptr);
  if (F < 10) {
    std::snprintf(message, kMessageBytes, "%s", kNoSample);
    return false;
  }
  const int T = F - 9;
  std::vector<Span> fields(static_cast<std::size_t>(T) + 1);  // FORMAT, samples
  std::vector<int> N_row(static_cast<std::size_t>(T), 0);
  std::vector<int> n_row(static_cast<std::size_t>(T), 0);
  RowWriter write_N(out_N.f);
  RowWriter write_n(out_n.f);

  // Step 4: the data lines.
  for (; st == LineStatus::kLine; st = read_line()) {
    int count = split_tabs(line, content_size(line, size), 8, T + 1, fields.data());
    if (count != F) {
      std::snprintf(message, kMessageBytes, kFieldCount, line_no, count, F);
      return false;
    }
    // The key positions of this line's own FORMAT; -1: no such key.
    int gt = -1;
    int ad = -1;
    {
      SubFields keys(fields[0]);
      Span key;
      for (int k = 0; keys.next(&key); ++k) {
        if (is_key(key, 'G', 'T')) gt = k;
        if (is_key(key, 'A', 'D')) ad = k;
      }
    }
    if (ad < 0) continue;  // no depths on this line
    const int last = gt > ad ? gt : ad;
    bool keep = true;
    for (int j = 0; j < T && keep; ++j) {
      Span sample = fields[static_cast<std::size_t>(j) + 1];
      if (is_missing_genotype(sample)) {
        keep = false;
        break;
      }
      SubFields sub(sample);
      Span s;
      bool have_ad = false;
      for (int k = 0; k <= last && sub.next(&s); ++k) {
        if (k == gt && is_missing_genotype(s)) {
          keep = false;
          break;
        }
        if (k == ad) {
          int total = 0;
          int alt = 0;
          if (!read_ad(s, &total, &alt) || total == 0) {
            keep = false;
            break;
          }
          N_row[static_cast<std::size_t>(j)] = total;
          n_row[static_cast<std::size_t>(j)] = alt;
          have_ad = true;
        }
      }
      if (!have_ad) keep = false;
    }
    if (!keep) continue;
    for (int j = 0; j < T; ++j) {
      char after = j + 1 < T ? '\t' : '\n';
      write_N.put(N_row[static_cast<std::size_t>(j)], after);
      write_n.put(n_row[static_cast<std::size_t>(j)], after);
    }
  }
  if (st == LineStatus::kTooLong) return false;

  // Step 5: end of input; a read error must not pass for the end.
  if (reader.read_failed() || std::ferror(in.f)) {
    std::snprintf(message, kMessageBytes, "%s", kReadError);
    return false;
  }
  bool written = write_N.flush();
  written = write_n.flush() && written;
  written = out_N.close() == 0 && written;
  written = out_n.close() == 0 && written;
  in.close();
  if (!written) {
    std::snprintf(message, kMessageBytes, "%s", kWriteError);
    return false;
  }
  std::snprintf(message, kMessageBytes, "%s", kDone);
  return true;
}

// Leaves the file at path empty, if it can be opened.
void truncate_output(const char *path) {
  std::FILE *f = std::fopen(path, "w");
  if (f != nullptr) std::fclose(f);
}

}  // namespace

bool convert_vcf(const char *vcf_path, const char *N_path, const char *n_path,
                 char *message) noexcept {
  bool outputs_opened = false;
  bool ok = false;
  try {
    ok = convert(vcf_path, N_path, n_path, message, &outputs_opened);
  } catch (...) {
    // Only the scratch containers can throw (std::bad_alloc).
    std::snprintf(message, kMessageBytes, "%s", kNoMemory);
    ok = false;
  }
  if (!ok && outputs_opened) {
    truncate_output(N_path);
    truncate_output(n_path);
  }
  return ok;
}

}  // namespace io
}  // namespace tarvex

extern "C" void export_N_n(char **vcf_path, char **N_path, char **n_path) {
  // Plain storage: nothing here has a destructor for the error exit to skip.
  char message[tarvex::io::kMessageBytes];
  if (tarvex::io::convert_vcf(vcf_path[0], N_path[0], n_path[0], message)) {
    Rprintf("%s", message);
  } else {
    Rf_error("%s", message);
  }
}
