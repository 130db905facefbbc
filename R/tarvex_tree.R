#' The tree of the subclones of a fit
#'
#' Reads which subclone descends from which from the posterior, draw by
#' draw; the model itself puts no tree on the subclones (each has its own
#' variant copies), so the tree is not imposed on the data, and how far the
#' draws agree with a tree at all is reported beside it.
#'
#' In each kept draw (all chains, in their common labels) every subclone
#' carries the set of variants with `Z > 0` in its column.  Subclone `a` is
#' an *ancestor* of `b` in that draw when the variants of `a` that `b` lacks
#' are at most the share `tol` of `a`'s variants (room for variants lost by
#' a copy-number change in `b`, and for noise) and `a` carries fewer
#' variants than `b`: a descendant inherits the variants of its ancestors
#' and adds its own.  The *parent* of a subclone in the draw is its ancestor
#' with the most variants (the lowest label on a tie), or the root, the
#' background cells, when it has none.  The parents of one draw always form
#' a tree, since a parent carries fewer variants than its child.
#'
#' The consensus tree gives every subclone its most probable parent; when
#' those parents form a cycle, it is the spanning tree from the root with
#' the largest sum of edge probabilities (a maximum-weight arborescence,
#' found by contracting cycles).
#'
#' A variant *first appears* on a node when the node carries it and none of
#' the node's ancestors in the consensus tree does; its probability is the
#' share of draws in which it does.  A variant carried by several subclones
#' none of which is an ancestor of another (in the draws where it is)
#' points to an ancestor that is no longer present in the samples: the
#' tree shows it as an *inferred ancestor* node (`ancestor1`, ...) that
#' holds those variants, has a proportion of zero, and has those subclones
#' (with their descendants) as children, placed under their lowest common
#' ancestor.  When such a set of subclones cannot be a clade of the tree
#' (it cuts across a subclone and its descendants), its variants are left
#' on no node (`node` is `NA`) and count as crossing the tree.
#'
#' The clone of a node is the node with all its descendants in the
#' consensus tree; its cell fraction in a sample is, draw by draw, the sum
#' of their proportions `w[t, c]` (the share of all cells of the sample, the
#' background included), with its posterior mean and central interval.
#'
#' If each variant arises once and is inherited, the sets of subclones that
#' carry two variants are nested or disjoint (the four-gamete condition).
#' In each draw a variant *crosses* the tree when the variants whose
#' carrying sets overlap its own without either containing the other are
#' more than the share `tol` of the carried variants; `disagreement` is the
#' share of crossing variants among those carried, averaged over draws
#' (the fit keeps that share for tolerances on a grid of steps of 0.005, and
#' `tol` is taken down to the grid).
#' Above `warn_above` the function warns (class `"tarvex_tree_warning"`):
#' then no tree explains the variants well, and the consensus tree is only
#' the best of poor choices.
#'
#' For the variants named by `pairs =` in [tarvex_sample()], it also gives,
#' for every pair, the probability that both are carried by the same set of
#' subclones, and that the carrying set of one strictly contains the
#' (non-empty) set of the other, which makes the first ancestral to the
#' second.
#'
#' @param fit A `tarvex_fit` from [tarvex_sample()].
#' @param tol Share of a subclone's variants that a descendant may lack, and
#'   of the variants that may cross one variant's set, in `[0, 0.5)`.
#' @param level Probability of the intervals of the clone fractions.
#' @param warn_above Share of crossing variants above which the function
#'   warns.
#' @param x A `tarvex_tree`.
#' @param ... Unused.
#' @return An object of class `tarvex_tree`, a list with
#'   \describe{
#'     \item{`parents`}{every edge seen: `child`, `parent` (`root` for the
#'       background) and `probability` (the share of draws in which `parent`
#'       is the parent of `child`), with `consensus` marking the edges of
#'       the consensus tree;}
#'     \item{`tree`}{the consensus tree, one row per node from the root down:
#'       `node`, `parent`, `probability` (of the edge, `NA` above an
#'       inferred ancestor), `inferred`, `depth`, `n_variants` (the variants
#'       that first appear on the node) and the node's mean proportion in
#'       every sample (`w_<sample>`);}
#'     \item{`ancestor`}{a subclones x subclones matrix: `[a, b]` is the
#'       probability that `a` is an ancestor of `b`;}
#'     \item{`variants`}{one row per variant: `key`, the `node` on which it
#'       first appears (`NA` when none) and the `probability` of that, and
#'       `prob_none`, the probability that no subclone carries it;}
#'     \item{`clones`}{one row per sample and node: `sample`, `node`,
#'       `mean`, `lower<L>`, `upper<L>`, the clone's cell fraction;}
#'     \item{`disagreement`}{the mean share of variants that cross the tree,
#'       and `disagreement_draws`, that share in each draw;}
#'     \item{`pairs`}{`NULL`, or a list with the variants' `keys` and the
#'       matrices `same` (`[i, j]`: the probability that `i` and `j` are
#'       carried by the same subclones) and `ancestral` (`[i, j]`: the
#'       probability that `i` is ancestral to `j`);}
#'     \item{`n_draws`, `tol`, `level`}{the settings.}
#'   }
#' @examples
#' sim <- simulate_tarvex(S = 60, T = 3, C = 4, tree = c(0, 1, 1), seed = 1)
#' fit <- tarvex_sample(sim, C = 4, n_iter = 200, burn = 200, seed = 2,
#'                      progress = FALSE)
#' tr <- tarvex_tree(fit)
#' tr
#' tr$parents
#' @export
tarvex_tree <- function(fit, tol = 0.05, level = 0.9, warn_above = 0.1) {
  call <- rlang::current_env()
  check_fit(fit, call)
  level <- check_level(level, call)
  if (!is.numeric(tol) || length(tol) != 1L || is.na(tol) || tol < 0 || tol >= 0.5) {
    input_error("tol", "must be one number in [0, 0.5).", call)
  }
  if (!is.numeric(warn_above) || length(warn_above) != 1L || is.na(warn_above) ||
      warn_above < 0 || warn_above > 1) {
    input_error("warn_above", "must be one number between 0 and 1.", call)
  }
  tally <- fit$tree_tally
  if (is.null(tally)) {
    input_error("fit", "holds no carrying sets of its draws (it kept no draw, or an older version made it).", call)
  }
  K <- tally$K
  sub <- if (K > 0L) paste0("subclone", seq_len(K)) else character(0)
  n <- tally$n
  per <- lapply(seq_len(n), function(i) draw_tree(matrix(tally$inter[i, ], K), tol))
  par_draws <- matrix(vapply(per, `[[`, integer(K), "parent"), K)
  edge <- matrix(0, K, K + 1L)
  anc <- matrix(0, K, K)
  for (i in seq_len(n)) {
    if (K > 0L) edge[cbind(seq_len(K), par_draws[, i] + 1L)] <- edge[cbind(seq_len(K), par_draws[, i] + 1L)] + 1
    anc <- anc + per[[i]]$ancestor
  }
  edge <- edge / n
  anc <- anc / n
  dimnames(anc) <- list(sub, sub)
  # the crossing shares were taken at the tolerances of a grid of 0.005
  cross <- tally$cross[, findInterval(tol + 1e-12, cross_grid)]

  parent <- consensus_parents(edge)
  node_names <- c("root", sub)
  seen <- which(edge > 0, arr.ind = TRUE)
  seen <- seen[order(seen[, 1], seen[, 2]), , drop = FALSE]
  parents <- data.frame(child = sub[seen[, 1]], parent = node_names[seen[, 2]],
                        probability = edge[seen], stringsAsFactors = FALSE)
  parents$consensus <- parent[seen[, 1]] == seen[, 2] - 1L
  rownames(parents) <- NULL

  place <- place_variants(fit$variant_tally, parent, K)
  full <- tree_with_inferred(parent, place, K)
  w <- weight_draws(fit)
  tree <- tree_table(full, edge, w, fit$samples, place)
  clones <- clone_fractions(full, w, fit$samples, level)
  keys <- variant_keys(fit)
  variants <- data.frame(key = keys, node = full$label_of_placement(place$best),
                         probability = place$best_prob, prob_none = place$none,
                         stringsAsFactors = FALSE)

  pairs <- NULL
  if (!is.null(tally$pairs)) {
    pk <- keys[tally$pairs$index]
    pairs <- list(keys = pk,
                  same = matrix(tally$pairs$same / n, dimnames = list(pk, pk), nrow = length(pk)),
                  ancestral = matrix(tally$pairs$ancestral / n, dimnames = list(pk, pk),
                                     nrow = length(pk)))
  }
  out <- structure(list(parents = parents, tree = tree, ancestor = anc, variants = variants,
                        clones = clones, disagreement = mean(cross),
                        disagreement_draws = cross, pairs = pairs, n_draws = n, tol = tol,
                        level = level, warn_above = warn_above),
                   class = "tarvex_tree")
  if (out$disagreement > warn_above) {
    cli::cli_warn(c(
      sprintf("The draws agree poorly with a tree: on average %.1f%% of the carried variants have carrying sets that cross those of others (more than %.0f%%).",
              100 * out$disagreement, 100 * warn_above),
      i = "The consensus tree is the best of poor choices; copy-number changes or too few subclones can cause this."),
      class = "tarvex_tree_warning")
  }
  out
}

