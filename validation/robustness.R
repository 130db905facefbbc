# Probes of bad input against the R functions, the native routines, the VCF
# path and the command line, as an adversarial user would give it.
#
#   R_LIBS=$PWD/.lib Rscript validation/robustness.R
#
# Every probe names the class of outcome it must give: an input error
# naming the argument at fault ("input_error"), a refusal that leaves
# everything as it was ("refusal"), or the correct result ("result").  The
# R probes run in child R processes (tests/testthat/helper-probes.R), so a
# crash or a hang is seen and the next probe goes on; the command-line
# probes run exec/tarvex and read its exit status, its last message and
# what it left in its output folder.  The full-disk probes need a tmpfs
# (root, or TARVEX_TEST_TMPFS naming a mounted one) and are left out
# otherwise.  The script prints the count of every outcome class per group
# and every probe whose outcome is not the one it names, and exits with
# status 1 when there is such a probe.

suppressPackageStartupMessages(library(tarvex))
root <- if (file.exists("tests/testthat/helper-probes.R")) "." else ".."
source(file.path(root, "tests/testthat/helper-probes.R"))

P <- function(group, name, code, expect, match = NULL, check = NULL) {
  p <- probe(name, code, expect, match, check)
  p$group <- group
  p
}
ie <- function(group, name, arg, code) {
  P(group, name, code, "input_error", match = paste0("Invalid `", arg, "`"))
}
ok <- function(group, name, code, check) P(group, name, code, "result", check = check)

