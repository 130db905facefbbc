# The representative run of tools/valgrind.sh: a short chain through every
# chain entry point (the threaded one too), a scoring of the state, the Beta
# probe, the derived arrays, the held-out score, the locus search (on two
# threads) and the moves' column draws, the recorder's pass over kept
# states, the genotype distance, and a conversion with each of its error
# exits.  Runs in an R started under
# valgrind; prints one line per step.
for (f in c("helper-replay-derived.R", "helper-state.R", "helper-prior.R", "helper-sampler.R",
           "helper-vcf-text.R"))
  sys.source(file.path("tests", "testthat", f), envir = globalenv())
library(tarvex)
step <- function(what, expr) {
  value <- expr
  cat("valgrind-run:", what, if (is.character(value)) strsplit(value[1], "\n")[[1]][1], "\n")
}

set.seed(11)
st <- random_state(S = 30, T = 3, C = 4, Q = 4)
h <- prior_hyper(4)
held <- random_state(S = 30, T = 3, C = 4, Q = 4)
for (name in c("fn_CNV_MCMC_1", "fn_CNV_MCMC_2", "fn_CNV_MCMC_1_held",
               "fn_CNV_MCMC_2_held")) {
  step(name, st <- sampler_call(name, st, st, h, 5L, test = held))
}
# The threaded sweeps (three threads, blocks of 7 loci), the batch
# logarithm and the moves' exponential with their special values.
step("fn_CNV_MCMC_threaded",
     st <- sampler_call("fn_CNV_MCMC_threaded", st, st, h, 3L,
                        extra = list(threads = 3L, block = 7L)))
step("tarvex_vector_log",
     .Call("tarvex_vector_log", c(runif(41), 0, -0, -1, NaN, Inf, 1, 5e-324), 0L,
           PACKAGE = "tarvex"))
step("tarvex_vector_exp",
     .Call("tarvex_vector_exp", c(-runif(41, 0, 745), 0, -0, NaN, Inf, -Inf, 600, 5e-324), 3L,
           PACKAGE = "tarvex"))

step("fn_eval_log_post",
     .C("fn_eval_log_post", st$n, st$N, as.integer(st$T), as.integer(st$S),
        as.integer(st$C), as.integer(st$Q), st$pi, st$L_count, h$pi_dir,
        h$pi_b, h$pi_a, st$L, h$phi_a, h$phi_b, st$phi, rep(1.5, st$C), st$w,
        0.6, 2, 2, 0.3, 2, 3, st$M, st$p, log_post = 0, PACKAGE = "tarvex"))
step("pbeta_test", .C("pbeta_test", 2, 3, 0.4, 0, PACKAGE = "tarvex"))
step("tarvex_derived",
     .Call("tarvex_derived", st$theta, st$p0, st$L, st$Z, as.integer(st$Q),
           PACKAGE = "tarvex"))
step("tarvex_heldout_loglik",
     .Call("tarvex_heldout_loglik", held$n, held$N, held$depth_scale, st$M,
           st$p, st$phi, PACKAGE = "tarvex"))
step("tarvex_locus_search",
     .Call("tarvex_locus_search", st$L, st$Z, st$w, st$p0, st$pi, st$phi,
           st$n, st$N, st$depth_scale, as.integer(st$Q), 3L, 2L, PACKAGE = "tarvex"))
# The moves' normalisers and draws of a pair of columns on three threads,
# and those of a matrix.
step("tarvex_column_draws",
     .Call("tarvex_column_draws", st$L, st$Z, st$w, st$p0, st$pi, st$phi,
           st$n, st$N, st$depth_scale, as.integer(st$Q), c(2L, 4L), runif(st$S), 3L,
           PACKAGE = "tarvex"))
step("tarvex_row_draws",
     .Call("tarvex_row_draws", rbind(c(0, -Inf, 2), c(-Inf, -Inf, -Inf)), c(0.5, 0.5),
           PACKAGE = "tarvex"))
# The recorder's pass over two kept states and the closing of its runs
# (tarvex_kept_draw, tarvex_kept_runs).
step("tarvex_kept_draw", {
  kd <- tarvex:::as_tarvex_data(simulate_tarvex(S = 30, T = 3, C = 4, seed = 2))
  k0 <- tarvex_init(kd, C = 4)
  rec <- tarvex:::recorder(k0, 2L)
  rec$keep(k0, kd, 0, threads = 2L)
  rec$keep(tarvex:::native_sweeps(k0, kd, 1L), kd, 0, threads = 2L)
  format(sum(rec$sums()$L_tally))
})

K <- 3L
perm <- as.matrix(expand.grid(0:2, 0:2, 0:2))
perm <- perm[apply(perm, 1, function(r) length(unique(r)) == K), ]
Z1 <- matrix(as.integer(st$Z), st$S, st$C)
step("fn_sum_Z_1",
     .C("fn_sum_Z_1", as.integer(st$S), K, nrow(perm), as.integer(perm), Z1,
        Z1[, c(1, 3, 4, 2)], z_dist = 0, PACKAGE = "tarvex"))

# The converter: a file with a kept line, a skipped line and a FORMAT in
# another order, then its two error exits.
dir <- tempfile("tarvex-vg-")
dir.create(dir)
vcf <- file.path(dir, "in.vcf")
write_small_vcf(vcf)
out <- file.path(dir, c("N.txt", "n.txt"))
step("export_N_n", .C("export_N_n", vcf, out[1], out[2], PACKAGE = "tarvex"))
refused <- function(path) {
  tryCatch(.C("export_N_n", path, out[1], out[2], PACKAGE = "tarvex"),
           error = function(e) conditionMessage(e))
}
step("export_N_n, absent file", refused(file.path(dir, "absent.vcf")))
long <- file.path(dir, "long.vcf")
writeLines(c("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA",
             strrep("x", 60000)), long)
step("export_N_n, long line", refused(long))

# The VCF/BCF reader: the same file plain and gzipped, a chosen sample, a
# line left to htslib's parser (a carriage return), and a damaged file.
crlf <- file.path(dir, "crlf.vcf")
writeBin(charToRaw(paste0(paste(c(readLines(vcf), "1\t40\t.\tC\tA\t50\tPASS\t.\tGT:AD\t0/1:2,2\t0/1:3,3"),
                                collapse = "\r\n"), "\r\n")), crlf)
gz <- file.path(dir, "in.vcf.gz")
con <- gzfile(gz, "w"); writeLines(readLines(vcf), con); close(con)
step("read_vcf_counts", tarvex::read_vcf_counts(vcf, counts = "AD", quiet = TRUE))
step("read_vcf_counts, gzip, one sample", tarvex::read_vcf_counts(gz, samples = "B", counts = "AD", quiet = TRUE))
step("read_vcf_counts, CRLF", tarvex::read_vcf_counts(crlf, counts = "AD", quiet = TRUE))
cut <- file.path(dir, "cut.vcf.gz")
writeBin(readBin(gz, "raw", file.size(gz))[1:60], cut)
step("read_vcf_counts, damaged", tryCatch(tarvex::read_vcf_counts(cut, counts = "AD", quiet = TRUE),
                                          error = function(e) conditionMessage(e)))
cat("valgrind-run: done\n")
