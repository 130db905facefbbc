# Throughput of the VCF readers next to `bcftools query -f '[%AD\t]\n'`
# (Debian's bcftools) on one generated file: 200,000 data lines, 8 samples,
# FORMAT GT:AD:DP, a few missing genotypes, written as plain VCF, as
# bgzipped VCF (bgzip) and as BCF (bcftools view -Ob).  Each form is read by
# read_vcf_counts() (the whole call: matrices, keys and variants table) with
# 1 and 4 threads, and by bcftools query; the plain file also by export_N_n.
# Reports seconds (best of three runs each), MB/s of the uncompressed text
# (10^6 bytes per second) and the ratio of bcftools' time to the reader's
# (above 1: the reader is faster).  bcftools query has no thread option in
# the versions that lack --threads; then it runs on one thread.  Memory:
# the peak of malloc'd bytes of a child R that reads the file once keeping
# every locus and once keeping about 1 in 100 (by FILTER), from
# bench/heap_counter.c, when a C compiler is there.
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
          '##FILTER=<ID=PASS,Description="All filters passed">',
          '##FILTER=<ID=LowQual,Description="Low quality">',
          '##INFO=<ID=DP,Number=1,Type=Integer,Description="Depth">',
          '##INFO=<ID=AF,Number=A,Type=Float,Description="Allele frequency">',
          '##INFO=<ID=MQ,Number=1,Type=Integer,Description="Mapping quality">',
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
bases <- c("A", "C", "G", "T")
r_base <- sample(bases, S, TRUE)
a_base <- bases[(match(r_base, bases) + sample.int(3, S, TRUE) - 1L) %% 4L + 1L]
filter <- ifelse(runif(S) < 0.01, "PASS", "LowQual")
write_bench <- function(path, flt) {
  fixed <- sprintf("chr%d\t%d\t.\t%s\t%s\t%.1f\t%s\tDP=%d;AF=%.3f;MQ=60",
                   (seq_len(S) - 1L) %/% (S %/% 22 + 1L) + 1L, seq_len(S) * 100L,
                   r_base, a_base, runif(S, 20, 99), flt, rowSums(ref + alt), runif(S))
  body <- do.call(paste, c(list(fixed, "GT:AD:DP"), split(cell, col(cell)), sep = "\t"))
  writeLines(c(meta, body), path)
}
write_bench(vcf, "PASS")
few <- file.path(dir, "few.vcf")
write_bench(few, filter)
# The generation's millions of strings would make every garbage collection
# of the timed calls slow; they go before the timing.
rm(ref, alt, gt, cell, r_base, a_base, filter)
invisible(gc())
mb <- file.size(vcf) / 1e6
have <- function(tool) nzchar(Sys.which(tool))
forms <- c(vcf = vcf)
if (have("bgzip")) {
  system2("bgzip", c("-c", "-@4", shQuote(vcf)), stdout = file.path(dir, "bench.vcf.gz"))
  forms["vcf.gz"] <- file.path(dir, "bench.vcf.gz")
}
if (have("bcftools")) {
  system2("bcftools", c("view", "-Ob", "-o", shQuote(file.path(dir, "bench.bcf")), shQuote(vcf)))
  forms["bcf"] <- file.path(dir, "bench.bcf")
}

best_of <- function(k, f) min(vapply(seq_len(k), function(i) system.time(f())[["elapsed"]], 0))
bcf_threads <- have("bcftools") &&
  any(grepl("--threads", suppressWarnings(system2("bcftools", c("query", "-h"), stdout = TRUE, stderr = TRUE))))
time_bcftools <- function(path, threads) {
  if (!have("bcftools")) return(NA_real_)
  extra <- if (bcf_threads && threads > 1) c("--threads", threads) else character()
  best_of(3, function() {
    system2("bcftools", c("query", extra, "-f", shQuote("[%AD\\t]\\n"), shQuote(path)),
            stdout = file.path(dir, "ad.txt"), stderr = FALSE)
  })
}