probes <- list(
  # --- tarvex_data(): counts, names, depth multipliers -------------------
  ie("data", "N with NA", "N", 'N <- d$N; N[1] <- NA; tarvex_data(N, d$n)'),
  ie("data", "N negative", "N", 'N <- d$N; N[1] <- -1; tarvex_data(N, d$n)'),
  ie("data", "N not whole", "N", 'N <- d$N; N[1] <- 1.5; tarvex_data(N, d$n)'),
  ie("data", "N infinite", "N", 'N <- d$N; N[1] <- Inf; tarvex_data(N, d$n)'),
  ie("data", "N character", "N", 'tarvex_data(matrix("1", 2, 2), matrix(0, 2, 2))'),
  ie("data", "N with no rows", "N", 'tarvex_data(matrix(0, 0, 2), matrix(0, 0, 2))'),
  ie("data", "N a vector", "N", 'tarvex_data(1:4, 1:4)'),
  ie("data", "n above N", "n", 'n <- d$n; n[2] <- d$N[2] + 1; tarvex_data(d$N, n)'),
  ie("data", "n of another shape", "n", 'tarvex_data(d$N, d$n[, 1, drop = FALSE])'),
  ie("data", "n missing", "n", 'tarvex_data(d$N)'),
  ie("data", "sample names that differ", "n", 'n <- d$n; colnames(n) <- c("x", "y"); tarvex_data(d$N, n)'),
  ie("data", "locus names that differ", "n", 'n <- d$n; rownames(n)[3] <- "zz"; tarvex_data(d$N, n)'),
  ie("data", "duplicated sample names", "N", 'N <- d$N; colnames(N) <- c("a", "a"); tarvex_data(N, d$n)'),
  ie("data", "duplicated locus names", "N", 'N <- d$N; rownames(N)[2] <- "v1"; tarvex_data(N, unname(d$n))'),
  ok("data", "samples swapped by name", 'tarvex_data(d$N, d$n[, 2:1])', 'identical(value$n, d$n)'),
  ok("data", "loci reversed by name", 'tarvex_data(d$N, d$n[12:1, ])', 'identical(value$n, d$n)'),
  ok("data", "both swapped by name", 'tarvex_data(d$N, d$n[12:1, 2:1])', 'identical(value$n, d$n)'),
  ok("data", "n unnamed: by position", 'tarvex_data(d$N, unname(d$n))', 'identical(value$n, d$n)'),
  ok("data", "depth_scale swapped by name",
     'ds <- d$N; ds[] <- rep(c(1, 2), each = 12); tarvex_data(d$N, d$n, ds[, 2:1])',
     'identical(unname(value$depth_scale[1, ]), c(1, 2))'),
  ie("data", "depth_scale names that differ", "depth_scale",
     'ds <- d$N; ds[] <- 1; colnames(ds) <- c("p", "q"); tarvex_data(d$N, d$n, ds)'),
  ie("data", "depth_scale zero", "depth_scale", 'tarvex_data(d$N, d$n, 0)'),
  ie("data", "depth_scale NA", "depth_scale", 'tarvex_data(d$N, d$n, NA_real_)'),
  ie("data", "depth_scale of another shape", "depth_scale", 'tarvex_data(d$N, d$n, matrix(1, 2, 2))'),
  ie("data", "variants of another length", "variants", 'tarvex_data(d$N, d$n, variants = data.frame(a = 1:3))'),
  ie("data", "long table with a missing cell", "N",
     'tarvex_data(data.frame(mutation_id = c("m1", "m1", "m2"), sample_id = c("a", "b", "a"), ref_counts = 1, alt_counts = 1))'),
  ie("data", "long table with a cell twice", "N",
     'tarvex_data(data.frame(mutation_id = c("m1", "m1"), sample_id = c("a", "a"), ref_counts = 1, alt_counts = 1))'),
  ie("data", "long table negative counts", "N",
     'tarvex_data(data.frame(mutation_id = "m1", sample_id = "a", ref_counts = -1, alt_counts = 1))'),
  ie("data", "data a number", "data", 'tarvex_init(3, C = 2)'),
  ie("data", "data with no variant read", "data", 'quick(tarvex_data(d$N, 0 * d$n), C = 3, seed = 1)'),

  # --- edited tarvex_data objects ------------------------------------------
  ok("edited data", "N rescaled, N_sum stale", 'd2 <- d; d2$N <- 4 * d$N; tarvex_init(d2, C = 3)$phi',
     'identical(value, tarvex_init(tarvex_data(4 * d$N, d$n), C = 3)$phi)'),
  ok("edited data", "N_sum overwritten", 'd2 <- d; d2$N_sum <- c(1, 1); tarvex_init(d2, C = 3)$phi',
     'identical(value, tarvex_init(d, C = 3)$phi)'),
  ok("edited data", "S and T overwritten", 'd2 <- d; d2$S <- 1000L; d2$T <- 9L; tarvex_init(d2, C = 3)$S',
     'identical(value, 12L)'),
  ie("edited data", "N cut to fewer rows", "n", 'd2 <- d; d2$N <- d$N[1:5, ]; quick(d2, C = 3, seed = 1)'),
  ie("edited data", "n cut to fewer columns", "n", 'd2 <- d; d2$n <- d$n[, 1, drop = FALSE]; quick(d2, C = 3, seed = 1)'),
  ie("edited data", "n raised above N", "n", 'd2 <- d; d2$n <- d$N + 1; quick(d2, C = 3, seed = 1)'),
  ie("edited data", "N given NA", "N", 'd2 <- d; d2$N[1] <- NA; quick(d2, C = 3, seed = 1)'),
  ie("edited data", "depth_scale cut", "depth_scale", 'd2 <- d; d2$depth_scale <- d2$depth_scale[1:3, ]; quick(d2, C = 3, seed = 1)'),
  ie("edited data", "depth_scale negative", "depth_scale", 'd2 <- d; d2$depth_scale[1] <- -1; quick(d2, C = 3, seed = 1)'),
  ie("edited data", "N removed", "data", 'd2 <- d; d2$N <- NULL; quick(d2, C = 3, seed = 1)'),

  # --- tarvex_init() and its starting values --------------------------------
  ie("init", "C zero", "C", 'tarvex_init(d, C = 0)'),
  ie("init", "C NA", "C", 'tarvex_init(d, C = NA)'),
  ie("init", "C huge", "C", 'tarvex_init(d, C = 1e10)'),
  ie("init", "Q one", "Q", 'tarvex_init(d, C = 3, Q = 1)'),
  ie("init", "L above Q", "L", 'L <- matrix(2, 12, 3); L[1, 2] <- 5; tarvex_init(d, C = 3, L = L)'),
  ie("init", "Z above L", "Z", 'Z <- matrix(2, 12, 3); L <- matrix(2, 12, 3); L[1, 2] <- 1; tarvex_init(d, C = 3, L = L, Z = Z)'),
  ie("init", "L background 3", "L", 'L <- matrix(2, 12, 3); L[1, 1] <- 3; tarvex_init(d, C = 3, L = L)'),
  ie("init", "theta negative", "theta", 'tarvex_init(d, C = 3, theta = matrix(-1, 2, 3))'),
  ie("init", "theta sum overflows", "theta", 'tarvex_init(d, C = 3, theta = matrix(1e308, 2, 3))'),
  ok("init", "theta tiny but fine", 'tarvex_init(d, C = 3, theta = matrix(1e-300, 2, 3))$w',
     'isTRUE(all.equal(value, matrix(1/3, 2, 3)))'),
  ie("init", "p0 at 1", "p0", 'tarvex_init(d, C = 3, p0 = 1)'),
  ie("init", "phi negative", "phi", 'tarvex_init(d, C = 3, phi = c(-1, 1))'),
  ie("init", "pi rows not summing to 1", "pi", 'tarvex_init(d, C = 3, pi = matrix(0.1, 3, 5))'),
  ie("init", "hyper negative", "pi_a", 'tarvex_init(d, C = 3, hyper = list(pi_a = -1))'),
  ie("init", "hyper unknown entry", "hyper", 'tarvex_init(d, C = 3, hyper = list(zz = 1))'),

  # --- edited states --------------------------------------------------------
  ie("edited state", "C raised", "init", 's <- st; s$C <- 50L; quick(d, init = s)'),
  ie("edited state", "C lowered", "init", 's <- st; s$C <- 2L; quick(d, init = s)'),
  ie("edited state", "Q raised", "init", 's <- st; s$Q <- 1000L; quick(d, init = s)'),
  ie("edited state", "Q lowered", "init", 's <- st; s$Q <- 2L; quick(d, init = s)'),
  ie("edited state", "S raised", "init", 's <- st; s$S <- 40L; quick(d, init = s)'),
  ie("edited state", "T raised", "init", 's <- st; s$T <- 5L; quick(d, init = s)'),
  ie("edited state", "L cut", "init", 's <- st; s$L <- s$L[1:6, ]; quick(d, init = s)'),
  ie("edited state", "L above Q", "init", 's <- st; s$L[2, 2] <- 9; quick(d, init = s)'),
  ie("edited state", "L background changed", "init", 's <- st; s$L[1, 1] <- 3; quick(d, init = s)'),
  ie("edited state", "Z above L", "init", 's <- st; s$Z[, 2] <- s$L[, 2] + 1; quick(d, init = s)'),
  ie("edited state", "Z integer type", "init", 's <- st; storage.mode(s$Z) <- "integer"; quick(d, init = s)'),
  ie("edited state", "theta negative", "init", 's <- st; s$theta[1] <- -1; quick(d, init = s)'),
  ie("edited state", "w out of step", "init", 's <- st; s$w[1, ] <- c(1, 0, 0); quick(d, init = s)'),
  ie("edited state", "M NaN", "init", 's <- st; s$M[1] <- NaN; quick(d, init = s)'),
  ie("edited state", "p out of step", "init", 's <- st; s$p[1] <- 0.99; quick(d, init = s)'),
  ie("edited state", "p0 at 1", "init", 's <- st; s$p0 <- 1; quick(d, init = s)'),
  ie("edited state", "phi cut", "init", 's <- st; s$phi <- s$phi[1]; quick(d, init = s)'),
  ie("edited state", "pi wrong width", "init", 's <- st; s$pi <- s$pi[, 1:3]; quick(d, init = s)'),
  ie("edited state", "L_count wrong", "init", 's <- st; s$L_count[2, 3] <- 0; quick(d, init = s)'),
  ie("edited state", "hyper pi_dir cut", "init", 's <- st; s$hyper$pi_dir <- 1; quick(d, init = s)'),
  ie("edited state", "hyper phi_b NA", "init", 's <- st; s$hyper$phi_b <- NA_real_; quick(d, init = s)'),
  ie("edited state", "not a list", "init", 's <- structure(1:3, class = "tarvex_state"); quick(d, init = s)'),
  ie("edited state", "fit chain state cut", "init",
     'f <- fit; f$chains[[1]]$last$L <- f$chains[[1]]$last$L[, 1:2]; quick(d, init = f)'),
  ie("edited state", "fit chain Q raised", "init",
     'f <- fit; f$chains[[1]]$last$Q <- 99L; quick(d, init = f)'),
  ie("edited state", "checkpoint state cut", "checkpoint",
     'quick(d, C = 3, seed = 1, checkpoint = "ck.tvx"); ck <- readRDS("ck.tvx"); ck$chains[[1]]$state$L <- ck$chains[[1]]$state$L[1:3, ]; saveRDS(ck, "ck.tvx"); tarvex_resume("ck.tvx")'),
  ok("edited state", "state unedited", 'quick(d, init = st, seed = 3)', 'inherits(value, "tarvex_fit")'),
  ok("edited state", "fit continued", 'quick(d, init = fit)', 'inherits(value, "tarvex_fit")'),

  # --- the run's settings, limits and memory -------------------------------
  ie("settings", "n_iter zero", "n_iter", 'quick2 <- function(...) tarvex_sample(d, C = 3, chains = 1, ...); quick2(n_iter = 0)'),
  ie("settings", "thin above n_iter", "thin", 'tarvex_sample(d, C = 3, n_iter = 2, thin = 3, chains = 1)'),
  ie("settings", "burn negative", "burn", 'tarvex_sample(d, C = 3, burn = -1, chains = 1)'),
  ie("settings", "seed NA", "seed", 'tarvex_sample(d, C = 3, seed = NA, chains = 1)'),
  ie("settings", "chains zero", "chains", 'tarvex_sample(d, C = 3, n_iter = 2, burn = 0, chains = 0)'),
  ie("settings", "C above the loci", "C", 'quick(d, C = 13, seed = 1)'),
  ie("settings", "Q above 20", "Q", 'quick(d, C = 3, Q = 25, seed = 1)'),
  ok("settings", "Q above 20 with force", 'quick(d, C = 3, Q = 25, seed = 1, force = TRUE)',
     'identical(dim(value$Z_prob)[3], 26L)'),
  P("settings", "memory of a huge run", expect = "input_error", match = "GiB of memory.*reduce",
    code = 'big <- tarvex_data(matrix(10, 1e5, 1), matrix(1, 1e5, 1)); quick(big, C = 50, Q = 100, force = TRUE, seed = 1)'),
  P("settings", "memory of a huge model choice", expect = "input_error", match = "GiB of memory",
    code = 'big <- tarvex_data(matrix(10, 1e5, 2), matrix(1, 1e5, 2)); tarvex_select(big, C = 2:30, Q = 60, force = TRUE, n_iter = 2, burn = 0, refine = 0)'),
  ie("settings", "select holdout 1", "holdout", 'tarvex_select(d, C = 2:3, holdout = 1)'),
  ie("settings", "select C repeated", "C", 'tarvex_select(d, C = c(2, 2))'),
  ie("settings", "select Q above 20", "Q", 'tarvex_select(d, C = 2:3, Q = 30)'),
  ie("settings", "split holdout 0", "holdout", 'tarvex_split(d, 0)'),

  # --- simulate_tarvex() ---------------------------------------------------
  ie("simulate", "theta sum overflows", "theta", 'simulate_tarvex(S = 5, T = 2, C = 3, theta = matrix(1e308, 2, 3))'),
  ie("simulate", "w sum overflows", "w", 'simulate_tarvex(S = 5, T = 2, C = 3, w = matrix(1e308, 2, 3))'),
  ie("simulate", "phi overflows", "phi", 'simulate_tarvex(S = 5, T = 2, C = 3, phi = 1e308)'),
  ie("simulate", "depth beyond any count", "phi", 'simulate_tarvex(S = 5, T = 2, C = 3, phi = 1e12)'),
  ie("simulate", "depth_scale overflows", "depth_scale", 'simulate_tarvex(S = 5, T = 2, C = 3, phi = 1e6, depth_scale = 1e300)'),
  ie("simulate", "S zero", "S", 'simulate_tarvex(S = 0)'),
  ok("simulate", "deep but fine", 'simulate_tarvex(S = 5, T = 2, C = 3, phi = 1e7, seed = 1)',
     '!anyNA(value$N) && !anyNA(value$n) && all(value$n <= value$N)'),

  # --- the other functions --------------------------------------------------
  ie("other", "genotype_distance shapes", "Z2", 'genotype_distance(matrix(0, 3, 3), matrix(0, 4, 3))'),
  ie("other", "genotype_distance NA", "Z1", 'genotype_distance(matrix(NA, 3, 3), matrix(0, 3, 3))'),
  ie("other", "variants level 2", "level", 'tarvex_variants(fit, level = 2)'),
  ie("other", "write_vcf white space", "x", 's2 <- sim; colnames(s2$N) <- colnames(s2$n) <- c("a b", "c"); write_vcf(s2, "w.vcf")'),
  P("other", "write_vcf into a folder that is gone", expect = "input_error", match = "cannot write .*folder",
    code = 'write_vcf(sim, file.path("gone", "x.vcf"))'),
  ok("other", "write_vcf over an older file", 'writeLines("old", "o.vcf"); write_vcf(sim, "o.vcf"); read_vcf_counts("o.vcf", quiet = TRUE)',
     'identical(unname(value$N), unname(sim$N))'),

  # --- export_N_n: never empties its input --------------------------------
  P("converter", "output is the input", "refusal", match = "output file is the input",
    code = '.C("export_N_n", vcf, vcf, "n.txt", PACKAGE = "tarvex")', check = 'untouched()'),
  P("converter", "second output is the input", "refusal", match = "output file is the input",
    code = '.C("export_N_n", vcf, "N.txt", vcf, PACKAGE = "tarvex")', check = 'untouched()'),
  P("converter", "output spelled with ./", "refusal", match = "output file is the input",
    code = '.C("export_N_n", vcf, "./in.vcf", "n.txt", PACKAGE = "tarvex")', check = 'untouched()'),
  P("converter", "output spelled with ../", "refusal", match = "output file is the input",
    code = '.C("export_N_n", vcf, file.path("..", basename(getwd()), "in.vcf"), "n.txt", PACKAGE = "tarvex")',
    check = 'untouched()'),
  P("converter", "output a symbolic link", "refusal", match = "output file is the input",
    code = 'file.symlink(vcf, "sym.vcf"); .C("export_N_n", vcf, "sym.vcf", "n.txt", PACKAGE = "tarvex")',
    check = 'untouched()'),
  P("converter", "output a hard link", "refusal", match = "output file is the input",
    code = 'file.link(vcf, "hard.vcf"); .C("export_N_n", vcf, "N.txt", "hard.vcf", PACKAGE = "tarvex")',
    check = 'untouched()'),
  P("converter", "both outputs one file", "refusal", match = "the other output",
    code = '.C("export_N_n", vcf, "same.txt", "same.txt", PACKAGE = "tarvex")', check = 'untouched()'),
  ok("converter", "distinct outputs", 'capture.output(.C("export_N_n", vcf, "N2.txt", "n2.txt", PACKAGE = "tarvex")); as.matrix(read.table("N2.txt"))',
     'identical(unname(value), unname(matrix(as.integer(sim$N), nrow(sim$N))))'),
  P("converter", "line of 49999 bytes", "refusal", match = "longer than 49998 characters",
    code = 'writeLines(strrep("#", 49998), "long.vcf"); .C("export_N_n", "long.vcf", "N.txt", "n.txt", PACKAGE = "tarvex")'),
  P("converter", "line of 49998 bytes is read", "refusal", match = "fewer than 10 fields",
    code = 'writeLines(strrep("#", 49997), "fits.vcf"); .C("export_N_n", "fits.vcf", "N.txt", "n.txt", PACKAGE = "tarvex")'),
  P("converter", "endless input", "refusal", match = "column header",
    code = '.C("export_N_n", "/dev/zero", "N.txt", "n.txt", PACKAGE = "tarvex")'),

  # --- read_vcf_counts(): files that are not what they seem ---------------
  ie("reader", "no such file", "path", 'read_vcf_counts("absent.vcf")'),
  P("reader", "a directory", "input_error", match = "is a directory", code = 'read_vcf_counts(getwd())'),
  ie("reader", "an empty file", "path", 'file.create("empty.vcf"); read_vcf_counts("empty.vcf")'),
  ie("reader", "/dev/null", "path", 'read_vcf_counts("/dev/null")'),
  ie("reader", "/dev/zero", "path", 'read_vcf_counts("/dev/zero")'),
  ie("reader", "/dev/urandom", "path", 'read_vcf_counts("/dev/urandom")'),
  ie("reader", "binary garbage", "path", 'writeBin(as.raw(0:255), "bin.vcf"); read_vcf_counts("bin.vcf")'),
  ie("reader", "truncated gzip", "path",
     'system2("gzip", c("-kf", vcf)); b <- readBin(paste0(vcf, ".gz"), "raw", 1e6); writeBin(b[1:(length(b) %/% 2)], "cut.vcf.gz"); read_vcf_counts("cut.vcf.gz", quiet = TRUE)'),
  ie("reader", "unknown sample", "samples", 'read_vcf_counts(vcf, samples = "nobody")'),
  ie("reader", "region without index", "path", 'read_vcf_counts(vcf, region = "chr1:1-100")'),
  ok("reader", "a named pipe", 'system2("mkfifo", "fifo"); system(paste("cat", shQuote(vcf), "> fifo"), wait = FALSE); read_vcf_counts("fifo", quiet = TRUE)',
     'identical(unname(value$N), unname(sim$N))'),
  ok("reader", "a gzip stream through a pipe", 'system2("gzip", c("-kf", vcf)); system2("mkfifo", "gzfifo"); system(paste("cat", shQuote(paste0(vcf, ".gz")), "> gzfifo"), wait = FALSE); read_vcf_counts("gzfifo", quiet = TRUE)',
     'identical(unname(value$n), unname(sim$n))'),
  ie("reader", "an endless line through a pipe", "path",
     'system2("mkfifo", "lfifo"); writeLines(sprintf("(printf %s; head -c 80000000 /dev/zero | tr [:cntrl:] a) > lfifo", shQuote("#")), "gen.sh"); system("bash gen.sh", wait = FALSE); read_vcf_counts("lfifo")')
)

