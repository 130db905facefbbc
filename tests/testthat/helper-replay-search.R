# Plain-R transcription of the row score of src/eval/locus_scorer.h: the
# score of locus s with the candidate rows l_row and z_row, the prior terms of
# the columns cols; wt is r_w_tilde(st$w, st$p0).
r_row_score <- function(st, data, wt, s, l_row, z_row, cols) {
  acc <- 0
  for (c in cols) acc <- acc + (log(st$pi[c, l_row[c] + 1]) - log(l_row[c] + 1))
  for (t in seq_len(st$T)) {
    m <- r_cand_M(st$w, l_row, t)
    acc <- r_cell(acc, data$N[s, t], data$n[s, t], m, r_cand_num(wt, z_row, t) / m,
                  st$phi[t], data$depth_scale[s, t])
  }
  if (is.nan(acc)) -Inf else acc
}

# Plain-R transcription of the column scores of the moves
# (src/eval/column_scores.cpp): S x K^length(cols), the joint values with
# the first column's fastest.
r_column_scores <- function(st, data, cols, w = st$w) {
  st$w <- w
  Q <- st$Q
  cl <- unlist(lapply(0:Q, function(l) rep(l, l + 1)))
  cz <- unlist(lapply(0:Q, function(l) 0:l))
  K <- length(cl)
  wt <- r_w_tilde(w, st$p0)
  J <- K^length(cols)
  out <- matrix(0, st$S, J)
  for (s in seq_len(st$S)) for (i in 0:(J - 1)) {
    l_row <- st$L[s, ]; z_row <- st$Z[s, ]
    ks <- if (length(cols) == 1) i else c(i %% K, i %/% K)
    l_row[cols] <- cl[ks + 1]; z_row[cols] <- cz[ks + 1]
    out[s, i + 1] <- r_row_score(st, data, wt, s, l_row, z_row, cols)
  }
  out
}

# Plain-R transcription of the locus search of the model choice's refinement
# (src/eval/locus_search.cpp), in the library's arithmetic: the candidate
# rows' M and p of r_cand_M and r_cand_num, the cell log-likelihood of
# r_cell, the log priors log pi - log(L + 1).  Returns list(L, Z).
r_locus_search <- function(st, data, max_rounds = 20L) {
  S <- st$S; T <- st$T; C <- st$C; Q <- st$Q
  L <- st$L; Z <- st$Z
  if (C < 2) return(list(L = L, Z = Z))
  cl <- unlist(lapply(0:Q, function(l) rep(l, l + 1)))
  cz <- unlist(lapply(0:Q, function(l) 0:l))
  K <- length(cl)
  wt <- r_w_tilde(st$w, st$p0)
  pairs <- if (C == 2) list(2L) else utils::combn(2:C, 2, simplify = FALSE)
  score <- function(s, l_row, z_row, cols) r_row_score(st, data, wt, s, l_row, z_row, cols)
  index <- function(l, z) {
    if (!(l >= 0 && l <= Q && z >= 0 && z <= l) || l != floor(l) || z != floor(z)) return(NA)
    l * (l + 1) / 2 + z
  }
  active <- seq_len(S)
  for (round in seq_len(max_rounds)) {
    if (!length(active)) break
    moved <- logical(S)
    for (cols in pairs) {
      J <- K^length(cols)
      for (s in active) {
        k <- vapply(cols, function(c) index(L[s, c], Z[s, c]), 0)
        if (anyNA(k)) next
        current <- if (length(k) == 1) k else k[1] + K * k[2]
        now <- NA; top <- -Inf; best <- 0
        for (i in 0:(J - 1)) {
          l_row <- L[s, ]; z_row <- Z[s, ]
          ks <- if (length(cols) == 1) i else c(i %% K, i %/% K)
          l_row[cols] <- cl[ks + 1]; z_row[cols] <- cz[ks + 1]
          sc <- score(s, l_row, z_row, cols)
          if (i == current) now <- sc
          if (i == 0 || sc > top) { top <- sc; best <- i }
        }
        if (isTRUE(top > now + 1e-12 * abs(now))) {
          moved[s] <- TRUE
          ks <- if (length(cols) == 1) best else c(best %% K, best %/% K)
          L[s, cols] <- cl[ks + 1]; Z[s, cols] <- cz[ks + 1]
        }
      }
    }
    active <- which(moved)
  }
  list(L = L, Z = Z)
}