# The tree of one draw from the numbers of variants that two subclones both
# carry (`inter`, K x K, the set sizes on the diagonal): the parent of
# every subclone (0 = root) and the ancestor relation.
draw_tree <- function(inter, tol) {
  K <- nrow(inter)
  if (K == 0L) return(list(parent = integer(0), ancestor = matrix(0, 0, 0)))
  size <- diag(inter)
  # lack[a, b]: the variants of a that b does not carry
  lack <- size - inter
  is_anc <- lack <= tol * size & outer(size, size, `<`)
  parent <- integer(K)
  for (b in seq_len(K)) {
    a <- which(is_anc[, b])
    if (length(a)) parent[b] <- a[which.max(size[a])]
  }
  list(parent = parent, ancestor = is_anc + 0)
}

# The consensus parent of every subclone (0 = root) from the edge
# probabilities `edge` (child x parent 0..K): the most probable parent of
# each (the first on a tie, the root before the subclones), unless they
# form a cycle; then the maximum-weight arborescence from the root.
consensus_parents <- function(edge) {
  K <- nrow(edge)
  if (K == 0L) return(integer(0))
  best <- max.col(edge, ties.method = "first") - 1L
  if (!length(tree_cycle(best))) return(best)
  from <- rep(0:K, each = K)
  to <- rep(seq_len(K), times = K + 1L)
  wt <- as.vector(edge)
  keep <- from != to
  arborescence(K, from[keep], to[keep], wt[keep])
}

