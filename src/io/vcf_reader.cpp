// vcf_reader.cpp: VCF, bgzipped or gzipped VCF and BCF records into read
// counts, on htslib (see vcf_reader.h).
//
// Rules of one record, tested in this order (the first that fails names
// the reason of the drop):
//   1. FILTER: every value of the record is an allowed one; "." (no filter
//      applied) always passes;
//   2. alleles: the placeholders of unobserved alleles (<*>, <NON_REF>) are
//      not alleles of the site.  "drop" keeps a site with at most one ALT
//      left, "split" makes one locus per ALT left, "first" takes the first
//      ALT as it stands (placeholders included);
//   3. type of each locus, from REF and its ALT: both plain bases (ACGTN),
//      one base each: snv; different lengths: indel; anything else
//      (symbolic, breakend, "*", same-length substitutions): other;
//   4. genotype: when the record has GT, a sample whose alleles are all
//      missing ("./.", ".", ".|.") drops the record;
//   5. depths of every sample: absent ("." or no such key) drops the
//      locus as having no allele depths; present but not a pair of
//      non-negative whole numbers whose sum is an int, as malformed;
//   6. depth: ref + alt of every sample at least min_depth.
// Any read, decompression or parse error ends the reading with a failure.
#include "model/fp_setup.h"

#include "io/vcf_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

