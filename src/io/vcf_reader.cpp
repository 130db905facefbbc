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

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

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

void collect_header(const bcf_hdr_t *hdr, HeaderInfo *info) {
  const int T = bcf_hdr_nsamples(hdr);
  info->samples.assign(hdr->samples, hdr->samples + T);
  for (int i = 0; i < hdr->nhrec; ++i) {
    const bcf_hrec_t *h = hdr->hrec[i];
    if (h->type == BCF_HL_GEN && h->key != nullptr && h->value != nullptr &&
        std::strcmp(h->key, "normal_sample") == 0) {
      info->normal_sample = h->value;
    }
  }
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
      std::int8_t v = reinterpret_cast<const std::int8_t *>(base)[k];
      if (v == bcf_int8_vector_end) return Value::kEnd;
      if (v == bcf_int8_missing) return Value::kMissing;
      *out = v;
      break;
    }
    case BCF_BT_INT16: {
      std::int16_t v;
      std::memcpy(&v, base + 2 * static_cast<std::size_t>(k), 2);
      if (v == bcf_int16_vector_end) return Value::kEnd;
      if (v == bcf_int16_missing) return Value::kMissing;
      *out = v;
      break;
    }
    case BCF_BT_INT32: {
      std::int32_t v;
      std::memcpy(&v, base + 4 * static_cast<std::size_t>(k), 4);
      if (v == bcf_int32_vector_end) return Value::kEnd;
      if (v == bcf_int32_missing) return Value::kMissing;
      *out = v;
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

bool is_placeholder(const char *a) {
  return std::strcmp(a, "<*>") == 0 || std::strcmp(a, "<NON_REF>") == 0;
}

bool plain_bases(const char *s, std::size_t *len) {
  std::size_t n = 0;
  for (; s[n] != '\0'; ++n) {
    switch (s[n]) {
      case 'A': case 'C': case 'G': case 'T': case 'N':
      case 'a': case 'c': case 'g': case 't': case 'n':
        break;
      default:
        return false;
    }
  }
  *len = n;
  return n > 0;
}

int variant_type(const char *ref, const char *alt) {
  std::size_t nr = 0;
  std::size_t na = 0;
  if (!plain_bases(ref, &nr) || !plain_bases(alt, &na)) return kOther;
  if (nr == 1 && na == 1) return kSnv;
  return nr != na ? kIndel : kOther;
}

// The FORMAT field of key on this record, or null.
const bcf_fmt_t *field(const bcf_hdr_t *hdr, bcf1_t *rec, const char *key) {
  int id = bcf_hdr_id2int(hdr, BCF_DT_ID, key);
  if (id < 0) return nullptr;
  return bcf_get_fmt_id(rec, id);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The two FORMAT fields and value positions that hold the ref and alt
// depths of allele a of the record.
struct DepthSource {
  const bcf_fmt_t *ref = nullptr;
  const bcf_fmt_t *alt = nullptr;
  int ref_k = 0;
  int alt_k = 0;
};

bool depth_source(const bcf_hdr_t *hdr, bcf1_t *rec, CountForm form, int a,
                  int type, DepthSource *src) {
  switch (form) {
    case CountForm::kAD:
      src->ref = src->alt = field(hdr, rec, "AD");
      src->ref_k = 0;
      src->alt_k = a;
      break;
    case CountForm::kRDAD:
      src->ref = field(hdr, rec, "RD");
      src->alt = field(hdr, rec, "AD");
      src->ref_k = 0;
      src->alt_k = a - 1;
      break;
    case CountForm::kTier1:
      src->ref_k = src->alt_k = 0;
      if (type == kIndel) {
        src->ref = field(hdr, rec, "TAR");
        src->alt = field(hdr, rec, "TIR");
      } else if (type == kSnv) {
        char key[3] = {upper(rec->d.allele[0][0]), 'U', '\0'};
        src->ref = field(hdr, rec, key);
        key[0] = upper(rec->d.allele[a][0]);
        src->alt = field(hdr, rec, key);
      } else {
        return false;
      }
      break;
  }
  return src->ref != nullptr && src->alt != nullptr;
}

// ---- the reading ----

class Reader {
 public:
  Reader(const ReadOptions &o, ReadResult *r) : opt_(o), res_(r) {}
  bool run(ReadFailure *failure, std::string *message);

 private:
  bool choose_samples(ReadFailure *failure, std::string *message);
  void take(bcf1_t *rec);
  bool filter_passes(bcf1_t *rec) const;
  void keep_locus(bcf1_t *rec, int a, int type);

  const ReadOptions &opt_;
  ReadResult *res_;
  File file_;
  Header header_;
  HeaderInfo info_;
  std::vector<int> column_;  // header sample index of each result column
  std::unordered_set<std::string> allowed_;
  std::vector<int> N_row_, n_row_;
  std::vector<int> alleles_;  // scratch: the loci of one record
};

bool Reader::choose_samples(ReadFailure *failure, std::string *message) {
  const std::vector<std::string> &all = info_.samples;
  std::vector<std::string> want = opt_.samples.empty() ? all : opt_.samples;
  if (want.empty()) {
    return fail(failure, message, ReadFailure::kSample, "has no sample column");
  }
  std::unordered_set<std::string> names(all.begin(), all.end());
  bool comma = false;
  for (const std::string &s : want) {
    if (names.count(s) == 0) {
      return fail(failure, message, ReadFailure::kSample, s);
    }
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

bool Reader::filter_passes(bcf1_t *rec) const {
  if (opt_.keep_all_filters) return true;
  for (int i = 0; i < rec->d.n_flt; ++i) {
    const char *name = bcf_hdr_int2id(header_.p, BCF_DT_ID, rec->d.flt[i]);
    if (allowed_.count(name) == 0) return false;
  }
  return true;
}

void Reader::take(bcf1_t *rec) {
  ++res_->records;
  bcf_unpack(rec, BCF_UN_STR | BCF_UN_FLT | BCF_UN_FMT);
  if (!filter_passes(rec)) {
    ++res_->dropped[kDropFilter];
    return;
  }
  alleles_.clear();
  if (opt_.multiallelic == Multiallelic::kFirst || rec->n_allele < 2) {
    alleles_.push_back(1);
  } else {
    for (int a = 1; a < rec->n_allele; ++a) {
      if (!is_placeholder(rec->d.allele[a])) alleles_.push_back(a);
    }
    if (alleles_.empty()) alleles_.push_back(1);  // a reference-only site
    if (alleles_.size() > 1 && opt_.multiallelic == Multiallelic::kDrop) {
      ++res_->dropped[kDropMultiallelic];
      return;
    }
  }
  const bcf_fmt_t *gt = field(header_.p, rec, "GT");
  bool gt_missing = false;
  if (gt != nullptr) {
    for (int j : column_) {
      if (genotype_missing(gt, j)) {
        gt_missing = true;
        break;
      }
    }
  }
  for (int a : alleles_) {
    const char *alt = a < rec->n_allele ? rec->d.allele[a] : ".";
    int type = variant_type(rec->d.allele[0], alt);
    if ((opt_.types & (1 << type)) == 0) {
      ++res_->dropped[kDropType];
      continue;
    }
    if (gt_missing) {
      ++res_->dropped[kDropMissingGenotype];
      continue;
    }
    keep_locus(rec, a, type);
  }
}

void Reader::keep_locus(bcf1_t *rec, int a, int type) {
  DepthSource src;
  if (!depth_source(header_.p, rec, opt_.counts, a, type, &src)) {
    ++res_->dropped[kDropNoDepths];
    return;
  }
  int worst = -1;  // the first reason in test order over all samples
  for (std::size_t c = 0; c < column_.size(); ++c) {
    const int j = column_[c];
    long long r = 0;
    long long v = 0;
    Value vr = format_value(src.ref, j, src.ref_k, &r);
    Value va = format_value(src.alt, j, src.alt_k, &v);
    int reason = -1;
    if (vr == Value::kMissing && (src.ref != src.alt || va != Value::kGot)) {
      reason = kDropNoDepths;
    } else if (vr == Value::kEnd && src.ref_k == 0) {
      reason = kDropNoDepths;
    } else if (vr != Value::kGot || va != Value::kGot || r + v > INT_MAX) {
      reason = kDropMalformed;
    } else if (r + v < opt_.min_depth) {
      reason = kDropLowDepth;
    } else {
      N_row_[c] = static_cast<int>(r + v);
      n_row_[c] = static_cast<int>(v);
    }
    if (reason >= 0 && (worst < 0 || reason < worst)) worst = reason;
  }
  if (worst >= 0) {
    ++res_->dropped[worst];
    return;
  }
  const bcf_hdr_t *hdr = header_.p;
  const char *alt = a < rec->n_allele ? rec->d.allele[a] : ".";
  res_->chrom.emplace_back(bcf_seqname_safe(hdr, rec));
  res_->pos.push_back(static_cast<int>(rec->pos + 1));
  res_->id.emplace_back(rec->d.id != nullptr ? rec->d.id : ".");
  res_->ref.emplace_back(rec->d.allele[0]);
  res_->alt.emplace_back(alt);
  std::string flt;
  for (int i = 0; i < rec->d.n_flt; ++i) {
    if (i > 0) flt += ';';
    flt += bcf_hdr_int2id(hdr, BCF_DT_ID, rec->d.flt[i]);
  }
  res_->filter.push_back(flt.empty() ? std::string(".") : flt);
  res_->type.push_back(type);
  res_->N.insert(res_->N.end(), N_row_.begin(), N_row_.end());
  res_->n.insert(res_->n.end(), n_row_.begin(), n_row_.end());
}

// The position text of the last record read, for messages.
std::string where(const bcf_hdr_t *hdr, const ReadResult &res, bcf1_t *rec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "record %lld", static_cast<long long>(res.records + 1));
  std::string s = buf;
  if (res.records > 0 && rec->rid >= 0 && rec->rid < hdr->n[BCF_DT_CTG]) {
    std::snprintf(buf, sizeof buf, ":%lld", static_cast<long long>(rec->pos + 1));
    s += std::string(" (after ") + bcf_seqname_safe(hdr, rec) + buf + ")";
  }
  return s;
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
  int r = 0;
  if (opt_.region.empty()) {
    while ((r = bcf_read(file_.p, hdr, rec.p)) == 0) {
      if (rec.p->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF)) break;
      take(rec.p);
    }
  } else {
    Index index;
    if (info_.compression != "bgzf") {
      return fail(failure, message, ReadFailure::kIndex, "not bgzipped");
    }
    if (info_.file_format == "BCF") {
      index.idx = bcf_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL);
      if (index.idx == nullptr) return fail(failure, message, ReadFailure::kIndex, "no index");
      index.itr = bcf_itr_querys(index.idx, hdr, opt_.region.c_str());
      if (index.itr == nullptr) return fail(failure, message, ReadFailure::kRegion, opt_.region);
      while ((r = bcf_itr_next(file_.p, index.itr, rec.p)) >= 0) {
        if (hdr->keep_samples != nullptr && bcf_subset_format(hdr, rec.p) != 0) {
          r = -2;
          break;
        }
        take(rec.p);
      }
    } else {
      index.tbx = tbx_index_load3(path, nullptr, HTS_IDX_SILENT_FAIL);
      if (index.tbx == nullptr) return fail(failure, message, ReadFailure::kIndex, "no index");
      index.itr = tbx_itr_querys(index.tbx, opt_.region.c_str());
      if (index.itr == nullptr) return fail(failure, message, ReadFailure::kRegion, opt_.region);
      Line line;
      while ((r = tbx_itr_next(file_.p, index.tbx, index.itr, &line.s)) >= 0) {
        if (vcf_parse(&line.s, hdr, rec.p) != 0) {
          r = -3;
          break;
        }
        if (rec.p->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF)) break;
        take(rec.p);
      }
    }
    if (r == -1) r = 0;  // the end of the region
  }
  bool decompression = info_.compression != "none" && file_.p->fp.bgzf->errcode != 0;
  if (decompression) {
    return fail(failure, message, ReadFailure::kCorrupt,
                "cannot be decompressed at " + where(hdr, *res_, rec.p) +
                    ": the file is damaged or truncated");
  }
  if (r == 0 && (rec.p->errcode & ~(BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF))) {
    r = -3;
  }
  if (r < -1) {
    bool bcf_file = info_.file_format == "BCF";
    return fail(failure, message, bcf_file ? ReadFailure::kCorrupt : ReadFailure::kRecord,
                (bcf_file ? "has a damaged record: " : "has a malformed record: ") +
                    where(hdr, *res_, rec.p));
  }
  if (!info_.eof_marker) {
    return fail(failure, message, ReadFailure::kCorrupt,
                "is truncated: the compressed file lacks its end-of-file block");
  }
  return true;
}

}  // namespace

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
