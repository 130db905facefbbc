#' Simulate read counts from the tarvex model
#'
#' Draws a data set with a known truth from the model itself: copy numbers
#' `L`, variant copies `Z`, weights and the counts that follow.  For every
#' cell (locus s, sample t) the total count is Poisson with mean
#' `0.5 * phi[t] * depth_scale[s, t] * M[s, t]` and the variant count, given
#' the total, binomial with success probability `p[s, t]`, where
#' `M[s, t] = sum_c w[t, c] L[s, c]` and
#' `p[s, t] = (w[t, 1] p0 Z[s, 1] + sum_{c > 1} w[t, c] Z[s, c]) / M[s, t]`,
#' column 1 being the background at `L = Z = 2`.  `M` and `p` are formed as
#' the library forms them.
#'
#' The draws are made in this order, so that a seed fixes the data set: the
#' copy numbers of each subclone column from `pi` (column after column), the
#' variant copies uniformly on `0..L` (all subclone cells at once), the
#' weights `theta` (Gamma with shape 2 and rate 1) when neither `w` nor
#' `theta` is given, then all total counts and then all variant counts, each
#' in column-major order.  Parts of the truth that are given are not drawn.
#'
#' @param S Number of loci.
#' @param T Number of samples.
#' @param C Number of columns, the background included.
#' @param Q Largest copy number.
#' @param w Optional mixing proportions, a `T x C` matrix of positive numbers
#'   (rows are normalised); used as `theta`.
#' @param theta Optional positive weights, a `T x C` matrix.
#' @param p0 Background factor in (0, 1).
#' @param phi Depth parameters, one per sample or one for all.
#' @param depth_scale Positive per-cell depth multipliers: one number or an
#'   `S x T` matrix.
#' @param pi Copy-number probabilities of the subclone columns: a vector of
#'   `Q + 1` probabilities for every subclone, or a `C x (Q + 1)` matrix
#'   (row 1, the background, is ignored).  By default 0.7 at copy number 2
#'   and the rest shared equally.
#' @param L,Z Optional copy numbers and variant copies (`S x C`, column 1
#'   equal to 2).
#' @param seed Optional seed for [set.seed()]; `NULL` uses the current state of
#'   the generator.
#' @param tree Optional tree of the subclones: the parent of every subclone
#'   (`C - 1` numbers, 0 for the background, the root).  Then every variant
#'   arises on one subclone, drawn uniformly, as one copy of two (`L = 2`,
#'   `Z = 1`) and is inherited by all its descendants; `L` and `Z` must not
#'   be given.
#' @param loss With `tree`: the probability that a descendant of the
#'   subclone where a variant arose loses it by a copy-number change
#'   (`L = 1`, `Z = 0`), which its own descendants inherit; drawn for every
#'   variant and descendant, from the top of the tree down.
#' @param efficiency_sd Depth noise that the model does not have: every
#'   locus's expected total count is multiplied by an efficiency
#'   `exp(e - efficiency_sd^2 / 2)`, `e ~ Normal(0, efficiency_sd)`, the same
#'   in every sample (as amplicon or capture efficiency is), which is not
#'   part of the returned `depth_scale`.  0 (the default) for none.
#' @param allele_rho Extra-binomial allele noise: with `allele_rho > 0` the
#'   variant count of a cell is binomial with a probability drawn from
#'   `Beta(p (1 - allele_rho) / allele_rho, (1 - p) (1 - allele_rho) /
#'   allele_rho)` (mean `p`, intra-class correlation `allele_rho`) instead of
#'   `p` itself.  0 (the default) for none.
#'
#' @section Draws of the noise:
#' With `efficiency_sd > 0` the efficiencies are drawn (one normal per
#' locus) after the weights and before the total counts; with `allele_rho >
#' 0` the probabilities of the variant counts are drawn (one Beta per cell,
#' column-major) after the total counts and before the variant counts.  With
#' both at 0 nothing more is drawn, so a seed gives the same data set as
#' without these arguments.
#' @return A list with the count matrices `N` and `n` (samples named
#'   `sample1`, ...), `depth_scale`, and `truth`: a list with `L`, `Z`,
#'   `theta`, `w`, `p0`, `phi`, `pi`, `M` and `p`, the per-locus
#'   `efficiency` (1 everywhere when `efficiency_sd = 0`); with `tree`, also
#'   `tree` (the parents) and `origin` (the subclone on which every variant
#'   arose).
#'
#'   With `tree`, the draws are the subclone of every variant, then one
#'   uniform number per variant and subclone (column after column) for the
#'   losses, then the weights and counts as above.
#' @examples
#' sim <- simulate_tarvex(S = 50, T = 2, C = 3, seed = 1)
#' str(sim$truth$w)
#' @export
simulate_tarvex <- function(S = 100, T = 3, C = 3, Q = 4, w = NULL, theta = NULL,
                            p0 = 0.02, phi = 100, depth_scale = 1, pi = NULL,
                            L = NULL, Z = NULL, seed = NULL, tree = NULL, loss = 0,
                            efficiency_sd = 0, allele_rho = 0) {
  call <- rlang::current_env()
  S <- check_whole(S, "S", min = 1, call = call)
  T <- check_whole(T, "T", min = 1, call = call)
  C <- check_whole(C, "C", min = 1, call = call)
  Q <- check_whole(Q, "Q", min = 2, call = call)
  p0 <- check_open_unit(p0, "p0", call)
  if (length(phi) == 1L && is.numeric(phi)) phi <- rep(phi, T)
  phi <- check_positive(phi, "phi", len = T, call = call)
  if (is.numeric(depth_scale) && length(depth_scale) == 1L && is.null(dim(depth_scale))) {
    depth_scale <- matrix(depth_scale, S, T)
  }
  if (!is.matrix(depth_scale) || !identical(dim(depth_scale), c(S, T))) {
    input_error("depth_scale", sprintf("must be one number or a %d x %d matrix.", S, T), call)
  }
  check_positive(as.vector(depth_scale), "depth_scale", len = S * T, call = call)
  storage.mode(depth_scale) <- "double"
  pi <- sim_pi(pi, C, Q, call)
  tree <- check_sim_tree(tree, C, L, Z, call)
  if (!is.null(tree)) loss <- check_probability(loss, "loss", call)
  if (is.null(tree) && !missing(loss)) input_error("loss", "is used only with `tree`.", call)
  efficiency_sd <- check_nonneg_number(efficiency_sd, "efficiency_sd", call)
  allele_rho <- check_nonneg_number(allele_rho, "allele_rho", call)
  if (allele_rho >= 1) input_error("allele_rho", "must be below 1.", call)
  if (!is.null(seed)) set.seed(check_whole(seed, "seed", call = call))

  if (!is.null(tree)) {
    nested <- sim_nested_genotypes(S, tree, loss)
    L <- nested$L
    Z <- nested$Z
  }
  L <- if (is.null(L)) {
    L <- matrix(2, S, C)
    for (c in seq_len(C)[-1L]) {
      L[, c] <- sample.int(Q + 1L, S, replace = TRUE, prob = pi[c, ]) - 1
    }
    L
  } else {
    check_state_matrix(L, "L", S, C, 0, Q, call)
  }
  Z <- if (is.null(Z)) {
    Z <- matrix(2, S, C)
    if (C > 1L) {
      sub <- L[, -1L, drop = FALSE]
      Z[, -1L] <- pmin(floor(stats::runif(length(sub)) * (sub + 1)), sub)
    }
    Z
  } else {
    Z <- check_state_matrix(Z, "Z", S, C, 0, Q, call)
    if (any(Z > L)) input_error("Z", "must not exceed `L` in any entry.", call)
    Z
  }
  if (!is.null(w)) theta <- w
  theta <- if (is.null(theta)) {
    matrix(stats::rgamma(T * C, shape = 2, rate = 1), T, C)
  } else {
    arg <- if (is.null(w)) "theta" else "w"
    if (!is.matrix(theta) || !identical(dim(theta), c(T, C))) {
      input_error(arg, sprintf("must be a %d x %d matrix (samples x columns).", T, C), call)
    }
    check_positive(as.vector(theta), arg, len = T * C, call = call)
    storage.mode(theta) <- "double"
    check_weight_sums(theta, arg, call)
  }

  Mp <- native_derived(theta, p0, L, Z, Q)
  lambda <- sweep(Mp$M, 2L, phi, `*`) * depth_scale * 0.5
  if (!all(is.finite(lambda)) || max(lambda) > 1e9) {
    from_phi <- 0.5 * max(phi) * max(Mp$M)
    input_error(if (!is.finite(from_phi) || from_phi > 1e9) "phi" else "depth_scale",
                "gives expected depths above 1e9 reads, too large to draw counts from; `phi * depth_scale` sets the depth.", call)
  }
  efficiency <- rep(1, S)
  if (efficiency_sd > 0) {
    efficiency <- exp(stats::rnorm(S, -efficiency_sd^2 / 2, efficiency_sd))
    lambda <- lambda * efficiency
  }
  N <- matrix(stats::rpois(S * T, lambda), S, T)
  q <- Mp$p
  if (allele_rho > 0) {
    k <- (1 - allele_rho) / allele_rho
    q <- matrix(stats::rbeta(S * T, Mp$p * k, (1 - Mp$p) * k), S, T)
  }
  n <- matrix(stats::rbinom(S * T, N, q), S, T)
  storage.mode(N) <- storage.mode(n) <- "double"
  samples <- paste0("sample", seq_len(T))
  colnames(N) <- colnames(n) <- colnames(depth_scale) <- samples

  list(N = N, n = n, depth_scale = depth_scale,
       truth = list(L = L, Z = Z, theta = unname(theta), w = Mp$w, p0 = p0,
                    phi = phi, pi = pi, M = Mp$M, p = Mp$p,
                    efficiency = efficiency, tree = tree,
                    origin = if (!is.null(tree)) nested$origin))
}