# A cycle among parent pointers `parent` (0 = root, nodes 1..K): the nodes
# of the first cycle found, or integer(0).
tree_cycle <- function(parent) {
  K <- length(parent)
  state <- integer(K)  # 0 unvisited, 1 on the current path, 2 done
  for (s in seq_len(K)) {
    path <- integer(0)
    v <- s
    while (v != 0L && state[v] == 0L) {
      state[v] <- 1L
      path <- c(path, v)
      v <- parent[v]
    }
    if (v != 0L && state[v] == 1L) return(path[match(v, path):length(path)])
    state[path] <- 2L
  }
  integer(0)
}

# The maximum-weight spanning arborescence from node 0 over nodes 1..K of
# the edges from -> to with weights wt (Chu-Liu/Edmonds): every node picks
# its heaviest incoming edge (the first on a tie); a cycle is contracted to
# one node whose incoming edges are reweighted by the weight they replace,
# the smaller problem solved, and the cycle opened where the chosen edge
# enters it.  Returns the parent of every node.
arborescence <- function(K, from, to, wt) {
  chosen <- edmonds(0:K, from, to, wt, seq_along(from))
  parent <- integer(K)
  parent[to[chosen]] <- from[chosen]
  parent
}

edmonds <- function(nodes, from, to, wt, id) {
  ins <- integer(0)
  for (v in setdiff(nodes, 0L)) {
    e <- which(to == v)
    ins[as.character(v)] <- e[which.max(wt[e])]
  }
  par <- stats::setNames(from[ins], names(ins))
  cyc <- integer(0)
  for (s in names(par)) {
    path <- character(0)
    v <- s
    while (v != "0" && !(v %in% path)) {
      path <- c(path, v)
      v <- as.character(par[[v]])
    }
    if (v != "0") {
      cyc <- as.integer(path[match(v, path):length(path)])
      break
    }
  }
  if (!length(cyc)) return(id[ins])
  new <- max(nodes) + 1L
  in_c <- to %in% cyc
  from_c <- from %in% cyc
  keep <- !(in_c & from_c)
  w2 <- wt
  enter <- keep & in_c
  w2[enter] <- wt[enter] - wt[ins[as.character(to[enter])]]
  f2 <- ifelse(from_c, new, from)[keep]
  t2 <- ifelse(in_c, new, to)[keep]
  local <- which(keep)
  sub <- edmonds(c(setdiff(nodes, cyc), new), f2, t2, w2[keep], local)
  # `sub` holds indices into this level's edges
  chosen <- sub
  entering <- sub[to[sub] %in% cyc]
  opened <- to[entering]
  cyc_edges <- ins[as.character(setdiff(cyc, opened))]
  id[c(chosen, cyc_edges)]
}