namespace tarvex {
namespace io {

namespace {

// ---- owners of htslib objects, released on every way out ----

struct File {
  htsFile *p = nullptr;
  File() = default;
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  ~File() {
    if (p != nullptr) hts_close(p);
  }
};

struct Header {
  bcf_hdr_t *p = nullptr;
  Header() = default;
  Header(const Header &) = delete;
  Header &operator=(const Header &) = delete;
  ~Header() {
    if (p != nullptr) bcf_hdr_destroy(p);
  }
};

struct Record {
  bcf1_t *p = bcf_init();
  Record() = default;
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  ~Record() {
    if (p != nullptr) bcf_destroy(p);
  }
};

struct Index {
  hts_idx_t *idx = nullptr;
  tbx_t *tbx = nullptr;
  hts_itr_t *itr = nullptr;
  Index() = default;
  Index(const Index &) = delete;
  Index &operator=(const Index &) = delete;
  ~Index() {
    if (itr != nullptr) hts_itr_destroy(itr);
    if (tbx != nullptr) tbx_destroy(tbx);
    if (idx != nullptr) hts_idx_destroy(idx);
  }
};

struct Line {
  kstring_t s = KS_INITIALIZE;
  Line() = default;
  Line(const Line &) = delete;
  Line &operator=(const Line &) = delete;
  ~Line() { ks_free(&s); }
};

// htslib's own messages stay quiet during a call; failures are reported
// through the result.  The previous level comes back on return.
struct QuietLog {
  enum htsLogLevel saved = hts_get_log_level();
  QuietLog() { hts_set_log_level(HTS_LOG_OFF); }
  QuietLog(const QuietLog &) = delete;
  QuietLog &operator=(const QuietLog &) = delete;
  ~QuietLog() { hts_set_log_level(saved); }
};

bool fail(ReadFailure *failure, std::string *message, ReadFailure kind,
          const std::string &text) {
  *failure = kind;
  *message = text;
  return false;
}

// Opens path and reads its header; the format and compression into info.
bool open_file(const char *path, File *file, Header *header, HeaderInfo *info,
               ReadFailure *failure, std::string *message) {
  file->p = hts_open(path, "r");
  if (file->p == nullptr) {
    return fail(failure, message, ReadFailure::kOpen, "cannot be opened");
  }
  const htsFormat *fmt = hts_get_format(file->p);
  if (fmt->category != variant_data ||
      (fmt->format != vcf && fmt->format != bcf)) {
    return fail(failure, message, ReadFailure::kNotVariant,
                "is not a VCF or BCF file");
  }
  info->file_format = fmt->format == bcf ? "BCF" : "VCF";
  info->compression = fmt->compression == bgzf   ? "bgzf"
                      : fmt->compression == gzip ? "gzip"
                                                 : "none";
  if (fmt->compression == bgzf) {
    info->eof_marker = bgzf_check_EOF(file->p->fp.bgzf) != 0;
  }
  header->p = bcf_hdr_read(file->p);
  if (header->p == nullptr) {
    return fail(failure, message, ReadFailure::kHeader,
                "has no readable VCF header (damaged, truncated, or not a VCF file)");
  }
  return true;
}

const char *number_text(const bcf_hdr_t *hdr, int id, char *buf, std::size_t n) {
  switch (bcf_hdr_id2length(hdr, BCF_HL_FMT, id)) {
    case BCF_VL_VAR: return ".";
    case BCF_VL_A: return "A";
    case BCF_VL_G: return "G";
    case BCF_VL_R: return "R";
    default:
      std::snprintf(buf, n, "%d", static_cast<int>(bcf_hdr_id2number(hdr, BCF_HL_FMT, id)));
      return buf;
  }
}

const char *type_text(unsigned type) {
  switch (type) {
    case BCF_HT_FLAG: return "Flag";
    case BCF_HT_INT: return "Integer";
    case BCF_HT_REAL: return "Float";
    default: return "String";
  }
}

// Whether `text` holds `word` (given in lower case) in any letter case.
bool contains_word(const char *text, const char *word) {
  const std::size_t n = std::strlen(word);
  for (const char *p = text; *p != '\0'; ++p) {
    std::size_t k = 0;
    while (k < n && p[k] != '\0' &&
           std::tolower(static_cast<unsigned char>(p[k])) == word[k]) {
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

// The ID and Description of a structured line ##SAMPLE=<ID=...,
// Description=...>; false for any other line or one without either.
bool sample_line(const bcf_hrec_t *h, const char **id, const char **description) {
  if (h->type != BCF_HL_STR || h->key == nullptr || std::strcmp(h->key, "SAMPLE") != 0) return false;
  *id = nullptr;
  *description = nullptr;
  for (int k = 0; k < h->nkeys; ++k) {
    if (h->keys[k] == nullptr || h->vals[k] == nullptr) continue;
    if (std::strcmp(h->keys[k], "ID") == 0) *id = h->vals[k];
    if (std::strcmp(h->keys[k], "Description") == 0) *description = h->vals[k];
  }
  return *id != nullptr && *description != nullptr;
}

// Whether a sample's description says it is a normal: "normal" and not
// "tumor" or "tumour", as RADIA and the TCGA's VCFs write them.
bool describes_normal(const char *description) {
  return contains_word(description, "normal") && !contains_word(description, "tumo");
}

// Whether a sample's description says its reads are RNA ("TumorRNASample",
// as RADIA writes it).  Only the capitals count: in lower case the letters
// are part of ordinary words ("internal", "external").
bool describes_rna(const char *description) { return std::strstr(description, "RNA") != nullptr; }

bool is_sample_of(const HeaderInfo &info, const std::string &id) {
  return std::find(info.samples.begin(), info.samples.end(), id) != info.samples.end();
}

void add_once(std::vector<std::string> *ids, const std::string &id) {
  if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
}

void collect_header(const bcf_hdr_t *hdr, HeaderInfo *info) {
  const int T = bcf_hdr_nsamples(hdr);
  info->samples.assign(hdr->samples, hdr->samples + T);
  // Without a ##normal_sample= line, the one sample of the file that a
  // ##SAMPLE line describes as a normal is the matched normal.
  std::vector<std::string> described;
  for (int i = 0; i < hdr->nhrec; ++i) {
    const bcf_hrec_t *h = hdr->hrec[i];
    if (h->type == BCF_HL_GEN && h->key != nullptr && h->value != nullptr &&
        std::strcmp(h->key, "normal_sample") == 0) {
      info->normal_sample = h->value;
    }
    const char *id = nullptr;
    const char *description = nullptr;
    if (!sample_line(h, &id, &description) || !is_sample_of(*info, id)) continue;
    if (describes_normal(description)) add_once(&described, id);
    if (describes_rna(description)) add_once(&info->rna_samples, id);
  }
  if (info->normal_sample.empty() && described.size() == 1) info->normal_sample = described[0];
  for (int id = 0; id < hdr->n[BCF_DT_ID]; ++id) {
    if (hdr->id[BCF_DT_ID][id].key == nullptr) continue;
    if (!bcf_hdr_idinfo_exists(hdr, BCF_HL_FMT, id)) continue;
    char buf[16];
    info->formats.push_back(FormatKey{
        hdr->id[BCF_DT_ID][id].key, number_text(hdr, id, buf, sizeof buf),
        type_text(bcf_hdr_id2type(hdr, BCF_HL_FMT, id))});
  }
}

bool find_index(const char *path, const HeaderInfo &info) {
  if (info.compression != "bgzf") return false;
  if (info.file_format == "BCF") {
    hts_idx_t *idx = bcf_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL);
    if (idx == nullptr) return false;
    hts_idx_destroy(idx);
    return true;
  }
  tbx_t *tbx = tbx_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL);
  if (tbx == nullptr) return false;
  tbx_destroy(tbx);
  return true;
}

// ---- values of one FORMAT key ----

enum class Value { kGot, kMissing, kEnd, kBad };

// Value k of an integer array of BCF's type I (unaligned), with its end and
// missing markers.
template <class I>
Value integer_value(const std::uint8_t *base, int k, I vector_end, I missing,
                    long long *out) {
  I v;
  std::memcpy(&v, base + sizeof(I) * static_cast<std::size_t>(k), sizeof(I));
  if (v == vector_end) return Value::kEnd;
  if (v == missing) return Value::kMissing;
  *out = v;
  return Value::kGot;
}

// Value k of sample j of a FORMAT field, as a whole number.
Value format_value(const bcf_fmt_t *f, int j, int k, long long *out) {
  if (k < 0) return Value::kEnd;
  const std::uint8_t *base = f->p + static_cast<std::size_t>(j) * f->size;
  if (f->type == BCF_BT_CHAR) {
    // A string: the k-th comma-separated value.
    const char *s = reinterpret_cast<const char *>(base);
    const char *end = s + f->size;
    const char *nul = static_cast<const char *>(std::memchr(s, '\0', f->size));
    if (nul != nullptr) end = nul;
    for (int i = 0; i < k; ++i) {
      const char *comma = static_cast<const char *>(std::memchr(s, ',', end - s));
      if (comma == nullptr) return Value::kEnd;
      s = comma + 1;
    }
    const char *stop = static_cast<const char *>(std::memchr(s, ',', end - s));
    if (stop == nullptr) stop = end;
    if (stop == s) return k == 0 && s == end ? Value::kMissing : Value::kBad;
    if (stop - s == 1 && *s == '.') return Value::kMissing;
    long long v = 0;
    for (const char *q = s; q < stop; ++q) {
      if (*q < '0' || *q > '9') return Value::kBad;
      v = v * 10 + (*q - '0');
      if (v > INT_MAX) return Value::kBad;
    }
    *out = v;
    return Value::kGot;
  }
  if (k >= f->n) return Value::kEnd;
  switch (f->type) {
    case BCF_BT_INT8: {
      const Value got = integer_value<std::int8_t>(base, k, bcf_int8_vector_end,
                                                   bcf_int8_missing, out);
      if (got != Value::kGot) return got;
      break;
    }
    case BCF_BT_INT16: {
      const Value got = integer_value<std::int16_t>(base, k, bcf_int16_vector_end,
                                                    bcf_int16_missing, out);
      if (got != Value::kGot) return got;
      break;
    }
    case BCF_BT_INT32: {
      const Value got = integer_value<std::int32_t>(base, k, bcf_int32_vector_end,
                                                    bcf_int32_missing, out);
      if (got != Value::kGot) return got;
      break;
    }
    case BCF_BT_FLOAT: {
      float v;
      std::memcpy(&v, base + 4 * static_cast<std::size_t>(k), 4);
      if (bcf_float_is_vector_end(v)) return Value::kEnd;
      if (bcf_float_is_missing(v)) return Value::kMissing;
      if (!(v >= 0.0f && v <= 2147483647.0f) || std::floor(v) != v) return Value::kBad;
      *out = static_cast<long long>(v);
      break;
    }
    default:
      return Value::kBad;
  }
  return *out < 0 ? Value::kBad : Value::kGot;
}

// True when every allele of sample j's genotype is missing.
bool genotype_missing(const bcf_fmt_t *gt, int j) {
  if (gt->type == BCF_BT_CHAR) {
    const char *s = reinterpret_cast<const char *>(gt->p + static_cast<std::size_t>(j) * gt->size);
    for (int i = 0; i < gt->size && s[i] != '\0'; ++i) {
      if (s[i] != '.' && s[i] != '/' && s[i] != '|') return false;
    }
    return true;
  }
  for (int k = 0; k < gt->n; ++k) {
    long long v = 0;
    const std::uint8_t *base = gt->p + static_cast<std::size_t>(j) * gt->size;
    switch (gt->type) {
      case BCF_BT_INT8: {
        std::int8_t x = reinterpret_cast<const std::int8_t *>(base)[k];
        if (x == bcf_int8_vector_end) return true;
        v = x == bcf_int8_missing ? 0 : x;
        break;
      }
      case BCF_BT_INT16: {
        std::int16_t x;
        std::memcpy(&x, base + 2 * static_cast<std::size_t>(k), 2);
        if (x == bcf_int16_vector_end) return true;
        v = x == bcf_int16_missing ? 0 : x;
        break;
      }
      case BCF_BT_INT32: {
        std::int32_t x;
        std::memcpy(&x, base + 4 * static_cast<std::size_t>(k), 4);
        if (x == bcf_int32_vector_end) return true;
        v = x == bcf_int32_missing ? 0 : x;
        break;
      }
      default:
        return false;
    }
    if (!bcf_gt_is_missing(v)) return false;
  }
  return true;
}

bool is_placeholder(std::string_view a) { return a == "<*>" || a == "<NON_REF>"; }

bool plain_bases(std::string_view s) {
  for (char c : s) {
    switch (c) {
      case 'A': case 'C': case 'G': case 'T': case 'N':
      case 'a': case 'c': case 'g': case 't': case 'n':
        break;
      default:
        return false;
    }
  }
  return !s.empty();
}

int variant_type(std::string_view ref, std::string_view alt) {
  if (!plain_bases(ref) || !plain_bases(alt)) return kOther;
  if (ref.size() == 1 && alt.size() == 1) return kSnv;
  return ref.size() != alt.size() ? kIndel : kOther;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The FORMAT keys the reader looks at.
enum Key : int { kGT = 0, kAD, kRD, kAU, kCU, kGU, kTU, kTAR, kTIR, kKeys };
const char *const kKeyName[kKeys] = {"GT", "AD", "RD", "AU", "CU", "GU", "TU", "TAR", "TIR"};

int base_key(char base) {
  switch (upper(base)) {
    case 'A': return kAU;
    case 'C': return kCU;
    case 'G': return kGU;
    case 'T': return kTU;
    default: return -1;
  }
}

// Which keys and value positions hold the ref and alt depths of allele a:
// false when the form has none for this locus.
bool depth_keys(CountForm form, int a, int type, std::string_view ref, std::string_view alt,
                int key[2], int k[2]) {
  switch (form) {
    case CountForm::kAD:
      key[0] = key[1] = kAD;
      k[0] = 0;
      k[1] = a;
      return true;
    case CountForm::kRDAD:
      key[0] = kRD;
      key[1] = kAD;
      k[0] = 0;
      k[1] = a - 1;
      return true;
    case CountForm::kTier1:
      k[0] = k[1] = 0;
      if (type == kIndel) {
        key[0] = kTAR;
        key[1] = kTIR;
        return true;
      }
      if (type == kSnv) {
        key[0] = base_key(ref[0]);
        key[1] = base_key(alt[0]);
        return key[0] >= 0 && key[1] >= 0;
      }
      return false;
  }
  return false;
}

// ---- a record parsed by htslib ----

class HtsView {
 public:
  // key_id: the header's id of each known key, or -1.
  HtsView(const bcf_hdr_t *hdr, bcf1_t *rec, const std::vector<int> &column, const int *key_id)
      : hdr_(hdr), rec_(rec), column_(column) {
    bcf_unpack(rec, BCF_UN_STR | BCF_UN_FLT | BCF_UN_FMT);
    for (int i = 0; i < kKeys; ++i) fmt_[i] = nullptr;
    for (int f = 0; f < rec->n_fmt; ++f) {
      for (int i = 0; i < kKeys; ++i) {
        if (key_id[i] >= 0 && rec->d.fmt[f].id == key_id[i] && rec->d.fmt[f].p != nullptr) {
          fmt_[i] = &rec->d.fmt[f];
        }
      }
    }
  }
  bool passes_filter(const std::unordered_set<std::string> &allowed) const {
    for (int i = 0; i < rec_->d.n_flt; ++i) {
      if (allowed.count(bcf_hdr_int2id(hdr_, BCF_DT_ID, rec_->d.flt[i])) == 0) return false;
    }
    return true;
  }
  int n_allele() const { return rec_->n_allele; }
  std::string_view allele(int i) const { return rec_->d.allele[i]; }
  bool has_key(int key) const { return fmt_[key] != nullptr; }
  bool gt_missing(int c) const { return genotype_missing(fmt_[kGT], column_[c]); }
  Value value(int key, int c, int k, long long *out) const {
    return format_value(fmt_[key], column_[c], k, out);
  }
  std::string_view chrom() const { return bcf_seqname_safe(hdr_, rec_); }
  long long pos() const { return static_cast<long long>(rec_->pos) + 1; }
  std::string_view id() const { return rec_->d.id != nullptr ? rec_->d.id : "."; }
  void filter_text(std::string *out) const {
    out->clear();
    for (int i = 0; i < rec_->d.n_flt; ++i) {
      if (i > 0) *out += ';';
      *out += bcf_hdr_int2id(hdr_, BCF_DT_ID, rec_->d.flt[i]);
    }
    if (out->empty()) *out = ".";
  }

 private:
  const bcf_hdr_t *hdr_;
  bcf1_t *rec_;
  const std::vector<int> &column_;
  const bcf_fmt_t *fmt_[kKeys];
};

// ---- a VCF line read directly ----
//
// The common lines of a VCF file are read here without htslib's parser,
// which turns every field of every sample into binary form.  parse() takes
// a line only when it is sure to read it as htslib would, for the fields it
// uses: the right number of columns, no empty field, a position of digits,
// genotypes of digits, "." , "/" and "|", and depths that are "." or up to
// nine digits.  Any other line goes to htslib's parser (see Reader).

bool is_digits(std::string_view s, std::size_t max_len) {
  if (s.empty() || s.size() > max_len) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Depth values: comma-separated, each "." or 1 to 9 digits.
bool depth_list_ok(std::string_view s) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    std::string_view t = s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!(t == "." || is_digits(t, 9))) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

class TextView {
 public:
  TextView(int samples_in_file, const std::vector<int> &file_column)
      : T_all_(samples_in_file), file_column_(file_column),
        start_(static_cast<std::size_t>(samples_in_file) + 10),
        first_(static_cast<std::size_t>(kKeys) * file_column.size()),
        count_(static_cast<std::size_t>(kKeys) * file_column.size()) {}

  // False: leave the line to htslib.
  bool parse(const char *line, std::size_t n, const std::unordered_set<std::string> *allowed);

  bool passes_filter(const std::unordered_set<std::string> &) const { return filter_ok_; }
  int n_allele() const { return static_cast<int>(alleles_.size()); }
  std::string_view allele(int i) const { return alleles_[static_cast<std::size_t>(i)]; }
  bool has_key(int key) const { return key_at_[key] >= 0; }
  bool gt_missing(int c) const { return !gt_called_[static_cast<std::size_t>(c)]; }
  Value value(int key, int c, int k, long long *out) const {
    std::size_t slot = static_cast<std::size_t>(key) * file_column_.size() + static_cast<std::size_t>(c);
    int count = count_[slot];
    if (count < 0) return k == 0 ? Value::kMissing : Value::kEnd;  // no such sub-field
    if (k >= count) return Value::kEnd;
    int v = values_[static_cast<std::size_t>(first_[slot] + k)];
    if (v < 0) return Value::kMissing;
    *out = v;
    return Value::kGot;
  }
  std::string_view chrom() const { return field(0); }
  long long pos() const { return pos_; }
  std::string_view id() const { return field(2); }
  void filter_text(std::string *out) const {
    std::string_view f = field(6);
    out->assign(f.data(), f.size());
  }

 private:
  // Field i of the line: from start_[i] to the tab before start_[i + 1].
  std::string_view field(int i) const {
    return std::string_view(line_ + start_[static_cast<std::size_t>(i)],
                            start_[static_cast<std::size_t>(i) + 1] - 1 - start_[static_cast<std::size_t>(i)]);
  }
  bool read_format(std::string_view f);
  bool read_sample(std::size_t c, std::string_view s);

  const int T_all_;
  const std::vector<int> &file_column_;  // file index of each result column
  const char *line_ = nullptr;
  std::vector<std::size_t> start_;  // start of each field, and one past the end + 1
  std::vector<std::string_view> alleles_;
  long long pos_ = 0;
  bool filter_ok_ = true;
  // The values of the known keys of each chosen sample: key x column slots
  // into values_ (count -1: the sample has no such sub-field); -1 values
  // are missing (".").
  std::vector<int> values_;
  std::vector<int> first_, count_;
  std::vector<char> gt_called_;
  // The FORMAT of the line before, and the index of each key in it.
  std::string format_;
  int key_at_[kKeys] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int n_keys_ = 0;
  std::vector<int> key_of_;  // known key of each FORMAT position, or -1
  // The known keys of the FORMAT; the slots of the others stay at -1 from
  // the change of FORMAT on.
  int present_[kKeys] = {};
  int n_present_ = 0;
  bool format_ok_ = false;
  std::string filter_;  // the FILTER of the line before, and its verdict
  bool filter_known_ = false;
  bool filter_verdict_ = true;
};

bool TextView::read_format(std::string_view f) {
  if (format_ok_ && f == format_) return true;
  format_.assign(f.data(), f.size());
  format_ok_ = false;
  for (int &k : key_at_) k = -1;
  n_present_ = 0;
  std::fill(count_.begin(), count_.end(), -1);
  key_of_.clear();
  if (f == ".") return false;
  std::size_t start = 0;
  int index = 0;
  while (true) {
    std::size_t colon = f.find(':', start);
    std::string_view key = f.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (key.empty()) return false;
    int known = -1;
    for (int i = 0; i < kKeys; ++i) {
      if (key == kKeyName[i]) known = i;
    }
    if (known >= 0) {
      if (key_at_[known] >= 0) return false;  // a key given twice
      key_at_[known] = index;
      present_[n_present_++] = known;
    }
    key_of_.push_back(known);
    ++index;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  n_keys_ = index;
  format_ok_ = true;
  return true;
}

// The sub-fields of one chosen sample: genotype of digits, ".", "/", "|";
// depths "." or one to nine digits, comma-separated.
bool TextView::read_sample(std::size_t c, std::string_view s) {
  const std::size_t C = file_column_.size();
  for (int i = 0; i < n_present_; ++i) count_[static_cast<std::size_t>(present_[i]) * C + c] = -1;
  gt_called_[c] = 0;
  const char *q = s.data();
  const char *end = q + s.size();
  for (int index = 0;; ++index) {
    if (index >= n_keys_ || q == end || *q == ':') return false;  // extra or empty sub-field
    const int key = key_of_[static_cast<std::size_t>(index)];
    if (key == kGT) {
      for (; q < end && *q != ':'; ++q) {
        char ch = *q;
        if (ch >= '0' && ch <= '9') {
          gt_called_[c] = 1;
        } else if (ch != '.' && ch != '/' && ch != '|') {
          return false;
        }
      }
    } else if (key > kGT) {
      const std::size_t slot = static_cast<std::size_t>(key) * C + c;
      first_[slot] = static_cast<int>(values_.size());
      int count = 0;
      while (true) {
        if (q < end && *q == '.' && (q + 1 == end || q[1] == ',' || q[1] == ':')) {
          values_.push_back(-1);
          ++q;
        } else {
          int v = 0;
          int digits = 0;
          for (; q < end && *q >= '0' && *q <= '9'; ++q) {
            if (++digits > 9) return false;
            v = v * 10 + (*q - '0');
          }
          if (digits == 0) return false;
          values_.push_back(v);
        }
        ++count;
        if (q == end || *q == ':') break;
        if (*q != ',') return false;
        ++q;
      }
      count_[slot] = count;
    } else {
      // A sub-field not looked at; mostly short, so no library scan.
      while (q < end && *q != ':') ++q;
    }
    if (q == end) break;
    ++q;  // the colon
  }
  // A sample without a GT sub-field has a missing genotype, as in htslib.
  return true;
}

bool TextView::parse(const char *line, std::size_t n, const std::unordered_set<std::string> *allowed) {
  if (n == 0 || line[n - 1] == '\r') return false;
  if (std::memchr(line, '\0', n) != nullptr) return false;  // htslib stops at a NUL
  line_ = line;
  // One pass for the tabs: exactly 9 + samples fields, none empty.
  const std::size_t want = static_cast<std::size_t>(T_all_) + 9;
  std::size_t nf = 1;
  start_[0] = 0;
  // A tab at i ends the field that starts at start_[nf - 1].
  auto tab_at = [&](std::size_t i) {
    if (nf == want || i == start_[nf - 1]) return false;  // too many, or an empty field
    start_[nf++] = i + 1;
    return true;
  };
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: the tabs of each block from a bit mask.
  const __m128i tab16 = _mm_set1_epi8('\t');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, tab16)));
    while (mask != 0) {
      if (!tab_at(i + static_cast<std::size_t>(__builtin_ctz(mask)))) return false;
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    if (line[i] == '\t' && !tab_at(i)) return false;
  }
  if (nf != want || n == start_[nf - 1]) return false;
  start_[nf] = n + 1;
  std::string_view posf = field(1);
  if (!is_digits(posf, 10)) return false;
  // htslib writes the byte 0x07 of an ID (its mark of a missing character
  // in a string) back as '.'
  if (field(2).find('\x07') != std::string_view::npos) return false;
  pos_ = 0;
  for (char ch : posf) pos_ = pos_ * 10 + (ch - '0');
  if (pos_ < 1 || pos_ > INT_MAX) return false;
  // REF and the ALT alleles, of visible characters only (htslib's parser
  // has its own ways with control bytes)
  alleles_.clear();
  alleles_.push_back(field(3));
  std::string_view alt = field(4);
  for (std::string_view a : {field(3), alt}) {
    for (char ch : a) {
      if (ch < '!' || ch > '~') return false;
    }
  }
  if (alt != ".") {
    std::size_t from = 0;
    for (std::size_t i = 0; i <= alt.size(); ++i) {
      if (i == alt.size() || alt[i] == ',') {
        if (i == from) return false;
        alleles_.push_back(alt.substr(from, i - from));
        from = i + 1;
      }
    }
  }
  // FILTER: "." passes; otherwise every name must be allowed.  An empty
  // name (as in "PASS;") or "." among names goes to htslib's parser, which
  // leaves such names out of the FILTER it writes back, whether or not the
  // names are checked.
  std::string_view flt = field(6);
  if (flt == ".") {
    filter_ok_ = true;
  } else if (filter_known_ && flt == filter_) {
    filter_ok_ = filter_verdict_;
  } else {
    bool ok = true;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= flt.size(); ++i) {
      if (i == flt.size() || flt[i] == ';') {
        std::string_view name = flt.substr(from, i - from);
        if (name.empty() || name == ".") return false;
        if (allowed != nullptr && allowed->count(std::string(name)) == 0) ok = false;
        from = i + 1;
      }
    }
    filter_.assign(flt.data(), flt.size());
    filter_known_ = true;
    filter_ok_ = filter_verdict_ = ok;
  }
  if (!read_format(field(8))) return false;
  const std::size_t C = file_column_.size();
  values_.clear();
  gt_called_.resize(C);
  for (std::size_t c = 0; c < C; ++c) {
    if (!read_sample(c, field(9 + file_column_[c]))) return false;
  }
  return true;
}

// ---- the reading ----

class Reader {
 public:
  Reader(const ReadOptions &o, ReadResult *r) : opt_(o), res_(r) {}
  bool run(ReadFailure *failure, std::string *message);

