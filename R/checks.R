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
