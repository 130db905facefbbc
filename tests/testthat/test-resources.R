# The library keeps nothing between calls: 10,000 calls in a row of every
# entry point, the error exits of the converter included, leave the memory
# in use where it was.  Measured as the bytes that malloc has handed out and
# not had back (glibc's mallinfo2, through the test shim), after a warm-up
# and garbage collection.  The resident set size would be the wrong
# measure: it keeps memory that was freed but not returned to the system,
# and R's heap swells and settles by megabytes as its collector adapts.
# Under AddressSanitizer freed memory is held in quarantine, so the check is
# left to the plain build there.

heap_in_use_kb <- function() shim("heap_in_use", bytes = 0)$bytes / 1024

# Growth of the memory in use, in kB, over `calls` calls of f after `warmup`
# calls.  It is read after every tenth of the calls (after a collection);
# the growth is the median of the last three readings less the median of
# the first three, so that one reading taken while R's heap holds a page
# more than usual does not decide: a leak shows there at seven tenths of
# its full size.
heap_growth_kb <- function(f, calls = 10000, warmup = 1000) {
  for (i in seq_len(warmup)) f()
  size <- numeric(10)
  for (k in 1:10) {
    for (i in seq_len(calls / 10)) f()
    # One collection can leave R's heap a page pool larger than the next;
    # two full ones bring it to the same size each time.
    invisible(gc(full = TRUE))
    invisible(gc(full = TRUE))
    size[k] <- heap_in_use_kb()
  }
  median(size[8:10]) - median(size[1:3])
}

skip_unless_plain_linux <- function() {
  skip_if(nzchar(Sys.getenv("TARVEX_SANITIZE")), "freed memory is quarantined under ASan")
  skip_if(heap_in_use_kb() < 0, "no mallinfo2 in this C library")
}

# A leak of 1 kB per call (one S x T array of the larger fixture) shows as
# about 7 MB here; a sound run stays within a few kB.  The exact verdict on
# leaks is LeakSanitizer's (tools/sanitize.sh) and valgrind's
# (tools/valgrind.sh).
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
    expect_lt(heap_growth_kb(function() sampler_call(name, st, st, h, 1L)),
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
    expect_lt(heap_growth_kb(fs[[name]]), growth_limit_kb, label = name)
})

test_that("10,000 conversions, and 10,000 refused ones, leave the process size flat", {
  skip_unless_plain_linux()
  dir <- tempfile("tarvex-res-")
  dir.create(dir)
  vcf <- file.path(dir, "in.vcf")
  write_small_vcf(vcf)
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
  expect_lt(heap_growth_kb(convert), growth_limit_kb, label = "conversion")
  expect_lt(heap_growth_kb(refused), growth_limit_kb, label = "refused conversion")
})