 private:
  bool choose_samples(ReadFailure *failure, std::string *message);
  template <class View> void take(const View &v);
  template <class View> void keep_locus(const View &v, int a, int type, bool gt_missing);
  // Reads the records of the whole file or of an index's iterator.
  int read_bcf(bcf1_t *rec, Index *index);
  int read_text(bcf1_t *rec, Index *index, ReadFailure *failure);
  bool take_hts(bcf1_t *rec);
  bool columns_fit(const char *line, std::size_t n) const;

  const ReadOptions &opt_;
  ReadResult *res_;
  File file_;
  Header header_;
  HeaderInfo info_;
  std::vector<int> column_;       // header sample index of each result column
  std::vector<int> file_column_;  // file sample index of each result column
  std::unordered_set<std::string> allowed_;
  std::vector<int> N_row_, n_row_;
  std::vector<int> alleles_;  // scratch: the loci of one record
  std::string text_;          // scratch
  // The header ids of the known keys, as of the header's size ids_seen_
  // (parsing VCF text may add definitions to the header).
  int key_id_[kKeys] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int ids_seen_ = -1;
};

bool Reader::choose_samples(ReadFailure *failure, std::string *message) {
  const std::vector<std::string> &all = info_.samples;
  std::vector<std::string> want = opt_.samples.empty() ? all : opt_.samples;
  if (want.empty()) {
    return fail(failure, message, ReadFailure::kSample, "has no sample column");
  }
  std::unordered_map<std::string, int> names;
  for (std::size_t j = 0; j < all.size(); ++j) names.emplace(all[j], static_cast<int>(j));
  bool comma = false;
  for (const std::string &s : want) {
    auto it = names.find(s);
    if (it == names.end()) return fail(failure, message, ReadFailure::kSample, s);
    file_column_.push_back(it->second);
    comma = comma || s.find(',') != std::string::npos;
  }
  bcf_hdr_t *hdr = header_.p;
  // Parse only the chosen samples; htslib keeps them in file order.  Names
  // with a comma cannot be listed, so then every sample is parsed.
  if (!comma && want.size() < all.size()) {
    std::string list;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (i > 0) list += ',';
      list += want[i];
    }
    if (bcf_hdr_set_samples(hdr, list.c_str(), 0) != 0) {
      return fail(failure, message, ReadFailure::kSample, want[0]);
    }
  }
  const int T = bcf_hdr_nsamples(hdr);
  for (const std::string &s : want) {
    int j = 0;
    while (j < T && s != hdr->samples[j]) ++j;
    if (j == T) return fail(failure, message, ReadFailure::kSample, s);
    column_.push_back(j);
  }
  res_->samples = want;
  N_row_.assign(want.size(), 0);
  n_row_.assign(want.size(), 0);
  return true;
}

template <class View>
void Reader::take(const View &v) {
  ++res_->records;
  if (!opt_.keep_all_filters && !v.passes_filter(allowed_)) {
    ++res_->dropped[kDropFilter];
    return;
  }
  alleles_.clear();
  const int n_allele = v.n_allele();
  if (opt_.multiallelic == Multiallelic::kFirst || n_allele < 2) {
    alleles_.push_back(1);
  } else {
    for (int a = 1; a < n_allele; ++a) {
      if (!is_placeholder(v.allele(a))) alleles_.push_back(a);
    }
    if (alleles_.empty()) alleles_.push_back(1);  // a reference-only site
    if (alleles_.size() > 1 && opt_.multiallelic == Multiallelic::kDrop) {
      ++res_->dropped[kDropMultiallelic];
      return;
    }
  }
  bool gt_missing = false;
  if (v.has_key(kGT)) {
    for (std::size_t c = 0; c < column_.size() && !gt_missing; ++c) {
      gt_missing = v.gt_missing(static_cast<int>(c));
    }
  }
  for (int a : alleles_) {
    std::string_view alt = a < n_allele ? v.allele(a) : std::string_view(".");
    int type = variant_type(v.allele(0), alt);
    if ((opt_.types & (1 << type)) == 0) {
      ++res_->dropped[kDropType];
    } else if (gt_missing) {
      ++res_->dropped[kDropMissingGenotype];
    } else {
      keep_locus(v, a, type, gt_missing);
    }
  }
}

template <class View>
void Reader::keep_locus(const View &v, int a, int type, bool) {
  std::string_view alt = a < v.n_allele() ? v.allele(a) : std::string_view(".");
  int key[2];
  int k[2];
  if (!depth_keys(opt_.counts, a, type, v.allele(0), alt, key, k) || !v.has_key(key[0]) ||
      !v.has_key(key[1])) {
    ++res_->dropped[kDropNoDepths];
    return;
  }
  const bool one_key = key[0] == key[1];
  int worst = -1;  // the first reason in test order over all samples
  for (std::size_t c = 0; c < column_.size(); ++c) {
    long long r = 0;
    long long x = 0;
    Value vr = v.value(key[0], static_cast<int>(c), k[0], &r);
    Value va = v.value(key[1], static_cast<int>(c), k[1], &x);
    int reason = -1;
    if (vr == Value::kMissing && (!one_key || va != Value::kGot)) {
      reason = kDropNoDepths;
    } else if (vr == Value::kEnd && k[0] == 0) {
      reason = kDropNoDepths;
    } else if (vr != Value::kGot || va != Value::kGot || r + x > INT_MAX) {
      reason = kDropMalformed;
    } else if (r + x < opt_.min_depth) {
      reason = kDropLowDepth;
    } else {
      N_row_[c] = static_cast<int>(r + x);
      n_row_[c] = static_cast<int>(x);
    }
    if (reason >= 0 && (worst < 0 || reason < worst)) worst = reason;
  }
  if (worst >= 0) {
    ++res_->dropped[worst];
    return;
  }
  std::string_view chrom = v.chrom();
  std::string_view ref = v.allele(0);
  const long long pos = v.pos();
  res_->chrom.add(chrom);
  res_->pos.push_back(static_cast<int>(pos));
  res_->id.add(v.id());
  res_->ref.add(ref);
  res_->alt.add(alt);
  v.filter_text(&text_);
  res_->filter.add(text_);
  res_->type.push_back(type);
  char digits[24];
  int nd = 0;
  digits[nd++] = ':';
  char rev[20];
  int nr = 0;
  for (long long p = pos; p > 0; p /= 10) rev[nr++] = static_cast<char>('0' + p % 10);
  while (nr > 0) digits[nd++] = rev[--nr];
  digits[nd++] = ':';
  std::vector<char> &kt = res_->key_text;
  kt.insert(kt.end(), chrom.begin(), chrom.end());
  kt.insert(kt.end(), digits, digits + nd);
  kt.insert(kt.end(), ref.begin(), ref.end());
  kt.push_back(':');
  kt.insert(kt.end(), alt.begin(), alt.end());
  res_->key_end.push_back(kt.size());
  res_->N.insert(res_->N.end(), N_row_.begin(), N_row_.end());
  res_->n.insert(res_->n.end(), n_row_.begin(), n_row_.end());
}

// One record parsed by htslib; false when it is not fit to be read.
bool Reader::take_hts(bcf1_t *rec) {
  if (rec->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF)) return false;
  if (rec->pos < 0 || rec->pos + 1 > INT_MAX) return false;
  bcf_unpack(rec, BCF_UN_STR);
  if (rec->n_allele < 1 || rec->d.allele == nullptr) return false;  // no REF
  const bcf_hdr_t *hdr = header_.p;
  if (hdr->n[BCF_DT_ID] != ids_seen_) {
    for (int i = 0; i < kKeys; ++i) key_id_[i] = bcf_hdr_id2int(hdr, BCF_DT_ID, kKeyName[i]);
    ids_seen_ = hdr->n[BCF_DT_ID];
  }
  HtsView view(hdr, rec, column_, key_id_);
  take(view);
  return true;
}

