# Argument checks of the R layer.  The native routines validate nothing, so
# everything that reaches them passes through here first.  Every failure is
# an error of class "tarvex_input_error" whose message names the argument;
# `call` is the frame of the user-facing function, which the message shows.

input_error <- function(arg, problem, call) {
  cli::cli_abort(c("Invalid {.arg {arg}}: {problem}"),
                 class = "tarvex_input_error", call = call)
}

check_whole <- function(x, arg, min = -Inf, call = rlang::caller_env()) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) ||
      x != floor(x)) {
    input_error(arg, "must be a single whole number.", call)
  }
  if (x < min) input_error(arg, paste0("must be at least ", format(min), "."), call)
  if (abs(x) > .Machine$integer.max) input_error(arg, "is too large.", call)
  as.integer(x)
}

check_positive <- function(x, arg, len = 1L, call = rlang::caller_env()) {
  if (!is.numeric(x) || length(x) != len || anyNA(x) || !all(is.finite(x)) ||
      any(x <= 0)) {
    what <- if (len == 1L) "a single positive finite number" else
      paste(len, "positive finite numbers")
    input_error(arg, paste0("must be ", what, "."), call)
  }
  as.double(x)
}

check_open_unit <- function(x, arg, call = rlang::caller_env()) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x <= 0 || x >= 1) {
    input_error(arg, "must be a single number strictly between 0 and 1.", call)
  }
  as.double(x)
}

check_flag <- function(x, arg, call = rlang::caller_env()) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    input_error(arg, "must be TRUE or FALSE.", call)
  }
  x
}

# A count matrix: numeric, no NA, finite, whole, non-negative.
check_count_matrix <- function(x, arg, call = rlang::caller_env()) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x) && all(is.na(x)))) {
    input_error(arg, "must be a numeric matrix with loci in rows and samples in columns.", call)
  }
  if (anyNA(x)) input_error(arg, "must not contain NA.", call)
  if (!all(is.finite(x))) input_error(arg, "must be finite.", call)
  if (any(x < 0)) input_error(arg, "must not be negative.", call)
  if (any(x != floor(x))) input_error(arg, "must hold whole numbers.", call)
  storage.mode(x) <- "double"
  x
}

check_same_dim <- function(x, ref, arg, ref_arg, call = rlang::caller_env()) {
  if (!identical(dim(x), dim(ref))) {
    got <- if (is.null(dim(x))) paste("length", length(x)) else paste(dim(x), collapse = " x ")
    input_error(arg, sprintf("must have the dimensions of `%s` (%d x %d), not %s.",
                             ref_arg, nrow(ref), ncol(ref), got), call)
  }
}

# The largest number of elements that one native array may hold.
check_size <- function(n_elem, arg, call = rlang::caller_env()) {
  if (n_elem >= 2^31) input_error(arg, "has too many elements for the native routines.", call)
}

# Arguments caught by `...` that a method does not take are errors: a
# misspelt or retired argument would otherwise be ignored without a word.
check_no_dots <- function(..., call, hint) {
  nm <- names(list(...))
  if (...length()) {
    bad <- if (is.null(nm) || !nzchar(nm[1])) "..." else nm[1]
    input_error(bad, paste("is not an argument here;", hint), call)
  }
}

# A copy-number or genotype matrix given by the user: whole numbers in
# lo..hi, and column 1 (the background) at 2.
check_state_matrix <- function(x, arg, S, C, lo, hi, call) {
  if (!is.matrix(x) || !is.numeric(x) || !identical(dim(x), c(S, C))) {
    input_error(arg, sprintf("must be a numeric %d x %d matrix (loci x columns).", S, C), call)
  }
  if (anyNA(x) || any(x != floor(x)) || any(x < lo) || any(x > hi)) {
    input_error(arg, sprintf("must hold whole numbers from %d to %d.", lo, hi), call)
  }
  if (any(x[, 1] != 2)) {
    input_error(arg, "must be 2 in column 1, the background column.", call)
  }
  storage.mode(x) <- "double"
  dimnames(x) <- NULL
  x
}

check_vcf_path <- function(path, call) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    input_error("path", "must be a single file name.", call)
  }
  path <- path.expand(path)
  if (dir.exists(path)) input_error("path", sprintf("'%s' is a directory, not a file.", path), call)
  if (!file.exists(path)) input_error("path", sprintf("file '%s' does not exist.", path), call)
  if (file.access(path, 4L) != 0L) input_error("path", sprintf("file '%s' cannot be read.", path), call)
  path
}

check_level <- function(level, call) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1) {
    input_error("level", "must be one probability between 0 and 1 (such as 0.9).", call)
  }
  as.numeric(level)
}

