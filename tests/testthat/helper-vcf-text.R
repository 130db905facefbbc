# VCF texts and a small VCF file: for the tests, for the seed corpus of the
# conversion's fuzz target (fuzz/make_corpus.R) and for the representative
# run of tools/valgrind.sh, which source this file alone (it builds nothing).

# A VCF of two samples A and B: a line kept, a line without a genotype in
# A (left out), and a line with its FORMAT keys in another order; the
# converter's N is "15\t9", "6\t4".
write_small_vcf <- function(path) {
  writeLines(c("##fileformat=VCFv4.2",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB",
               "1\t10\t.\tA\tC\t50\tPASS\t.\tGT:AD\t0/1:10,5\t0/1:7,2",
               "1\t20\t.\tG\tT\t50\tPASS\t.\tGT:AD\t./.:0,0\t0/1:7,2",
               "1\t30\t.\tG\tT\t50\tPASS\t.\tAD:GT\t3,3:0/1\t4,0:0/0"), path)
}

vcf_columns <- c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER",
                 "INFO", "FORMAT")

# A VCF text: one meta line, the column header for the named samples, and
# one data line per element of `rows`, each "FORMAT\tsample\tsample...".
vcf_text <- function(samples, rows = character(), eol = "\n") {
  header <- paste(c(vcf_columns, samples), collapse = "\t")
  data <- if (length(rows)) paste0("chr1\t", seq_along(rows), "\t.\tA\tC\t.\tPASS\t.\t", rows)
  paste0(paste(c("##fileformat=VCFv4.2", header, data), collapse = eol), eol)
}

# A data line of exactly `chars` characters (terminator excluded) whose one
# sample has AD 10,5.
line_of_length <- function(chars) {
  head <- "chr1\t1\t.\tA\tC\t.\tPASS\t"
  tail <- "\tGT:AD\t0/1:10,5"
  paste0(head, strrep("x", chars - nchar(head) - nchar(tail)), tail)
}
one_sample_header <- paste0("##x\n", paste(c(vcf_columns, "S1"), collapse = "\t"), "\n")
