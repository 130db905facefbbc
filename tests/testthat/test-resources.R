# The library keeps nothing between calls: 10,000 calls in a row of every
# entry point, the error exits of the converter included, leave the size of
# the process where it was.  Measured as the resident set size of this R
# process after a warm-up (R's own heaps grow to their working size first)
# and a garbage collection.  Under AddressSanitizer freed memory is held in
# quarantine, so the check is left to the plain build there.

rss_kb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}

# Growth of the process in kB over `calls` calls of f, after `warmup` calls.
# The size is read after every tenth of the calls (after a collection); R's
# heap now and then swells for one reading and shrinks again, so the growth
# is the median of the last three readings less the median of the first
# three: a leak shows there at seven tenths of its full size.
rss_growth_kb <- function(f, calls = 10000, warmup = 1000) {
  for (i in seq_len(warmup)) f()
  size <- numeric(10)
  for (k in 1:10) {
    for (i in seq_len(calls / 10)) f()
    invisible(gc())
    size[k] <- rss_kb()
  }
  median(size[8:10]) - median(size[1:3])
}

skip_unless_plain_linux <- function() {
  skip_if(nzchar(Sys.getenv("TARVEX_SANITIZE")), "freed memory is quarantined under ASan")
  skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")
}

# What this can see: malloc first fills the holes that R's own garbage
# leaves in the heap, so a small leak hides for a while; a leak of 1 kB per
# call (one S x T array of the larger fixture) shows as about 1 MB here.  The
# exact verdict on leaks is LeakSanitizer's (tools/sanitize.sh) and
# valgrind's (tools/valgrind.sh); this test is the check that the process as
# a whole stays put.  A sound run reads the same size to the page.
growth_limit_kb <- 512

# The per-draw entry points write R's generator state back after every draw,
# an R vector of 626 ints each time, so their calls are kept small: that
# garbage would otherwise swamp the measure.  The held entry points run the
# same sweep with the same scratch memory and take the larger fixture.
test_that("10,000 calls of each chain entry point leave the process size flat", {
  skip_unless_plain_linux()
  set.seed(7)
  h <- prior_hyper(4)
  small <- random_state(S = 8, T = 2, C = 3, Q = 4)
  large <- random_state(S = 30, T = 4, C = 4, Q = 4)
  for (name in c("fn_CNV_MCMC_1", "fn_CNV_MCMC_2", "fn_CNV_MCMC_1_held",
                 "fn_CNV_MCMC_2_held")) {
    st <- if (grepl("held", name)) large else small
    expect_lt(rss_growth_kb(function() sampler_call(name, st, st, h, 1L)),
              growth_limit_kb, label = name)
  }
})

test_that("10,000 calls of each evaluation entry point leave the process size flat", {
  skip_unless_plain_linux()
  set.seed(8)
  st <- random_state(S = 60, T = 4, C = 4, Q = 4)
  h <- prior_hyper(4)
  log_post <- function() {
    .C("fn_eval_log_post", st$n, st$N, as.integer(st$T), as.integer(st$S),
       as.integer(st$C), as.integer(st$Q), st$pi, st$L_count, h$pi_dir,
       h$pi_b, h$pi_a, st$L, h$phi_a, h$phi_b, st$phi, rep(1.5, st$C), st$w,
       0.6, 2, 2, 0.3, 2, 3, st$M, st$p, log_post = 0, PACKAGE = "tarvex")
  }
  K <- 3L
  perm <- as.matrix(expand.grid(0:2, 0:2, 0:2))
  perm <- perm[apply(perm, 1, function(r) length(unique(r)) == K), ]
  Z1 <- matrix(sample(0:3, 60 * 4, TRUE), 60, 4)
  Z2 <- Z1[, c(1, 3, 4, 2)]
  sum_Z <- function() {
    .C("fn_sum_Z_1", 60L, K, nrow(perm), as.integer(perm), as.integer(Z1),
       as.integer(Z2), z_dist = 0, PACKAGE = "tarvex")
  }
  pbeta <- function() .C("pbeta_test", 2, 3, 0.4, 0, PACKAGE = "tarvex")
  fs <- list(fn_eval_log_post = log_post, fn_sum_Z_1 = sum_Z, pbeta_test = pbeta)
  for (name in names(fs))
    expect_lt(rss_growth_kb(fs[[name]]), growth_limit_kb, label = name)
})

test_that("10,000 conversions, and 10,000 refused ones, leave the process size flat", {
  skip_unless_plain_linux()
  dir <- tempfile("tarvex-res-")
  dir.create(dir)
  vcf <- file.path(dir, "in.vcf")
  writeLines(c("##fileformat=VCFv4.2",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB",
               "1\t10\t.\tA\tC\t50\tPASS\t.\tGT:AD\t0/1:10,5\t0/1:7,2",
               "1\t20\t.\tG\tT\t50\tPASS\t.\tGT:AD\t./.:0,0\t0/1:7,2",
               "1\t30\t.\tG\tT\t50\tPASS\t.\tAD:GT\t3,3:0/1\t4,0:0/0"), vcf)
  N_file <- file.path(dir, "N.txt")
  n_file <- file.path(dir, "n.txt")
  convert <- function() {
    capture.output(.C("export_N_n", vcf, N_file, n_file, PACKAGE = "tarvex"))
  }
  refused <- function() {
    tryCatch(.C("export_N_n", file.path(dir, "absent.vcf"), N_file, n_file,
                PACKAGE = "tarvex"), error = function(e) NULL)
  }
  convert()
  expect_identical(readLines(N_file), c("15\t9", "6\t4"))
  expect_lt(rss_growth_kb(convert), growth_limit_kb, label = "conversion")
  expect_lt(rss_growth_kb(refused), growth_limit_kb, label = "refused conversion")
})