# Weights whose sum per sample overflows give w = 0 and p = NaN: the sum of
# every row of `theta`, taken in the order the library sums them, must be finite.
check_weight_sums <- function(theta, arg, call = rlang::caller_env()) {
  R <- numeric(nrow(theta))
  for (c in seq_len(ncol(theta))) R <- R + theta[, c]
  if (!all(is.finite(R))) {
    input_error(arg, sprintf("has weights whose sum is not finite (sample %d); give them on a smaller scale, e.g. as proportions.",
                             which(!is.finite(R))[1]), call)
  }
  invisible(theta)
}

# A name vector of a count matrix: no name missing or empty (they name the
# columns of the tables and the variants' keys), none twice.
check_unique_names <- function(x, arg, what, call) {
  if (!is.null(x) && (anyNA(x) || !all(nzchar(x)))) {
    input_error(arg, sprintf("has a %s name that is missing or empty (%s %d).", what, what,
                             which(is.na(x) | !nzchar(x))[1]), call)
  }
  if (!is.null(x) && anyDuplicated(x)) {
    input_error(arg, sprintf("has the %s name '%s' more than once.", what, x[anyDuplicated(x)]), call)
  }
}

# The order that puts the names `have` (of `arg`) in the order of `want`
# (of `ref_arg`); an input error naming the first name that only one has.
match_names <- function(have, want, arg, ref_arg, what, call) {
  if (is.null(have) || is.null(want) || identical(have, want)) return(NULL)
  extra <- setdiff(have, want)
  missing <- setdiff(want, have)
  if (length(extra) || length(missing)) {
    problem <- if (length(missing)) {
      sprintf("has no %s '%s', which `%s` has", what, missing[1], ref_arg)
    } else {
      sprintf("has the %s '%s', which `%s` does not have", what, extra[1], ref_arg)
    }
    input_error(arg, paste0(problem, "; the names of rows and columns must be the same in both."), call)
  }
  match(want, have)
}

# Puts the rows and columns of matrix `x` in the order of the dimnames of
# `ref`, when both name them.
align_dimnames <- function(x, ref, arg, ref_arg, call) {
  check_unique_names(rownames(x), arg, "locus", call)
  check_unique_names(colnames(x), arg, "sample", call)
  i <- match_names(rownames(x), rownames(ref), arg, ref_arg, "locus", call)
  j <- match_names(colnames(x), colnames(ref), arg, ref_arg, "sample", call)
  if (!is.null(i)) x <- x[i, , drop = FALSE]
  if (!is.null(j)) x <- x[, j, drop = FALSE]
  x
}

# An object of class tarvex_data as a caller may have edited it: its counts
# are checked again and its derived entries (N_sum, S, T, the dimnames) are
# formed anew from them, so that no stale sum or dimension reaches the
# native routines.  Entries that tarvex_data() does not make are kept.
check_data_object <- function(data, call = rlang::caller_env()) {
  # [[ ]], not $: `data$N` of an object without N would be its N_sum.
  if (!is.list(data) || is.null(data[["N"]]) || is.null(data[["n"]])) {
    input_error("data", "is a `tarvex_data` object without count matrices `N` and `n`.", call)
  }
  ds <- data[["depth_scale"]] %||% 1
  fresh <- tarvex_data(data[["N"]], data[["n"]], ds, variants = data[["variants"]])
  for (nm in setdiff(names(data), names(fresh))) fresh[[nm]] <- data[[nm]]
  # The scale was made once, by the rule that the object still names.
  if (!is.null(data[["depth_source"]])) fresh$depth_source <- data[["depth_source"]]
  fresh
}