cat(sprintf("input: %d lines, %d samples, %.1f MB of VCF text", S, T, mb))
for (f in names(forms)[-1]) cat(sprintf(", %s %.1f MB", f, file.size(forms[[f]]) / 1e6))
cat("\n")
kept <- nrow(read_vcf_counts(vcf, quiet = TRUE)$N)
cat(sprintf("loci kept by read_vcf_counts(): %d\n\n", kept))

t_conv <- best_of(3, function() {
  capture.output(invisible(.C("export_N_n", vcf, file.path(dir, "N"), file.path(dir, "n"),
                              PACKAGE = "tarvex")))
})
rows <- list()
for (f in names(forms)) {
  for (threads in c(1L, 4L)) {
    t_read <- best_of(3, function() read_vcf_counts(forms[[f]], threads = threads, quiet = TRUE))
    t_bcf <- time_bcftools(forms[[f]], threads)
    rows[[length(rows) + 1L]] <- data.frame(
      form = f, threads = threads, reader_s = t_read, reader_MBps = mb / t_read,
      bcftools_s = t_bcf, bcftools_MBps = mb / t_bcf, ratio = t_bcf / t_read)
  }
}
res <- do.call(rbind, rows)
cat("| form | threads | read_vcf_counts s | MB/s | bcftools query s | MB/s | ratio |\n")
cat("|---|---:|---:|---:|---:|---:|---:|\n")
for (i in seq_len(nrow(res))) {
  with(res[i, ], cat(sprintf("| %s | %d | %.3f | %.0f | %.3f | %.0f | %.2f |\n", form, threads,
                             reader_s, reader_MBps, bcftools_s, bcftools_MBps, ratio)))
}
t_bcf1 <- res$bcftools_s[res$form == "vcf" & res$threads == 1L]
cat(sprintf("\nexport_N_n on the plain file: %.3f s, %.0f MB/s, ratio to bcftools query %.2f\n",
            t_conv, mb / t_conv, t_bcf1 / t_conv))
if (!bcf_threads) cat("(this bcftools query has no --threads: it ran on one thread throughout)\n")

# Memory: the peak of malloc'd bytes during one read, in a child R process
# with bench/heap_counter.c preloaded (R's large vectors come from malloc as
# well, so the result's own matrices count).
peak_src <- file.path("bench", "heap_counter.c")
so <- file.path(dir, "heap_counter.so")
if (file.exists(peak_src)) {
  system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", shQuote(so), shQuote(peak_src)),
          stdout = FALSE, stderr = FALSE)
}
if (file.exists(so)) {
  # a first call on a tiny file, so that what R loads once is not counted
  tiny <- file.path(dir, "tiny.vcf")
  writeLines(c(readLines(vcf, n = length(meta) + 3L)), tiny)
  peak <- function(path) {
    code <- paste0("suppressPackageStartupMessages(library(tarvex)); dyn.load('", so, "'); ",
                   "rd <- function() { h <- .C('heap_counter_read', numeric(3))[[1]]; c(now = h[1], top = h[2]) }; ",
                   "invisible(read_vcf_counts('", tiny, "', quiet = TRUE)); ",
                   "invisible(gc()); before <- rd()[['now']]; invisible(.C('heap_counter_reset')); ",
                   "x <- read_vcf_counts('", path, "', quiet = TRUE); ",
                   "cat(nrow(x$N), rd()[['top']] - before, '\\n')")
    out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                   env = paste0("LD_PRELOAD=", shQuote(so)), stdout = TRUE, stderr = FALSE)
    as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  }
  a <- peak(vcf)
  b <- peak(few)
  cat("\nmemory: peak heap growth of one read_vcf_counts() call (child R process)\n")
  cat(sprintf("  every locus kept (%d): %.1f MB; about 1 in 100 kept (%d): %.1f MB; file %.1f MB\n",
              as.integer(a[1]), a[2] / 1e6, as.integer(b[1]), b[2] / 1e6, mb))
}