// 0 at the end, < 0 on failure (-1 is not used).
int Reader::read_bcf(bcf1_t *rec, Index *index) {
  bcf_hdr_t *hdr = header_.p;
  int r;
  if (index == nullptr) {
    while ((r = bcf_read(file_.p, hdr, rec)) == 0) {
      if (!take_hts(rec)) return -3;
    }
  } else {
    while ((r = bcf_itr_next(file_.p, index->itr, rec)) >= 0) {
      if (hdr->keep_samples != nullptr && bcf_subset_format(hdr, rec) != 0) return -3;
      if (!take_hts(rec)) return -3;
    }
  }
  return r == -1 ? 0 : r;
}

bool Reader::columns_fit(const char *line, std::size_t n) const {
  // htslib's parser ends a field at a NUL byte as well as at a tab: a line
  // that holds one has other fields than its tabs say, and when samples are
  // skipped the parser then reads past its list of the samples to keep.
  if (std::memchr(line, '\0', n) != nullptr) return false;
  std::size_t fields = 1;
  for (std::size_t i = 0; i < n; ++i) fields += line[i] == '\t';
  const std::size_t want = info_.samples.size() + 9;
  return info_.samples.empty() || fields < 9 || fields == want;
}

int Reader::read_text(bcf1_t *rec, Index *index, ReadFailure *) {
  bcf_hdr_t *hdr = header_.p;
  TextView text(static_cast<int>(info_.samples.size()), file_column_);
  const std::unordered_set<std::string> *allowed = opt_.keep_all_filters ? nullptr : &allowed_;
  Line line;
  int r;
  while (true) {
    r = index == nullptr ? hts_getline(file_.p, 2 /* KS_SEP_LINE */, &line.s)
                         : tbx_itr_next(file_.p, index->tbx, index->itr, &line.s);
    if (r < 0) break;
    if (opt_.direct_text && text.parse(line.s.s, line.s.l, allowed)) {
      take(text);
      continue;
    }
    // A line with sample columns, but not one per sample, is malformed;
    // htslib's parser is not safe on such lines when it skips samples.
    if (!columns_fit(line.s.s, line.s.l)) return -3;
    if (vcf_parse(&line.s, hdr, rec) != 0 || !take_hts(rec)) return -3;
  }
  return r == -1 ? 0 : r;
}

