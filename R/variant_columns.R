# The key of every variant, with chrom, pos, ref and alt when they are
# known: from the variant table of the data, else from keys of the form
# CHROM:POS:REF:ALT.
variant_columns <- function(fit) {
  data <- if (inherits(fit, "tarvex_fit")) fit$data else fit
  key <- variant_keys(fit)
  v <- data$variants
  if (is.data.frame(v) && nrow(v) == length(key) && all(c("chrom", "pos") %in% names(v))) {
    out <- data.frame(key = key, chrom = as.character(v$chrom), pos = as.integer(v$pos),
                      stringsAsFactors = FALSE)
    if (all(c("ref", "alt") %in% names(v))) {
      out$ref <- as.character(v$ref)
      out$alt <- as.character(v$alt)
    }
    return(out)
  }
  parts <- strsplit(key, ":", fixed = TRUE)
  if (length(key) && all(lengths(parts) == 4L)) {
    p <- matrix(unlist(parts), 4L)
    pos <- suppressWarnings(as.integer(p[2, ]))
    if (!anyNA(pos)) {
      return(data.frame(key = key, chrom = p[1, ], pos = pos, ref = p[3, ], alt = p[4, ],
                        stringsAsFactors = FALSE))
    }
  }
  data.frame(key = key, stringsAsFactors = FALSE)
}

# Chromosome names in genome order: by the number after an optional "chr"
# (1, 2, ..., 22), then X, Y, M/MT, then the rest by name.
chrom_order <- function(chrom) {
  u <- unique(chrom)
  base <- sub("^chr", "", u, ignore.case = TRUE)
  num <- suppressWarnings(as.numeric(base))
  rank <- ifelse(!is.na(num), num,
                 ifelse(toupper(base) == "X", 1e6 + 1,
                        ifelse(toupper(base) == "Y", 1e6 + 2,
                               ifelse(toupper(base) %in% c("M", "MT"), 1e6 + 3, Inf))))
  u[order(rank, u)]
}
