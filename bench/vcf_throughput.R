# Throughput of export_N_n next to `bcftools query -f '[%AD\t]\n'` (Debian's
# bcftools) on the same generated VCF: 200,000 data lines, 8 samples,
# FORMAT GT:AD:DP, a few missing genotypes.  Reports MB/s (10^6 bytes of
# input per second, best of three runs each) and their ratio.
#
#   R_LIBS=.lib Rscript bench/vcf_throughput.R [lines] [samples]
suppressPackageStartupMessages(library(tarvex))
args <- commandArgs(trailingOnly = TRUE)
S <- if (length(args) >= 1) as.integer(args[1]) else 200000L
T <- if (length(args) >= 2) as.integer(args[2]) else 8L

dir <- tempfile("vcf-bench-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
vcf <- file.path(dir, "bench.vcf")

set.seed(1)
meta <- c("##fileformat=VCFv4.2",
          sprintf("##contig=<ID=chr%d,length=%d>", 1:22, 2e8L),
          '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
          '##FORMAT=<ID=AD,Number=R,Type=Integer,Description="Allelic depths">',
          '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="Depth">',
          paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO",
                  "FORMAT", sprintf("SAMPLE%d", seq_len(T))), collapse = "\t"))
ref <- matrix(rpois(S * T, 30), S, T)
alt <- matrix(rbinom(S * T, ref + 10, 0.3), S, T)
gt <- matrix(sample(c("0/0", "0/1", "1/1", "0|1"), S * T, TRUE), S, T)
cell <- matrix(sprintf("%s:%d,%d:%d", gt, ref, alt, ref + alt), S, T)
cell[sample.int(S * T, S %/% 50)] <- "./."
fixed <- sprintf("chr%d\t%d\t.\t%s\t%s\t%.1f\tPASS\tDP=%d;AF=%.3f;MQ=60",
                 (seq_len(S) - 1L) %/% (S %/% 22 + 1L) + 1L, seq_len(S) * 100L,
                 sample(c("A", "C", "G", "T"), S, TRUE), sample(c("A", "C", "G", "T"), S, TRUE),
                 runif(S, 20, 99), rowSums(ref + alt), runif(S))
body <- do.call(paste, c(list(fixed, "GT:AD:DP"), split(cell, col(cell)), sep = "\t"))
writeLines(c(meta, body), vcf)
mb <- file.size(vcf) / 1e6

best_of <- function(k, f) min(vapply(seq_len(k), function(i) system.time(f())[["elapsed"]], 0))
t_tarvex <- best_of(3, function() {
  capture.output(invisible(.C("export_N_n", vcf, file.path(dir, "N"), file.path(dir, "n"),
                              PACKAGE = "tarvex")))
})
bcftools <- Sys.which("bcftools")
t_bcf <- if (nzchar(bcftools)) best_of(3, function() {
  system2(bcftools, c("query", "-f", shQuote("[%AD\\t]\\n"), shQuote(vcf)),
          stdout = file.path(dir, "ad.txt"), stderr = FALSE)
}) else NA_real_

cat(sprintf("input: %d lines, %d samples, %.1f MB; %d lines kept\n", S, T, mb,
            length(readLines(file.path(dir, "N")))))
cat(sprintf("export_N_n:     %7.3f s  %7.1f MB/s\n", t_tarvex, mb / t_tarvex))
if (is.na(t_bcf)) {
  cat("bcftools query: not installed (apt-get install bcftools)\n")
} else {
  cat(sprintf("bcftools query: %7.3f s  %7.1f MB/s\n", t_bcf, mb / t_bcf))
  cat(sprintf("ratio (export_N_n / bcftools query throughput): %.2f\n", t_bcf / t_tarvex))
}