// The position text of the last record read, for messages.
std::string where(const ReadResult &res) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "record %lld", static_cast<long long>(res.records + 1));
  return buf;
}

bool Reader::run(ReadFailure *failure, std::string *message) {
  const char *path = opt_.path.c_str();
  if (!open_file(path, &file_, &header_, &info_, failure, message)) return false;
  collect_header(header_.p, &info_);
  if (!choose_samples(failure, message)) return false;
  allowed_.insert(opt_.filters.begin(), opt_.filters.end());
  if (opt_.threads > 1 && info_.compression == "bgzf") {
    hts_set_threads(file_.p, opt_.threads);  // a failure only costs speed
  }
  bcf_hdr_t *hdr = header_.p;
  Record rec;
  if (rec.p == nullptr) return fail(failure, message, ReadFailure::kMemory, "");
  const bool bcf_file = info_.file_format == "BCF";
  Index index;
  if (!opt_.region.empty()) {
    if (info_.compression != "bgzf") {
      return fail(failure, message, ReadFailure::kIndex, "not bgzipped");
    }
    if (bcf_file) {
      index.idx = bcf_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL);
      if (index.idx == nullptr) return fail(failure, message, ReadFailure::kIndex, "no index");
      index.itr = bcf_itr_querys(index.idx, hdr, opt_.region.c_str());
    } else {
      index.tbx = tbx_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL);
      if (index.tbx == nullptr) return fail(failure, message, ReadFailure::kIndex, "no index");
      index.itr = tbx_itr_querys(index.tbx, opt_.region.c_str());
    }
    if (index.itr == nullptr) return fail(failure, message, ReadFailure::kRegion, opt_.region);
  }
  Index *it = opt_.region.empty() ? nullptr : &index;
  int r = bcf_file ? read_bcf(rec.p, it) : read_text(rec.p, it, failure);
  if (info_.compression != "none" && file_.p->fp.bgzf->errcode != 0) {
    return fail(failure, message, ReadFailure::kCorrupt,
                "cannot be decompressed at " + where(*res_) + ": the file is damaged or truncated");
  }
  if (r < 0) {
    return fail(failure, message, bcf_file ? ReadFailure::kCorrupt : ReadFailure::kRecord,
                (bcf_file ? "has a damaged record: " : "has a malformed record: ") + where(*res_));
  }
  if (!info_.eof_marker) {
    return fail(failure, message, ReadFailure::kCorrupt,
                "is truncated: the compressed file lacks its end-of-file block");
  }
  return true;
}

}  // namespace