# The parents of the subclones of a simulated tree, checked: C - 1 whole
# numbers in 0..C-1, no subclone its own ancestor.
check_sim_tree <- function(tree, C, L, Z, call) {
  if (is.null(tree)) return(NULL)
  K <- C - 1L
  if (!is.numeric(tree) || length(tree) != K || K < 1L || anyNA(tree) ||
      any(tree != floor(tree)) || any(tree < 0) || any(tree > K)) {
    input_error("tree", sprintf("must give the parent of each of the %d subclones: numbers in 0..%d (0 the background).", K, K), call)
  }
  tree <- as.integer(tree)
  if (length(tree_cycle(tree))) {
    input_error("tree", "must be a tree: a subclone is its own ancestor.", call)
  }
  if (!is.null(L) || !is.null(Z)) {
    input_error("tree", "must not be given with `L` or `Z`: it draws them.", call)
  }
  tree
}

check_probability <- function(x, arg, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0 || x > 1) {
    input_error(arg, "must be one probability between 0 and 1.", call)
  }
  as.double(x)
}

# Copy numbers and variant copies of S variants on the tree `tree` (the
# parents of the subclones): each variant arises on a subclone drawn
# uniformly, as one copy of two, and every descendant inherits it unless it
# (or an ancestor below the origin) lost it, with probability `loss` each.
sim_nested_genotypes <- function(S, tree, loss) {
  K <- length(tree)
  origin <- sample.int(K, S, replace = TRUE)
  u <- matrix(stats::runif(S * K), S, K)
  anc <- tree_ancestors(tree)
  # subclones from the top down: a parent before its children
  depth <- colSums(anc)
  top_down <- order(depth, seq_len(K))
  L <- matrix(2, S, K + 1L)
  Z <- matrix(0, S, K + 1L)
  Z[, 1L] <- 2
  for (k in top_down) {
    at <- origin == k
    Z[at, k + 1L] <- 1
    below <- anc[cbind(origin, k)]
    if (!any(below)) next
    p <- tree[k]
    lost_above <- L[, p + 1L] == 1 & anc[cbind(origin, p)]
    lost <- below & (lost_above | u[, k] < loss)
    keep <- below & !lost
    Z[keep, k + 1L] <- 1
    L[lost, k + 1L] <- 1
  }
  list(L = L, Z = Z, origin = origin)
}