# A state (from tarvex_init(), a fit or a checkpoint) as a caller may have
# edited it, against the data it is to run on: every array the native
# sweeps read has the length its dimensions give, every value is in its
# range, and the derived arrays are those of the state's own values.  The
# native routines trust all of this and would read out of bounds otherwise.
check_state_object <- function(st, data, arg = "init", call = rlang::caller_env()) {
  hint <- if (arg == "init") " Build the state with `tarvex_init()`, or take `fit$state` as it is." else ""
  bad <- function(problem) input_error(arg, paste0(problem, hint), call)
  if (!is.list(st)) bad("must be a state, a list of class `tarvex_state`.")
  need <- c("L", "Z", "theta", "w", "M", "p", "p0", "pi", "phi", "L_count",
            "S", "T", "C", "Q", "hyper")
  absent <- setdiff(need, names(st))
  if (length(absent)) bad(sprintf("has no `%s`.", absent[1]))
  whole1 <- function(x, lo) is.numeric(x) && length(x) == 1L && !is.na(x) &&
    is.finite(x) && x == floor(x) && x >= lo && x <= .Machine$integer.max
  for (nm in c("S", "T", "C")) if (!whole1(st[[nm]], 1)) bad(sprintf("has `%s` that is not a positive whole number.", nm))
  if (!whole1(st$Q, 2)) bad("has `Q` that is not a whole number of at least 2.")
  S <- st$S; T <- st$T; C <- st$C; Q <- st$Q
  if (S != data$S || T != data$T) {
    bad(sprintf("was made for %d loci and %d samples, not %d and %d.", S, T, data$S, data$T))
  }
  shaped <- function(nm, r, k) {
    x <- st[[nm]]
    if (!is.double(x) || length(x) != r * k || (!is.null(dim(x)) && !identical(dim(x), c(as.integer(r), as.integer(k))))) {
      bad(sprintf("has `%s` that is not a %s x %s double matrix (S = %d, T = %d, C = %d, Q = %d).",
                  nm, format(r), format(k), S, T, C, Q))
    }
    if (anyNA(x) || !all(is.finite(x))) bad(sprintf("has `%s` with NA or infinite values.", nm))
    x
  }
  L <- shaped("L", S, C)
  Z <- shaped("Z", S, C)
  if (any(L != floor(L)) || any(L < 0) || any(L > Q)) bad(sprintf("has `L` outside the whole numbers 0..Q (Q = %d).", Q))
  if (any(Z != floor(Z)) || any(Z < 0) || any(Z > L)) bad("has `Z` outside the whole numbers 0..L.")
  if (any(L[, 1] != 2) || any(Z[, 1] != 2)) bad("has `L` or `Z` other than 2 in column 1, the background.")
  theta <- shaped("theta", T, C)
  if (any(theta <= 0)) bad("has `theta` that is not positive.")
  w <- shaped("w", T, C)
  M <- shaped("M", S, T)
  p <- shaped("p", S, T)
  pi <- shaped("pi", C, Q + 1)
  L_count <- shaped("L_count", C, Q + 1)
  phi <- st$phi
  if (!is.double(phi) || length(phi) != T || anyNA(phi) || !all(is.finite(phi)) || any(phi <= 0)) {
    bad(sprintf("has `phi` that is not %d positive finite numbers.", T))
  }
  p0 <- st$p0
  if (!is.double(p0) || length(p0) != 1L || is.na(p0) || p0 <= 0 || p0 >= 1) bad("has `p0` outside (0, 1).")
  if (any(pi < 0) || any(abs(rowSums(pi) - 1) > 1e-8)) bad("has `pi` whose rows are not probabilities.")
  h <- st$hyper
  hn <- c("pi_a", "pi_b", "phi_a", "phi_b", "theta_a0", "theta_a", "p0_a", "p0_b")
  if (!is.list(h) || !all(vapply(hn, function(k) {
    v <- h[[k]]; is.double(v) && length(v) == 1L && !is.na(v) && is.finite(v) && v > 0
  }, logical(1)))) bad("has hyperparameters that are not those of `tarvex_hyper()`.")
  pd <- h$pi_dir
  if (!is.double(pd) || length(pd) != Q || anyNA(pd) || !all(is.finite(pd)) || any(pd <= 0)) {
    bad(sprintf("has `hyper$pi_dir` that is not %d positive numbers (Q = %d).", Q, Q))
  }
  check_weight_sums(theta, arg, call)
  Mp <- native_derived(theta, p0, L, Z, Q)
  if (!identical(unname(L_count), unname(Mp$L_count))) bad("has `L_count` that is not the tally of `L`.")
  near <- function(a, b) isTRUE(all(abs(a - b) <= 1e-9 * pmax(1, abs(b))))
  if (!near(w, Mp$w)) bad("has `w` that is not `theta` normalised per sample.")
  if (!near(M, Mp$M) || !near(p, Mp$p)) bad("has `M` or `p` that do not follow from `L`, `Z`, `w` and `p0`.")
  invisible(st)
}

# The lengths that the native sweeps index by, checked before every call: a
# last guard, in constant time, for a state or data that bypassed the
# checks above.
check_native_lengths <- function(st, data, call = rlang::caller_env()) {
  S <- st$S; T <- st$T; C <- st$C; Q <- st$Q
  ok <- is.numeric(c(S, T, C, Q)) && length(c(S, T, C, Q)) == 4L && !anyNA(c(S, T, C, Q)) &&
    isTRUE(data$S == S) && isTRUE(data$T == T) &&
    length(st$L) == S * C && length(st$Z) == S * C && length(st$theta) == T * C &&
    length(st$w) == T * C && length(st$M) == S * T && length(st$p) == S * T &&
    length(st$pi) == C * (Q + 1) && length(st$L_count) == C * (Q + 1) &&
    length(st$phi) == T && length(st$p0) == 1L && length(st$hyper$pi_dir) == Q &&
    length(data[["N"]]) == S * T && length(data[["n"]]) == S * T &&
    length(data$depth_scale) == S * T && length(data$N_sum) == T
  if (!ok) input_error("init", "has arrays whose lengths do not match its dimensions S, T, C and Q.", call)
  invisible(TRUE)
}

