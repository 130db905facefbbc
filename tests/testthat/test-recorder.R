# The recorder's pass of the library over a kept state ($keep(),
# native_kept_draw()) against its R code ($add() with the scores of
# native_log_post() and native_loglik()): the same sums, bit for bit, for
# every shape, number of threads and way of cutting the draws by
# checkpoints; and the sums it hands out are never written to afterwards.

kept_states <- function(S, T, C, n, seed) {
  sim <- simulate_tarvex(S = S, T = T, C = max(C, 2L), seed = seed)
  d <- tarvex:::as_tarvex_data(sim)
  set.seed(seed)
  st <- tarvex_init(d, C = C)
  states <- vector("list", n)
  for (i in seq_len(n)) {
    st <- tarvex:::native_sweeps(st, d, 1L)
    states[[i]] <- st
  }
  list(data = d, states = states)
}

test_that("a kept state added by the library's pass gives the sums of the R code", {
  # S, T, C, followed pairs, threads, draws before the sums are saved and
  # continued from; C = 1 has no subclone, C = 8 no grid of carrying sets,
  # C = 18 too many subclones for the library to count the carrying sets
  # itself; the library gives every thread at least 4,096 loci, so only the
  # case of 9,000 loci runs on several.
  cases <- list(
    list(50, 4, 1, NULL, 1, 3), list(50, 1, 2, NULL, 1, 0), list(50, 4, 5, NULL, 1, 2),
    list(1, 2, 3, NULL, 2, 1), list(300, 2, 4, 1:40, 3, 2), list(2000, 4, 5, NULL, 3, 4),
    list(120, 2, 8, NULL, 8, 3), list(9000, 2, 4, 1:30, 3, 2), list(40, 2, 18, NULL, 1, 2)
  )
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    names(cs) <- c("S", "T", "C", "pairs", "threads", "cut")
    x <- kept_states(cs$S, cs$T, cs$C, 7L, seed = k)
    d <- x$data
    const <- sum(tarvex:::count_log_constants(d))
    st <- x$states[[1]]
    a <- tarvex:::recorder(st, 8L, pairs = cs$pairs)
    b <- tarvex:::recorder(st, 8L, pairs = cs$pairs)
    for (i in seq_along(x$states)) {
      s <- x$states[[i]]
      if (i == cs$cut + 1L) {
        # as a checkpoint does: the sums so far, and new recorders from them
        sa <- a$sums()
        sb <- b$sums()
        saved <- unserialize(serialize(sb, NULL))
        a <- tarvex:::recorder(st, 8L, pairs = cs$pairs, from = sa)
        b <- tarvex:::recorder(st, 8L, pairs = cs$pairs, from = sb)
      }
      a$add(s, tarvex:::native_log_post(s, d), tarvex:::native_loglik(s, d) + const)
      b$keep(s, d, const, threads = cs$threads)
    }
    info <- sprintf("S = %d, T = %d, C = %d", cs$S, cs$T, cs$C)
    expect_identical(b$sums(), a$sums(), info = info)
    expect_identical(b$result("x"), a$result("x"), info = info)
    # the sums handed out at the cut were not written to by the later draws
    if (cs$cut > 0L) expect_identical(sb, saved, info = info)
    # and neither were those handed out at the end by $result()
    r <- b$result("x")
    kept <- unserialize(serialize(r, NULL))
    b$keep(x$states[[1]], d, const, threads = cs$threads)
    expect_identical(r, kept, info = info)
  }
})

test_that("draws added by the R code and by the library's pass in turn are each counted once", {
  x <- kept_states(60, 2, 4, 6L, seed = 3)
  d <- x$data
  a <- tarvex:::recorder(x$states[[1]], 6L)
  b <- tarvex:::recorder(x$states[[1]], 6L)
  for (i in seq_along(x$states)) {
    s <- x$states[[i]]
    lp <- tarvex:::native_log_post(s, d)
    ll <- tarvex:::native_loglik(s, d)
    a$add(s, lp, ll)
    if (i %in% c(1, 2, 5)) b$keep(s, d, 0) else b$add(s, lp, ll)
  }
  expect_identical(b$sums(), a$sums())
})

test_that("the library's pass scores a state as native_log_post() and native_loglik() do", {
  x <- kept_states(400, 3, 4, 2L, seed = 11)
  d <- x$data
  st <- x$states[[2]]
  rec <- tarvex:::recorder(st, 1L)
  r <- rec$keep(st, d, 0)
  expect_identical(r$log_post, tarvex:::native_log_post(st, d))
  expect_identical(r$loglik, tarvex:::native_loglik(st, d))
  # the carrying sets of the loci, in the order of their first locus
  code <- drop((st$Z[, -1L] > 0) %*% 2^(0:2))
  expect_identical(r$code, code)
  expect_identical(r$sets, unique(code))
  expect_identical(r$counts, tabulate(match(code, unique(code)), length(unique(code))))
})

test_that("a state with a copy number outside 0..Q is refused", {
  x <- kept_states(30, 2, 3, 1L, seed = 5)
  st <- x$states[[1]]
  rec <- tarvex:::recorder(st, 2L)
  st$L[3, 2] <- st$Q + 1
  expect_error(rec$keep(st, x$data, 0), "copy number outside")
})

test_that("the library's pass refuses arrays it could not write safely, before writing any", {
  x <- kept_states(30, 2, 3, 1L, seed = 6)
  st <- x$states[[1]]
  d <- x$data
  SC <- 30L * 3L
  sums <- function() c(list(array(0, c(30, 3, st$Q + 1)), array(0, c(30, 3, st$Q + 1))),
                       replicate(6, matrix(0, 30, 2), simplify = FALSE), list(NULL))
  runs <- function() list(integer(SC), integer(SC), integer(SC), integer(SC))
  call <- function(s, r, scratch = numeric(2 * 30 * 2)) {
    tarvex:::native_kept_draw(st, d, s, r, 0L, scratch = scratch)
  }
  short <- sums()
  short[[3]] <- matrix(0, 29, 2)
  compact <- runs()
  compact[[2]] <- seq_len(SC)   # a compact sequence has no data of its own to write
  int_tally <- sums()
  int_tally[[1]] <- array(0L, c(30, 3, st$Q + 1))
  cases <- list(list(short, runs()), list(sums(), compact), list(int_tally, runs()),
                list(sums(), runs()[1:3]))
  for (cs in cases) {
    before <- unserialize(serialize(cs, NULL))
    expect_error(call(cs[[1]], cs[[2]]), "tarvex_kept_draw: ")
    expect_identical(cs, before)
  }
  expect_error(call(sums(), runs(), scratch = numeric(3)), "tarvex_kept_draw: ")
})