sim_pi <- function(pi, C, Q, call) {
  if (is.null(pi)) {
    row <- rep(0.3 / Q, Q + 1L)
    row[3] <- 0.7
    pi <- row
  }
  if (is.null(dim(pi))) {
    if (!is.numeric(pi) || length(pi) != Q + 1L) {
      input_error("pi", sprintf("must be %d probabilities or a %d x %d matrix.", Q + 1L, C, Q + 1L), call)
    }
    pi <- matrix(pi, C, Q + 1L, byrow = TRUE)
  }
  if (!is.matrix(pi) || !identical(dim(pi), c(C, Q + 1L)) || anyNA(pi) || any(pi < 0) ||
      any(rowSums(pi)[-1L] <= 0)) {
    input_error("pi", sprintf("must be %d non-negative probabilities or a %d x %d matrix.", Q + 1L, C, Q + 1L), call)
  }
  storage.mode(pi) <- "double"
  if (C > 1L) pi[-1L, ] <- pi[-1L, , drop = FALSE] / rowSums(pi[-1L, , drop = FALSE])
  pi[1, ] <- 0
  pi[1, 3] <- 1
  pi
}

check_nonneg_number <- function(x, arg, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x < 0) {
    input_error(arg, "must be one non-negative number.", call)
  }
  as.double(x)
}
