// vcf_reader.h: the reader of VCF, bgzipped or gzipped VCF and BCF files on
// htslib, behind read_vcf_counts().
//
// The reader picks the chosen samples before any record is parsed, keeps
// the records that pass the filter, type and allele rules and whose counts
// are complete, and returns for every kept locus its description and the
// total (ref + alt) and variant (alt) depth of every chosen sample.  It
// reports failure instead of stopping the call: it never touches R, never
// prints, and when it returns every file, index and buffer of htslib is
// released.  Nothing is returned from a file that fails part way.
#ifndef TARVEX_IO_VCF_READER_H
#define TARVEX_IO_VCF_READER_H

#include "model/fp_setup.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvex {
namespace io {

// What a failure was about; the R layer words its message from it.
enum class ReadFailure {
  kNone = 0,
  kOpen,        // the file cannot be opened
  kNotVariant,  // not a VCF or BCF file (or no header)
  kHeader,      // a damaged header
  kSample,      // a chosen sample is not in the file
  kIndex,       // region asked for and no index found
  kRegion,      // region not understood by the index
  kCorrupt,     // a read or decompression error: damaged or truncated
  kRecord,      // a malformed record
  kMemory       // scratch memory could not be allocated
};

// The forms of the allele depths.
enum class CountForm {
  kAD = 0,    // FORMAT AD, one depth per allele, REF first
  kRDAD = 1,  // FORMAT RD (reference depth) and AD (variant depths only)
  kTier1 = 2  // tier 1 of {REF}U/{ALT}U for SNVs, of TAR/TIR for indels
};

enum class Multiallelic { kDrop = 0, kSplit = 1, kFirst = 2 };

// Record types; the mask bits of ReadOptions::types.
enum VariantType : int { kSnv = 0, kIndel = 1, kOther = 2 };

// Reasons a record (or, for split sites, a locus) is dropped, in the order
// in which they are tested.
enum DropReason : int {
  kDropFilter = 0,
  kDropType,
  kDropMultiallelic,
  kDropMissingGenotype,
  kDropNoDepths,
  kDropMalformed,
  kDropLowDepth,
  kDropReasons
};

struct FormatKey {
  std::string id;
  std::string number;  // "1", "R", "A", "G", "." or a count
  std::string type;    // "Integer", "Float", "String", "Character", "Flag"
};

struct HeaderInfo {
  std::string file_format;  // "VCF", "BCF"
  std::string compression;  // "none", "bgzf", "gzip"
  bool eof_marker = true;   // a BGZF file ends with its empty block
  std::vector<std::string> samples;
  std::string normal_sample;  // ##normal_sample= (else the one sample a ##SAMPLE line
                              // describes as normal), empty when none
  std::vector<std::string> rna_samples;  // samples a ##SAMPLE line describes as RNA
  std::vector<FormatKey> formats;
  bool has_index = false;
};

struct ReadOptions {
  std::string path;
  // Samples to keep, by name, in the order of the result's columns; empty
  // keeps every sample in file order.
  std::vector<std::string> samples;
  bool keep_all_filters = false;
  std::vector<std::string> filters;  // allowed FILTER values ("." always passes)
  int types = 7;                      // bit (1 << VariantType) set: kept
  int min_depth = 1;
  std::string region;  // empty: the whole file
  Multiallelic multiallelic = Multiallelic::kDrop;
  CountForm counts = CountForm::kAD;
  int threads = 1;
  // Read the common VCF lines directly (false: every line through htslib's
  // parser, which gives the same result, more slowly; for checking).
  bool direct_text = true;
};

// A column of strings stored as its distinct values and one index per row:
// the chromosomes, filters and most alleles of a file repeat, so the R
// side makes one string per distinct value.
struct StringColumn {
  std::vector<std::string> values;
  std::vector<int> index;
  void add(std::string_view s);
  std::string_view at(std::size_t row) const { return values[static_cast<std::size_t>(index[row])]; }

 private:
  std::unordered_map<std::string, int> lookup_;
  int single_[256] = {};  // 1 + index of each one-character value, 0: none
  int last_ = -1;
};

struct ReadResult {
  std::vector<std::string> samples;  // the columns, in order
  StringColumn chrom, id, ref, alt, filter;
  // The keys CHROM:POS:REF:ALT, one after the other; key i ends at key_end[i].
  std::vector<char> key_text;
  std::vector<std::size_t> key_end;
  std::vector<int> pos;
  std::vector<int> type;  // VariantType
  // Depths of kept locus i and column j at i * samples.size() + j.
  std::vector<int> N, n;
  std::int64_t dropped[kDropReasons] = {0, 0, 0, 0, 0, 0, 0};
  std::int64_t records = 0;  // records read (after the region)
};

// The header of the file at path.  False on failure, with the reason.
bool read_vcf_header(const char *path, HeaderInfo *info, ReadFailure *failure,
                     std::string *message) noexcept;

// Reads the file as options say.  False on failure, with the reason and a
// message; result is then cleared.
bool read_vcf(const ReadOptions &options, ReadResult *result,
              ReadFailure *failure, std::string *message) noexcept;

}  // namespace io
}  // namespace tarvex

#endif
