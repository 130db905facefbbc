// reader_fuzz_target.cpp: libFuzzer target for the VCF/BCF reader
// (src/io/vcf_reader.cpp), linked with htslib.
//
// The first byte of an input chooses how the rest reaches the reader:
//   0: as the file itself (text, gzip, BGZF or BCF bytes alike);
//   1: BGZF-compressed by htslib, so that the text inside is what mutates;
//   2: converted by htslib to BCF, when htslib can parse it as VCF text.
// The run fails (abort) when:
//   - a result breaks the reader's promises: matrices of one row per key,
//     n <= N, every N at least min_depth, every column a chosen sample, or
//     anything left in a result after a failure;
//   - the direct reading of VCF lines and htslib's parser of every line
//     both succeed and disagree;
//   - a BGZF copy of a text input reads differently from the text;
// and the sanitizers catch any invalid access, leak or undefined behaviour.
#include "model/fp_setup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "fuzz_files.h"
#include "io/vcf_reader.h"

namespace {

using fuzzfiles::write_file;

using tarvex::io::CountForm;
using tarvex::io::Multiallelic;
using tarvex::io::ReadFailure;
using tarvex::io::ReadOptions;
using tarvex::io::ReadResult;

struct Paths {
  std::string dir, text, packed;
};

const Paths &paths() {
  static const Paths p = [] {
    std::string dir = fuzzfiles::make_dir("tarvex-reader-fuzz");
    return Paths{dir, dir + "/in.vcf", dir + "/in.packed"};
  }();
  return p;
}

[[noreturn]] void fail(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "READER CHECK FAILED: %s %s\n", what, detail.c_str());
  std::abort();
}

bool bgzip(const std::string &from, const std::string &to, const std::uint8_t *data, std::size_t size) {
  (void)from;
  BGZF *out = bgzf_open(to.c_str(), "w");
  if (out == nullptr) return false;
  bool ok = size == 0 || bgzf_write(out, data, size) == static_cast<ssize_t>(size);
  return bgzf_close(out) == 0 && ok;
}

// The text at from as BCF at to; false when htslib cannot parse it.
bool to_bcf(const std::string &from, const std::string &to) {
  htsFile *in = hts_open(from.c_str(), "r");
  if (in == nullptr) return false;
  bool ok = false;
  bcf_hdr_t *hdr = bcf_hdr_read(in);
  if (hdr != nullptr) {
    htsFile *out = hts_open(to.c_str(), "wb");
    if (out != nullptr) {
      ok = bcf_hdr_write(out, hdr) == 0;
      bcf1_t *rec = bcf_init();
      int r;
      while (ok && (r = bcf_read(in, hdr, rec)) == 0) {
        if (rec->errcode != 0 || bcf_write(out, hdr, rec) != 0) ok = false;
      }
      if (ok && r < -1) ok = false;
      bcf_destroy(rec);
      if (hts_close(out) != 0) ok = false;
    }
    bcf_hdr_destroy(hdr);
  }
  hts_close(in);
  return ok;
}

void check_result(bool ok, const ReadOptions &o, const ReadResult &r) {
  if (!ok) {
    if (!r.pos.empty() || !r.N.empty() || !r.key_end.empty() || r.records != 0) fail("half-read result");
    return;
  }
  const std::size_t S = r.pos.size();
  const std::size_t T = r.samples.size();
  if (T == 0) fail("no column");
  if (!o.samples.empty() && r.samples != o.samples) fail("columns differ from the chosen samples");
  if (r.N.size() != S * T || r.n.size() != S * T || r.key_end.size() != S || r.type.size() != S ||
      r.chrom.index.size() != S || r.id.index.size() != S || r.ref.index.size() != S ||
      r.alt.index.size() != S || r.filter.index.size() != S) {
    fail("shapes");
  }
  for (std::size_t i = 0; i < S * T; ++i) {
    if (r.n[i] < 0 || r.n[i] > r.N[i] || r.N[i] < o.min_depth) fail("depths");
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < S; ++i) {
    std::string key(r.key_text.data() + from, r.key_text.data() + r.key_end[i]);
    std::string want = std::string(r.chrom.at(i)) + ":" + std::to_string(r.pos[i]) + ":" +
                       std::string(r.ref.at(i)) + ":" + std::string(r.alt.at(i));
    if (key != want) fail("key", key + " vs " + want);
    from = r.key_end[i];
  }
}

