# Fixtures of the VCF/BCF reader: a small tumour-normal VCF whose every
# record exercises one reading rule, with its known reading, and the
# compressed and binary copies of a file made with Debian's htslib tools.

reader_meta <- c(
  "##fileformat=VCFv4.2",
  "##normal_sample=NORMAL",
  "##contig=<ID=chr1,length=100000>",
  "##contig=<ID=chr2,length=100000>",
  '##FILTER=<ID=PASS,Description="All filters passed">',
  '##FILTER=<ID=LowQual,Description="Low quality">',
  '##ALT=<ID=DEL,Description="Deletion">',
  '##ALT=<ID=*,Description="Unobserved allele">',
  '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
  '##FORMAT=<ID=AD,Number=R,Type=Integer,Description="Allelic depths">',
  '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="Depth">'
)

# CHROM, POS, REF, ALT, FILTER, then the TUMOR1, TUMOR2, NORMAL fields
# (GT:AD), and what the default reading (the normal left out) does.
reader_records <- data.frame(
  chrom = c(rep("chr1", 11), "chr2"),
  pos = c(100L, 200L, 300L, 400L, 500L, 600L, 700L, 800L, 900L, 1000L, 1100L, 50L),
  ref = c("A", "G", "A", "C", "T", "G", "A", "C", "G", "A", "T", "AC"),
  alt = c("C", "T", "AT", "G,T", "<DEL>", "A", "G", "T", "C", "C,<*>", "C", "GT"),
  filter = c("PASS", "LowQual", "PASS", "PASS", "PASS", ".", "PASS", "PASS", "PASS", "PASS",
             "PASS", "PASS"),
  t1 = c("0/1:10,5", "0/1:3,3", "0/1:8,2", "0/1:5,3,2", "0/1:4,4", "0/1:6,6", "0/1:12,4",
         "0/1:5", "0/1:7,7", "0/1:6,4,0", "0/1:9,9", "0/1:5,5"),
  t2 = c("0/1:7,3", "0/1:4,4", "0/1:6,6", "0/1:4,4,1", "0/1:4,4", "./.:6,6", "0/1:11,2",
         "0/1:5,5", "0/1:0,0", "0/1:3,3,0", "0/1:2,8", "0/1:5,5"),
  normal = c("0/0:20,0", "0/0:5,0", "0/0:9,1", "0/0:9,0,0", "0/0:9,0", "0/0:9,0", "0/0:.",
             "0/0:9,0", "0/0:9,0", "0/0:10,0,0", "0/0:0,0", "0/0:9,0"),
  default = c("kept", "filter", "kept", "multi-allelic", "not a kept type", "missing genotype",
              "kept", "malformed depths", "no depth in some sample", "kept", "kept",
              "not a kept type"),
  stringsAsFactors = FALSE
)

reader_vcf_lines <- function(records = reader_records, meta = reader_meta,
                             samples = c("TUMOR1", "TUMOR2", "NORMAL"), format = "GT:AD") {
  cells <- records[, c("t1", "t2", "normal")[seq_along(samples)], drop = FALSE]
  body <- paste(records$chrom, records$pos, ".", records$ref, records$alt, "50", records$filter,
                ".", format, do.call(paste, c(unname(as.list(cells)), sep = "\t")), sep = "\t")
  c(meta, paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT",
                  samples), collapse = "\t"), if (nrow(records)) body)
}

write_reader_vcf <- function(path, ...) {
  writeLines(reader_vcf_lines(...), path)
  path
}

have_tool <- function(tool) nzchar(Sys.which(tool))

# The file at vcf (plain text) as form "vcf", "crlf" (lines ending in
# carriage return and newline), "bgzf" (bgzip), "gzip" (R's gzfile, not
# block-compressed) or "bcf", in dir; with index = TRUE also its index.
# Skips the test when the tool needed is missing.
reader_copy <- function(vcf, form, dir, index = FALSE) {
  out <- file.path(dir, paste0("copy-", form, c(vcf = ".vcf", crlf = ".vcf", bgzf = ".vcf.gz",
                                                 gzip = ".vcf.gz", bcf = ".bcf")[[form]]))
  if (form == "vcf") {
    file.copy(vcf, out, overwrite = TRUE)
  } else if (form == "crlf") {
    writeBin(charToRaw(paste0(paste(readLines(vcf), collapse = "\r\n"), "\r\n")), out)
  } else if (form == "gzip") {
    con <- gzfile(out, "w")
    writeLines(readLines(vcf), con)
    close(con)
  } else if (form == "bgzf") {
    skip_if_not(have_tool("bgzip"), "bgzip (Debian package tabix) not installed")
    system2("bgzip", c("-c", shQuote(vcf)), stdout = out)
    if (index) system2("tabix", c("-f", "-p", "vcf", shQuote(out)))
  } else {
    skip_if_not(have_tool("bcftools"), "bcftools not installed")
    system2("bcftools", c("view", "-Ob", "-o", shQuote(out), shQuote(vcf)), stderr = FALSE)
    if (index) system2("bcftools", c("index", "-f", shQuote(out)))
  }
  out
}

# read_vcf_counts() without its message.
read_quiet <- function(path, ...) read_vcf_counts(path, ..., quiet = TRUE)