# Where every variant first appears, given the consensus parents: from the
# carrying sets each locus visited (the variant tally), the share of draws
# in which it is carried by no subclone, by one subclone with no carrying
# ancestor, or by several such subclones (an absent ancestor, coded by the
# set of those subclones).  A placement is coded as a number: 0 none, k in
# 1..K a subclone, K + code for a set of several subclones.
place_variants <- function(vt, parent, K) {
  S <- vt$S
  sets <- vt$sets
  anc <- tree_ancestors(parent)
  codes <- sort(unique(sets$code))
  minimal <- vapply(codes, function(code) {
    on <- which((code %/% 2^(seq_len(K) - 1L)) %% 2 == 1)
    first <- on[vapply(on, function(k) !any(anc[on, k]), TRUE)]
    if (!length(first)) 0 else if (length(first) == 1L) first else K + sum(2^(first - 1L))
  }, 0)
  pl <- minimal[match(sets$code, codes)]
  tot <- rowsum(sets$count, sets$locus, reorder = TRUE)
  agg <- stats::aggregate(list(count = sets$count), list(locus = sets$locus, place = pl), sum)
  agg$prob <- agg$count / vt$n
  agg <- agg[order(agg$locus, -agg$prob, agg$place), ]
  top <- agg[!duplicated(agg$locus), ]
  best <- rep(0, S)
  best_prob <- rep(0, S)
  best[top$locus] <- top$place
  best_prob[top$locus] <- top$prob
  none <- rep(0, S)
  z <- agg[agg$place == 0, ]
  none[z$locus] <- z$prob
  # a variant left on no node has the probability of that as its own
  list(best = best, best_prob = best_prob, none = none, K = K, n_total = as.vector(tot))
}

# anc[a, b]: a is an ancestor of b along the parent pointers (1..K).
tree_ancestors <- function(parent) {
  K <- length(parent)
  anc <- matrix(FALSE, K, K)
  for (b in seq_len(K)) {
    v <- parent[b]
    while (v != 0L) {
      anc[v, b] <- TRUE
      v <- parent[v]
    }
  }
  anc
}

# The consensus tree with inferred ancestors added: one for every set of
# several subclones that is the best placement of some variant and can be
# a clade of the tree (nested in or disjoint from every other clade), most
# supported first.  Returns the nodes (0 root, 1..K subclones, then the
# inferred ones), their parents, their clades over the subclones, and a
# labeller of placements.
tree_with_inferred <- function(parent, place, K) {
  anc <- tree_ancestors(parent)
  clade <- lapply(seq_len(K), function(k) c(k, which(anc[k, ])))
  multi <- place$best[place$best > K]
  inferred <- numeric(0)
  if (length(multi)) {
    tab <- sort(table(multi), decreasing = TRUE)
    cand <- as.numeric(names(tab))
    cand <- cand[order(-as.vector(tab), cand)]
    for (code in cand) {
      on <- which(((code - K) %/% 2^(seq_len(K) - 1L)) %% 2 == 1)
      cl <- sort(unique(unlist(clade[on])))
      ok <- TRUE
      for (other in c(clade, inferred_clades(inferred, clade, K))) {
        meet <- length(intersect(cl, other))
        if (meet && meet < length(cl) && meet < length(other)) {
          ok <- FALSE
          break
        }
      }
      if (ok) inferred <- c(inferred, code)
    }
  }
  icl <- inferred_clades(inferred, clade, K)
  all_clades <- c(clade, icl)
  m <- length(all_clades)
  size <- lengths(all_clades)
  par <- integer(m)
  for (i in seq_len(m)) {
    best <- 0L
    for (j in seq_len(m)) {
      if (j == i || size[j] <= size[i]) next
      if (all(all_clades[[i]] %in% all_clades[[j]]) &&
          (best == 0L || size[j] < size[best])) best <- j
    }
    par[i] <- best
  }
  labels <- c("root", if (K) paste0("subclone", seq_len(K)),
              if (length(inferred)) paste0("ancestor", seq_along(inferred)))
  list(K = K, parent = par, clades = all_clades, inferred = inferred, labels = labels,
       label_of_placement = function(pl) {
         out <- rep(NA_character_, length(pl))
         sub <- pl >= 1 & pl <= K
         out[sub] <- labels[pl[sub] + 1L]
         hit <- match(pl, inferred)
         out[!is.na(hit)] <- labels[K + 1L + hit[!is.na(hit)]]
         out
       })
}

inferred_clades <- function(inferred, clade, K) {
  lapply(inferred, function(code) {
    on <- which(((code - K) %/% 2^(seq_len(K) - 1L)) %% 2 == 1)
    sort(unique(unlist(clade[on])))
  })
}