void StringColumn::add(std::string_view s) {
  int i;
  if (last_ >= 0 && values[static_cast<std::size_t>(last_)] == s) {
    i = last_;
  } else if (s.size() == 1 && single_[static_cast<unsigned char>(s[0])] > 0) {
    i = single_[static_cast<unsigned char>(s[0])] - 1;
  } else {
    std::string key(s);
    auto it = lookup_.find(key);
    if (it != lookup_.end()) {
      i = it->second;
    } else {
      i = static_cast<int>(values.size());
      values.push_back(key);
      lookup_.emplace(std::move(key), i);
      if (s.size() == 1) single_[static_cast<unsigned char>(s[0])] = i + 1;
    }
  }
  last_ = i;
  index.push_back(i);
}

bool read_vcf_header(const char *path, HeaderInfo *info, ReadFailure *failure,
                     std::string *message) noexcept {
  try {
    QuietLog quiet;
    File file;
    Header header;
    if (!open_file(path, &file, &header, info, failure, message)) return false;
    collect_header(header.p, info);
    info->has_index = find_index(path, *info);
    *failure = ReadFailure::kNone;
    return true;
  } catch (...) {
    *info = HeaderInfo();
    *failure = ReadFailure::kMemory;
    return false;
  }
}

bool read_vcf(const ReadOptions &options, ReadResult *result,
              ReadFailure *failure, std::string *message) noexcept {
  bool ok = false;
  try {
    QuietLog quiet;
    Reader reader(options, result);
    ok = reader.run(failure, message);
  } catch (...) {
    ok = false;
    *failure = ReadFailure::kMemory;
  }
  if (!ok) {
    try {
      *result = ReadResult();
    } catch (...) {
    }
  } else {
    *failure = ReadFailure::kNone;
  }
  return ok;
}

}  // namespace io
}  // namespace tarvex