std::string summary(const ReadResult &r) {
  std::string s = "records " + std::to_string(r.records) + ", loci " + std::to_string(r.pos.size()) +
                  ", dropped";
  for (int i = 0; i < tarvex::io::kDropReasons; ++i) s += " " + std::to_string(r.dropped[i]);
  std::size_t from = 0;
  for (std::size_t i = 0; i < r.key_end.size() && i < 20; ++i) {
    s += "\n  " + std::string(r.key_text.data() + from, r.key_text.data() + r.key_end[i]);
    for (std::size_t j = 0; j < r.samples.size(); ++j) {
      s += " " + std::to_string(r.n[i * r.samples.size() + j]) + "/" +
           std::to_string(r.N[i * r.samples.size() + j]);
    }
    from = r.key_end[i];
  }
  return s;
}

bool same(const ReadResult &a, const ReadResult &b) {
  auto col = [](const tarvex::io::StringColumn &x, const tarvex::io::StringColumn &y) {
    if (x.index.size() != y.index.size()) return false;
    for (std::size_t i = 0; i < x.index.size(); ++i) {
      if (x.at(i) != y.at(i)) return false;
    }
    return true;
  };
  for (int i = 0; i < tarvex::io::kDropReasons; ++i) {
    if (a.dropped[i] != b.dropped[i]) return false;
  }
  return a.samples == b.samples && a.pos == b.pos && a.type == b.type && a.N == b.N && a.n == b.n &&
         a.key_text == b.key_text && a.records == b.records && col(a.chrom, b.chrom) &&
         col(a.id, b.id) && col(a.ref, b.ref) && col(a.alt, b.alt) && col(a.filter, b.filter);
}

struct Outcome {
  bool ok = false;
  ReadResult result;
};

Outcome run(const ReadOptions &o) {
  Outcome out;
  ReadFailure failure = ReadFailure::kNone;
  std::string message;
  out.ok = tarvex::io::read_vcf(o, &out.result, &failure, &message);
  check_result(out.ok, o, out.result);
  if (out.ok != (failure == ReadFailure::kNone)) fail("failure code");
  return out;
}

// The option sets every input is read with.
std::vector<ReadOptions> option_sets(const std::string &path, const tarvex::io::HeaderInfo &h,
                                     unsigned pick) {
  std::vector<ReadOptions> sets(3);
  for (ReadOptions &o : sets) o.path = path;
  sets[0].filters = {"PASS"};
  sets[0].types = 3;
  sets[1].keep_all_filters = true;
  sets[1].multiallelic = Multiallelic::kSplit;
  sets[1].counts = static_cast<CountForm>(pick % 3);
  sets[1].min_depth = 1 + static_cast<int>(pick % 7);
  sets[2].keep_all_filters = true;
  sets[2].multiallelic = Multiallelic::kFirst;
  sets[2].counts = static_cast<CountForm>((pick / 3) % 3);
  if (!h.samples.empty()) {
    // the last sample, then the first: a subset in an order of its own
    sets[2].samples.push_back(h.samples.back());
    if (h.samples.size() > 1) sets[2].samples.push_back(h.samples.front());
  }
  return sets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const Paths &p = paths();
  const unsigned mode = data[0] % 3;
  const unsigned pick = data[0] / 3;
  ++data;
  --size;
  write_file(p.text, data, size);
  std::string path = p.text;
  // Compressed or binary bytes inside a BGZF copy are not text to compare.
  bool packed_input = size >= 3 && ((data[0] == 0x1f && data[1] == 0x8b) ||
                                    std::memcmp(data, "BCF", 3) == 0);
  if (mode == 1 && packed_input) return 0;
  if (mode == 1) {
    if (!bgzip(p.text, p.packed, data, size)) return 0;
    path = p.packed;
  } else if (mode == 2) {
    if (!to_bcf(p.text, p.packed)) return 0;
    path = p.packed;
  }

  tarvex::io::HeaderInfo header;
  ReadFailure failure = ReadFailure::kNone;
  std::string message;
  bool have_header = tarvex::io::read_vcf_header(path.c_str(), &header, &failure, &message);
  if (have_header && failure != ReadFailure::kNone) fail("header failure code");

  for (ReadOptions o : option_sets(path, header, pick)) {
    Outcome got = run(o);
    if (mode == 0 || mode == 1) {
      // every line through htslib's parser
      ReadOptions slow = o;
      slow.direct_text = false;
      Outcome ref = run(slow);
      if (got.ok && ref.ok && !same(got.result, ref.result)) {
        fail("direct reading vs htslib's parser",
             "\ndirect: " + summary(got.result) + "\nhtslib: " + summary(ref.result));
      }
    }
    if (mode == 1) {
      // the BGZF copy against the text it holds
      ReadOptions plain = o;
      plain.path = p.text;
      Outcome text = run(plain);
      if (got.ok != text.ok || (got.ok && !same(got.result, text.result))) fail("BGZF copy vs text", "\nbgzf: " + summary(got.result) + "\ntext: " + summary(text.result));
    }
  }
  return 0;
}