# The node table of the consensus tree, from the root down (depth first,
# children by label).
tree_table <- function(full, edge, w, samples, place) {
  K <- full$K
  m <- length(full$parent)
  kids <- split(seq_len(m), factor(full$parent, levels = 0:m))
  order_nodes <- integer(0)
  depth <- integer(m)
  visit <- function(v, d) {
    for (c in kids[[as.character(v)]]) {
      depth[c] <<- d
      order_nodes <<- c(order_nodes, c)
      visit(c, d + 1L)
    }
  }
  visit(0L, 1L)
  prob <- vapply(order_nodes, function(i) {
    if (i > K) return(NA_real_)
    p <- full$parent[i]
    # an edge from an inferred ancestor stands for the edge to the
    # subclone it hangs below in the draws
    while (p > K) p <- full$parent[p]
    edge[i, p + 1L]
  }, 0)
  n_var <- vapply(order_nodes, function(i) {
    if (i <= K) sum(place$best == i) else sum(place$best == full$inferred[i - K])
  }, 0)
  out <- data.frame(node = full$labels[order_nodes + 1L],
                    parent = full$labels[full$parent[order_nodes] + 1L],
                    probability = prob, inferred = order_nodes > K,
                    depth = depth[order_nodes], n_variants = as.integer(n_var),
                    stringsAsFactors = FALSE)
  wm <- apply(w, c(2, 3), mean)
  for (t in seq_along(samples)) {
    out[[paste0("w_", samples[t])]] <- ifelse(order_nodes <= K, wm[t, pmin(order_nodes, K) + 1L], 0)
  }
  root <- out[0, ][NA_integer_, ]
  root$node <- "root"
  root$parent <- NA_character_
  root$inferred <- FALSE
  root$depth <- 0L
  root$n_variants <- 0L
  for (t in seq_along(samples)) root[[paste0("w_", samples[t])]] <- wm[t, 1L]
  out <- rbind(root, out)
  rownames(out) <- NULL
  out
}

# The cell fraction of every clone (a node with its descendants) in every
# sample, draw by draw: posterior mean and central interval.
clone_fractions <- function(full, w, samples, level) {
  lv <- level_label(level)
  probs <- c((1 - level) / 2, (1 + level) / 2)
  rows <- list()
  nodes <- c(0L, seq_along(full$parent))
  for (t in seq_along(samples)) {
    for (i in nodes) {
      cols <- if (i == 0L) seq_len(dim(w)[3]) else full$clades[[i]] + 1L
      f <- rowSums(matrix(w[, t, cols], dim(w)[1]))
      q <- stats::quantile(f, probs, names = FALSE, type = 7)
      rows[[length(rows) + 1L]] <- data.frame(sample = samples[t], node = full$labels[i + 1L],
                                              mean = mean(f), lower = q[1], upper = q[2],
                                              stringsAsFactors = FALSE)
    }
  }
  out <- do.call(rbind, rows)
  names(out)[4:5] <- paste0(c("lower", "upper"), lv)
  rownames(out) <- NULL
  out
}

#' @rdname tarvex_tree
#' @export
print.tarvex_tree <- function(x, ...) {
  tr <- x$tree
  wcols <- grep("^w_", names(tr), value = TRUE)
  cat(sprintf("Subclone tree from %d draws (tolerance %s%%):\n", x$n_draws,
              format(100 * x$tol, drop0trailing = TRUE)))
  show_w <- function(i) {
    v <- unlist(tr[i, wcols])
    if (length(v) > 4L) {
      sprintf("w %.2f-%.2f over %d samples", min(v), max(v), length(v))
    } else {
      paste0("w ", paste(sprintf("%.2f", v), collapse = " / "))
    }
  }
  cat("root (background)  ", show_w(1L), "\n", sep = "")
  for (i in seq_len(nrow(tr))[-1L]) {
    lab <- paste0(strrep("  ", tr$depth[i] - 1L), "+- ", tr$node[i])
    p <- if (is.na(tr$probability[i])) "inferred" else sprintf("p = %.2f", tr$probability[i])
    cat(sprintf("%-28s %-10s %3d variants  %s\n", lab, p, tr$n_variants[i],
                if (tr$inferred[i]) "(absent)" else show_w(i)))
  }
  cat(sprintf("Variants whose carrying sets cross the tree: %.1f%% on average%s\n",
              100 * x$disagreement,
              if (x$disagreement > x$warn_above) " (the draws agree poorly with a tree)" else ""))
  if (!is.null(x$pairs)) cat(sprintf("Pair probabilities for %d variants.\n", length(x$pairs$keys)))
  invisible(x)
}