setup <- paste(probe_setup, '
  sim <- list(N = d$N, n = d$n)
')
t0 <- Sys.time()
got <- run_probes(probes, setup, timeout = 120, memory = 2^30)
got$group <- vapply(probes, `[[`, "", "group")

# --- the command line -------------------------------------------------------
script <- system.file("exec", "tarvex", package = "tarvex")
rscript <- file.path(R.home("bin"), "Rscript")
work <- tempfile("robustness-cli-")
dir.create(work)
sim <- simulate_tarvex(S = 20, T = 2, C = 3, seed = 4)
vcf <- write_vcf(sim, file.path(work, "in.vcf"))
tarvex_cmd <- function(args, timeout = 300) {
  r <- processx::run(rscript, c(script, args), error_on_status = FALSE, timeout = timeout)
  err <- strsplit(r$stderr, "\n")[[1]]
  list(status = r$status, last = if (length(err)) err[length(err)] else "", timeout = r$timeout)
}
run_args <- function(out, ..., input = vcf, iter = "20") {
  c("run", "--vcf", input, "--subclones", "3", "--iter", iter, "--burn", "10",
    "--chains", "1", "--quiet", "--out", out, ...)
}
cli_probe <- function(name, expect, f) {
  res <- tryCatch(f(), error = function(e) list(outcome = "wrong_error", message = conditionMessage(e)))
  data.frame(name = name, expect = expect, outcome = res$outcome, message = res$message %||% "",
             group = "command line", stringsAsFactors = FALSE)
}
`%||%` <- function(a, b) if (is.null(a)) b else a
# An exit status of 1 with a message that matches: a refusal or an input error.
refused <- function(r, pattern, expect = "input_error") {
  if (isTRUE(r$timeout)) return(list(outcome = "hang", message = ""))
  if (r$status >= 128 || r$status < 0) return(list(outcome = "crash", message = r$last))
  cls <- if (r$status == 1L && grepl(pattern, r$last)) expect else if (r$status == 0L) "wrong_result" else "wrong_error"
  list(outcome = cls, message = r$last)
}
# A command line that must end in an input error whose message matches.
cli_input_error <- function(name, args, pattern) {
  cli_probe(name, "input_error", function() refused(tarvex_cmd(args), pattern))
}
cli <- list(
  cli_input_error("--vcf a folder", c("run", "--vcf", work, "--subclones", "3", "--out", file.path(work, "a")), "is a folder"),
  cli_input_error("--vcf /dev/zero", run_args(file.path(work, "z"), input = "/dev/zero"), "--vcf"),
  cli_input_error("--copy-max 21", run_args(file.path(work, "q"), "--copy-max", "21"), "--copy-max: copy numbers above 20"),
  cli_input_error("--copy-max 1000000", run_args(file.path(work, "q"), "--copy-max", "1000000"), "--copy-max"),
  cli_input_error("--subclones 0", run_args(file.path(work, "s"), "--subclones", "0"), "--subclones"),
  cli_input_error("--out a file", run_args(vcf), "is a file, not a folder"),
  cli_probe("--vcf a process substitution", "result", function() {
    out <- file.path(work, "ps")
    cmd <- sprintf("%s %s %s", shQuote(rscript), shQuote(script),
                   paste(shQuote(run_args(out)), collapse = " "))
    cmd <- sub(shQuote(vcf), sprintf("<(cat %s)", shQuote(vcf)), cmd, fixed = TRUE)
    r <- processx::run("bash", c("-c", cmd), error_on_status = FALSE)
    good <- r$status == 0L && identical(unname(readRDS(file.path(out, "fit.rds"))$data$N), unname(sim$N))
    list(outcome = if (good) "result" else "wrong_result", message = "")
  }),
  cli_probe("two runs into one folder", "refusal", function() {
    out <- file.path(work, "two")
    a <- processx::process$new(rscript, c(script, run_args(out, iter = "20000")))
    while (!file.exists(file.path(out, ".tarvex-lock", "owner")) && a$is_alive()) Sys.sleep(0.05)
    b <- tarvex_cmd(run_args(out))
    a$wait()
    whole <- a$get_exit_status() == 0L && !is.null(tryCatch(readRDS(file.path(out, "fit.rds")), error = function(e) NULL))
    r <- refused(b, "in use by another tarvex run", "refusal")
    if (r$outcome == "refusal" && !whole) r$outcome <- "wrong_result"
    r
  }),
  cli_probe("a stale lock", "result", function() {
    out <- file.path(work, "stale")
    dir.create(file.path(out, ".tarvex-lock"), recursive = TRUE)
    writeLines(c(Sys.info()[["nodename"]], "999999999", "1"), file.path(out, ".tarvex-lock", "owner"))
    r <- tarvex_cmd(run_args(out))
    good <- r$status == 0L && !dir.exists(file.path(out, ".tarvex-lock"))
    list(outcome = if (good) "result" else "wrong_result", message = r$last)
  })
)

# Full disks: a tmpfs given by TARVEX_TEST_TMPFS, or one mounted here.
disk <- Sys.getenv("TARVEX_TEST_TMPFS")
mounted <- FALSE
if (!nzchar(disk) && Sys.info()[["effective_user"]] == "root") {
  disk <- tempfile("robustness-tmpfs-")
  dir.create(disk)
  mounted <- system2("mount", c("-t", "tmpfs", "-o", "size=2m", "tmpfs", disk), stdout = FALSE, stderr = FALSE) == 0
  if (!mounted) disk <- ""
}
if (nzchar(disk)) {
  case <- tempfile("case-", tmpdir = disk)
  dir.create(case)
  fill <- function(leave) {
    free <- as.numeric(system2("df", c("-B1", "--output=avail", case), stdout = TRUE)[2])
    con <- file(file.path(case, "filler"), "wb")
    writeBin(raw(max(0, free - leave)), con)
    close(con)
  }
  good <- file.path(work, "good")
  tarvex_cmd(run_args(good))
  old <- file.path(case, "old")
  dir.create(old)
  file.copy(list.files(good, full.names = TRUE), old)
  md5 <- tools::md5sum(list.files(old, full.names = TRUE))
  for (leave in c(150, 60, 8) * 1024) {
    unlink(file.path(case, "filler"))
    fill(leave)
    cli <- c(cli, list(
      cli_probe(sprintf("full disk (%d KiB free), earlier results", leave / 1024), "refusal", function() {
        r <- refused(tarvex_cmd(run_args(old, "--seed", "2")), "cannot write", "refusal")
        same <- identical(tools::md5sum(list.files(old, full.names = TRUE)), md5) &&
          !length(list.files(case, pattern = "\\.tmp$", recursive = TRUE, all.files = TRUE))
        if (r$outcome == "refusal" && !same) r$outcome <- "wrong_result"
        r
      }),
      cli_probe(sprintf("full disk (%d KiB free), new folder", leave / 1024), "refusal", function() {
        out <- file.path(case, "new")
        r <- refused(tarvex_cmd(run_args(out)), "cannot write", "refusal")
        if (r$outcome == "refusal" && length(list.files(out, all.files = TRUE, no.. = TRUE))) r$outcome <- "wrong_result"
        unlink(out, recursive = TRUE)
        r
      })
    ))
  }
  unlink(case, recursive = TRUE)
  if (mounted) system2("umount", disk)
}
got <- rbind(got, do.call(rbind, cli))
elapsed <- as.numeric(difftime(Sys.time(), t0, units = "secs"))

classes <- c("input_error", "refusal", "result", "wrong_error", "wrong_result", "crash", "hang")
tab <- table(factor(got$group, unique(got$group)), factor(got$outcome, classes))
cat(sprintf("%d probes in %.0f s\n\n", nrow(got), elapsed))
cat("| group | probes |", paste(classes, collapse = " | "), "|\n")
cat("|---|---|", paste(rep("---", length(classes)), collapse = "|"), "|\n")
for (g in rownames(tab)) {
  cat("|", g, "|", sum(tab[g, ]), "|", paste(tab[g, ], collapse = " | "), "|\n")
}
cat("| all |", nrow(got), "|", paste(colSums(tab), collapse = " | "), "|\n\n")
bad <- got[got$outcome != got$expect, , drop = FALSE]
if (nrow(bad)) {
  cat("Probes whose outcome is not the one they name:\n")
  for (i in seq_len(nrow(bad))) {
    cat(sprintf("  [%s] %s: expected %s, got %s: %s\n", bad$group[i], bad$name[i], bad$expect[i],
                bad$outcome[i], substr(bad$message[i], 1, 200)))
  }
  quit(status = 1)
}
cat("Every probe gave the outcome it names.\n")