# The memory a run of `chains` chains of every number of columns in `C` will
# need at its peak, in bytes.  The largest arrays of a run are the tallies
# of every copy number and variant copy number, S x C x (Q + 1) doubles:
# two per chain while it runs, their frequencies and their copies in the
# chain's fit, and the pooled tallies, frequencies and modes of the fit with
# their temporaries.  The counts of such arrays below (6 per chain, 14 for
# the pooled fit) are those measured at the peak of the R heap over runs of
# 1 to 4 chains, plus 2 per chain for the recorder's runs of the tallies'
# entries (four integers per locus and column) and the grid of the variant
# tally (each at most about one tally); the per-variant sums and the
# scratch of the recorder's pass (S x T each) and the kept draws come on
# top.  Checked against the memory the machine has free before anything is
# sampled, since the tallies are made only when the first draw is kept,
# after the burn-in.
#
# With `workers` local worker processes (multisession, multicore), the
# chains run in those and the calling process receives their records, so
# the calling process still needs about the figure above, and every busy
# worker needs about twice one chain's share of it for the chain of the
# largest C it runs (its copy of the data, the arrays that each call of
# the sweeps copies, and R's headroom between collections): measured on
# 100,000 and 200,000 loci, T = 4, C = 5, at 2.1 to 2.4 and 2.0 times.
run_memory_bytes <- function(S, T, C, Q, chains, kept, workers = 0L) {
  S <- as.double(S); T <- as.double(T); Q <- as.double(Q)
  tally <- function(k) 8 * S * k * (Q + 1)
  one_chain <- function(k) 8 * tally(k) + 8 * (12 * S * T + kept * (T * k + T + 3))
  one_C <- function(k) chains * one_chain(k) + 14 * tally(k)
  C <- as.double(C)
  sum(vapply(C, one_C, 0)) + 8 * 6 * S * T + workers * 2 * max(vapply(C, one_chain, 0))
}

# The number of local worker processes that will run the `tasks` chains at
# once: those of a multisession, multicore or callr plan (or
# future.batchtools run on this machine), at most one per task; 0 for the
# sequential plan, for a cluster plan (whose workers may be elsewhere) and
# for jobs of a scheduler.
local_workers <- function(tasks) {
  strategy <- future::plan("next")
  local <- inherits(strategy, c("multisession", "multicore", "callr", "batchtools_local",
                                "batchtools_multicore"))
  if (!local) return(0L)
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(workers) || workers < 1) workers <- tasks
  as.integer(min(workers, tasks))
}

# The memory free for a run, in bytes: the option `tarvex.memory_available`
# when set, else MemAvailable of /proc/meminfo; NA where neither is known.
memory_available <- function() {
  opt <- getOption("tarvex.memory_available")
  if (!is.null(opt)) return(as.double(opt))
  mi <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
  line <- grep("^MemAvailable:", mi, value = TRUE)
  if (!length(line)) return(NA_real_)
  1024 * as.double(sub("^MemAvailable:\\s*([0-9]+).*$", "\\1", line[1]))
}

check_run_memory <- function(S, T, C, Q, chains, kept, call = rlang::caller_env()) {
  workers <- local_workers(chains * length(C))
  need <- run_memory_bytes(S, T, C, Q, chains, kept, workers)
  have <- memory_available()
  if (!is.na(have) && need > have) {
    gb <- function(x) format(signif(x / 2^30, 3))
    in_workers <- need - run_memory_bytes(S, T, C, Q, chains, kept)
    cli::cli_abort(c(
      sprintf("The run needs about %s GiB of memory, but %s GiB are free.", gb(need), gb(have)),
      "i" = sprintf("Its largest arrays are the tallies of %s loci x %s columns x %s copy numbers per chain; reduce the loci, the number of columns `C`, the largest copy number `Q` or the number of chains.",
                    format(S, big.mark = ","), format(max(C)), format(Q + 1)),
      if (workers > 0L) c("i" = sprintf("Of it, %s GiB are the %d local workers of the `future` plan, each running a chain; fewer workers (with more `threads` each) need less.",
                                        gb(in_workers), workers)),
      "i" = "The memory estimate does not depend on the number of sweeps, only slightly on the number of kept draws (`n_iter / thin`)."),
      class = c("tarvex_memory_error", "tarvex_input_error"), call = call)
  }
  invisible(need)
}
