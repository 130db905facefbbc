# Options of the command line: what each command accepts, parsed by
# optparse and checked here before anything is read or sampled.  Every
# option is declared once, with the function that checks and converts its
# value; optparse sees every value as text (or a flag), so that a bad number
# gets this file's message, naming the option, rather than a silent NA.

# A user error of the command line: one line, exit status 1.
cli_error <- function(...) {
  rlang::abort(paste0(...), class = c("tarvex_cli_error", "tarvex_input_error"))
}

# One option: `check(value, name)` converts the text of a given value;
# `default` is used as it stands when the option is absent (NULL: absent).
cli_opt <- function(name, help, metavar = NULL, check = NULL, default = NULL,
                    flag = FALSE) {
  list(name = name, help = help, metavar = metavar, check = check,
       default = default, flag = flag)
}

# --- checks of single values ---------------------------------------------

cli_whole <- function(min = -Inf, max = Inf) {
  function(v, name) {
    if (!grepl("^[+-]?[0-9]+$", v)) {
      cli_error("--", name, " must be a whole number, not '", v, "'")
    }
    x <- as.numeric(v)
    if (x < min) cli_error("--", name, " must be at least ", format(min), ", not ", v)
    if (x > max) cli_error("--", name, " must be at most ", format(max), ", not ", v)
    if (abs(x) > .Machine$integer.max) cli_error("--", name, " is too large: ", v)
    as.integer(x)
  }
}

# A finite number in (lower, upper), or in [lower, upper] when `closed`.
cli_real <- function(lower = -Inf, upper = Inf, closed = FALSE) {
  function(v, name) {
    x <- suppressWarnings(as.numeric(v))
    if (is.na(x) || !is.finite(x)) cli_error("--", name, " must be a number, not '", v, "'")
    inside <- if (closed) x >= lower && x <= upper else x > lower && x < upper
    if (!inside) {
      range <- if (is.finite(upper)) {
        sprintf("%s %s and %s", if (closed) "from" else "strictly between",
                format(lower), format(upper))
      } else {
        sprintf("%s %s", if (closed) "at least" else "greater than", format(lower))
      }
      cli_error("--", name, " must be ", range, ", not ", v)
    }
    x
  }
}

cli_choice <- function(values) {
  function(v, name) {
    if (!v %in% values) {
      cli_error("--", name, " must be one of ", paste(values, collapse = ", "),
                ", not '", v, "'")
    }
    v
  }
}

# A comma-separated list, each entry among `values` when these are given.
cli_list <- function(values = NULL) {
  function(v, name) {
    x <- trimws(strsplit(v, ",", fixed = TRUE)[[1]])
    if (!length(x) || any(!nzchar(x))) {
      cli_error("--", name, " must be a comma-separated list, not '", v, "'")
    }
    if (!is.null(values) && !all(x %in% values)) {
      cli_error("--", name, " takes ", paste(values, collapse = ", "), "; not '",
                paste(setdiff(x, values), collapse = ","), "'")
    }
    unique(x)
  }
}

# "2:6", "2,3,5" or "4" as increasing whole numbers of at least `min`.
cli_range <- function(min = 1) {
  function(v, name) {
    x <- if (grepl("^[0-9]+:[0-9]+$", v)) {
      ends <- as.numeric(strsplit(v, ":", fixed = TRUE)[[1]])
      if (ends[2] < ends[1]) {
        cli_error("--", name, " must be an increasing range such as 2:6, not '", v, "'")
      }
      seq(ends[1], ends[2])
    } else if (grepl("^[0-9]+(,[0-9]+)*$", v)) {
      sort(unique(as.numeric(strsplit(v, ",", fixed = TRUE)[[1]])))
    } else {
      cli_error("--", name, " must be a range such as 2:6 or a list such as 2,3,5, not '",
                v, "'")
    }
    if (any(x < min)) cli_error("--", name, " must hold numbers of at least ", min, ", not '", v, "'")
    if (any(x > .Machine$integer.max)) cli_error("--", name, " is too large: ", v)
    as.integer(x)
  }
}

# CHROM, CHROM:POS or CHROM:START-END (thousands separators allowed).
cli_region <- function(v, name) {
  if (!grepl("^[^:,[:space:]]+(:[0-9,]+(-[0-9,]+)?)?$", v)) {
    cli_error("--", name, " must be CHROM, CHROM:POS or CHROM:START-END, not '", v, "'")
  }
  ends <- suppressWarnings(as.numeric(gsub(",", "", strsplit(sub("^[^:]+:?", "", v), "-")[[1]])))
  if (length(ends) == 2L && ends[2] < ends[1]) {
    cli_error("--", name, " must end at or after its start, not '", v, "'")
  }
  v
}

# "any" keeps every line whatever its FILTER.
cli_filter <- function(v, name) {
  x <- cli_list()(v, name)
  if (identical(x, "any")) NULL else x
}

cli_text <- function(v, name) {
  if (!nzchar(v)) cli_error("--", name, " must not be empty")
  v
}

# --- the option groups of the commands --------------------------------------

cli_reader_options <- function() list(
  cli_opt("samples", "samples to use, comma-separated (default: all)", "LIST", cli_list()),
  cli_opt("normal", paste("'drop' (default) or 'keep' the matched normal (the sample named by",
                          "##normal_sample= or described as normal by a ##SAMPLE line, else one",
                          "named NORMAL)"),
          "MODE", cli_choice(c("drop", "keep")), "drop"),
  cli_opt("rna", "'drop' (default) or 'keep' the samples that a ##SAMPLE line describes as RNA",
          "MODE", cli_choice(c("drop", "keep")), "drop"),
  cli_opt("mitochondrial", paste("'drop' (default) or 'keep' the variants on the mitochondrial genome",
                                 "(CHROM MT, M, chrM, chrMT or NC_012920.1)"),
          "MODE", cli_choice(c("drop", "keep")), "drop"),
  cli_opt("max-normal-vaf", paste("largest allele fraction the left-out matched normal may show at a",
                                  "variant; above it the variant is germline and dropped (default 0.2;",
                                  "1 keeps all)"),
          "F", cli_real(0, 1, closed = TRUE), 0.2),
  cli_opt("filter", "FILTER values to keep, comma-separated, or 'any' (default PASS)",
          "LIST", cli_filter, "PASS"),
  cli_opt("types", "variant types to keep: snv, indel, other (default snv,indel)", "LIST",
          cli_list(c("snv", "indel", "other")), c("snv", "indel")),
  cli_opt("region", "only variants in CHROM, CHROM:POS or CHROM:START-END (the file needs an index: bgzip and tabix -p vcf, or bcftools index)", "REGION",
          cli_region),
  cli_opt("multiallelic", "lines with several alternative alleles: drop (default), split, first",
          "MODE", cli_choice(c("drop", "split", "first")), "drop"),
  cli_opt("min-depth", "fewest reads (REF + ALT) of a variant in every sample (default 1)", "D",
          cli_whole(min = 1), 1L),
  cli_opt("counts", "the read counts to use: auto (default), AD, RD+AD or tier1", "FORM",
          cli_choice(c("auto", "AD", "RD+AD", "tier1")), "auto"),
  cli_opt("threads", "threads for decompressing a bgzipped VCF or a BCF, and for each chain's sweeps (default 1)", "K",
          cli_whole(min = 1), 1L),
  cli_opt("depth-scale", paste("per-locus depth scale: 'data' (default; from the matched normal,",
                               "else from each locus's depth across the samples) or 'none'"),
          "MODE", cli_choice(c("data", "none")), "data")
)

cli_chain_options <- function(iter_default) list(
  cli_opt("iter", sprintf("sweeps after the burn-in (default %d)", iter_default), "N",
          cli_whole(min = 1), iter_default),
  cli_opt("burn", "burn-in sweeps (default: as --iter)", "B", cli_whole(min = 0)),
  cli_opt("thin", "keep every K-th sweep (default 1)", "K", cli_whole(min = 1), 1L),
  cli_opt("chains", "chains, each on its own random stream (default 4)", "K",
          cli_whole(min = 1), 4L),
  cli_opt("workers", "parallel worker processes on this machine (default 1)", "K",
          cli_whole(min = 1), 1L),
  cli_opt("refine", paste("burn-in sweeps before the search of every locus's copy numbers",
                          "and variant copies (default: 100 or B, the smaller; 0: none)"),
          "P", cli_whole(min = 0)),
  cli_opt("seed", "seed of the run (default 1)", "K", cli_whole(), 1L),
  cli_opt("copy-max", "largest copy number (default 4)", "Q", cli_whole(min = 2), 4L),
  cli_opt("allele-rho", paste("the assay's allele over-dispersion (intra-class correlation, from 0",
                              "below 1), when known: the chains fit effective counts (default: none)"),
          "RHO", function(v, name) {
            x <- cli_real(0, 1, closed = TRUE)(v, name)
            if (x == 1) cli_error("--", name, " must be below 1, not ", v)
            x
          }),
  cli_opt("depth-v", paste("the assay's depth variance of a locus beyond the depth scale, when",
                           "known: the chains fit effective counts (default: none)"),
          "V", cli_real(0, closed = TRUE)),
  cli_opt("checkpoint", "folder for checkpoints; continue with 'tarvex resume DIR'", "DIR",
          cli_text),
  cli_opt("checkpoint-every", "seconds between checkpoints (default 300)", "SEC",
          cli_real(0), 300),
  cli_opt("force", "allow more than 12 subclones, C above the number of variants, or --copy-max above 20",
          flag = TRUE),
  cli_opt("level", "level of the intervals in the tables (default 0.9)", "P",
          cli_real(0, 1), 0.9),
  cli_opt("quiet", "no progress report", flag = TRUE)
)

cli_commands <- function() list(
  run = list(
    usage = "tarvex run --vcf FILE --subclones C --out DIR [options]",
    description = paste(
      "Fits the model with C columns (the background and C - 1 subclones) to the read",
      "counts of a VCF file and writes tables, pictures and the whole fit into DIR",
      "(README.txt there says what each file holds)."),
    options = c(list(
      cli_opt("vcf", "VCF file (plain, bgzipped or BCF) with read counts (AD) per sample", "FILE", cli_text),
      cli_opt("subclones", "number of columns C, the background included", "C",
              cli_whole(min = 1)),
      cli_opt("out", "output folder (created if needed)", "DIR", cli_text)),
      cli_chain_options(1000L), cli_reader_options())
  ),
  select = list(
    usage = "tarvex select --vcf FILE --subclones 2:6 --out DIR [options]",
    description = paste(
      "Chooses the number of columns C by the held-out log-likelihood of chains",
      "fitted to the rest of the reads, then fits the chosen C on all reads and",
      "writes that fit's outputs as 'tarvex run' does, beside the tables of the choice."),
    options = c(list(
      cli_opt("vcf", "VCF file (plain, bgzipped or BCF) with read counts (AD) per sample", "FILE", cli_text),
      cli_opt("subclones", "candidate numbers of columns: a range 2:6 or a list 2,3,5", "LIST",
              cli_range(min = 1)),
      cli_opt("out", "output folder (created if needed)", "DIR", cli_text),
      cli_opt("holdout", "fraction of the reads held out (default 0.4)", "F", cli_real(0, 1),
              0.4),
      cli_opt("rule", paste("how the held-out scores choose C: 'forward' (default; one subclone",
                            "more while it gains more than one standard error), 'within_se'",
                            "(the smallest C within one standard error of the best) or 'best'"),
              "RULE", cli_choice(c("forward", "within_se", "best")), "forward"),
      cli_opt("no-refit", "do not fit the chosen C on all reads", flag = TRUE),
      cli_opt("overdispersion", paste("'none' (default) or 'data': estimate the assay's allele and",
                                      "depth over-dispersion in rounds of the choice and fit",
                                      "effective counts (up to 3 times as long)"),
              "MODE", cli_choice(c("none", "data")), "none"),
      cli_opt("refit-overdispersion", paste("'choice' (default): the final fit takes the allele",
                                            "over-dispersion that the choice's chains show and fits",
                                            "effective counts; 'none': the counts as they are"),
              "MODE", cli_choice(c("choice", "none")), "choice"),
      cli_opt("truth", "known number of columns (simulated data), shown beside the choice",
              "C", cli_whole(min = 1))),
      cli_chain_options(1000L), cli_reader_options())
  ),
  demo = list(
    usage = "tarvex demo [--out DIR] [options]",
    description = paste(
      "Simulates a data set with a known truth, writes it as a VCF file, fits it from",
      "that file and prints how close the fit is to the truth."),
    options = list(
      cli_opt("out", "output folder (default tarvex-demo)", "DIR", cli_text, "tarvex-demo"),
      cli_opt("loci", "number of loci (default 200)", "S", cli_whole(min = 1), 200L),
      cli_opt("iter", "sweeps after the burn-in (default 4000)", "N", cli_whole(min = 2), 4000L),
      cli_opt("burn", "burn-in sweeps (default 2000)", "B", cli_whole(min = 0)),
      cli_opt("seed", "seed of the simulation and of the run (default 2024)", "K", cli_whole(),
              2024L),
      cli_opt("quiet", "no progress report", flag = TRUE))
  ),
  report = list(
    usage = "tarvex report DIR [options]",
    description = paste(
      "Writes report.html, one self-contained page with the results, for the folder DIR",
      "written by 'tarvex run' or 'tarvex select' (they write it themselves; this",
      "command writes it again, at another level or into another file)."),
    positional = "DIR",
    options = list(
      cli_opt("out", "the HTML file to write (default DIR/report.html)", "FILE", cli_text),
      cli_opt("level", "level of the intervals (default 0.9)", "P", cli_real(0, 1), 0.9))
  ),
  resume = list(
    usage = "tarvex resume DIR [options]",
    description = paste(
      "Continues a run or a model choice from the checkpoint folder DIR (its --checkpoint)",
      "and writes its outputs where the interrupted command would have written them."),
    positional = "DIR",
    options = list(
      cli_opt("out", "output folder (default: that of the interrupted command)", "DIR",
              cli_text),
      cli_opt("workers", "parallel worker processes on this machine (default 1)", "K",
              cli_whole(min = 1), 1L),
      cli_opt("threads", "threads for each chain's sweeps (default 1)", "K",
              cli_whole(min = 1), 1L),
      cli_opt("quiet", "no progress report", flag = TRUE))
  )
)

cli_parser <- function(cmd, command) {
  opts <- lapply(command$options, function(o) {
    if (o$flag) {
      optparse::make_option(paste0("--", o$name), action = "store_true", default = FALSE,
                            help = o$help)
    } else {
      optparse::make_option(paste0("--", o$name), type = "character", default = NULL,
                            metavar = o$metavar, help = o$help)
    }
  })
  optparse::OptionParser(usage = command$usage, option_list = opts, prog = "tarvex",
                         description = paste(c("", strwrap(command$description, 76)), collapse = "\n"),
                         add_help_option = TRUE)
}

# Parses and checks the arguments of `cmd`.  Returns NULL when the help was
# asked for (and printed), else a list named by the options (dashes kept),
# every value checked and converted, absent options at their defaults; a
# command with a positional argument gets it as `$args`.
cli_parse <- function(cmd, args) {
  command <- cli_commands()[[cmd]]
  parser <- cli_parser(cmd, command)
  positional <- !is.null(command$positional)
  args <- cli_join_negative_values(args, command$options)
  parsed <- tryCatch(
    optparse::parse_args(parser, args, positional_arguments = positional,
                         print_help_and_exit = FALSE),
    error = function(e) cli_error(cli_parse_message(e, cmd))
  )
  opts <- if (positional) parsed$options else parsed
  if (isTRUE(opts$help)) {
    optparse::print_help(parser)
    return(NULL)
  }
  out <- list()
  for (o in command$options) {
    v <- opts[[o$name]] %||% opts[[gsub("-", "_", o$name, fixed = TRUE)]]
    out[o$name] <- list(
      if (o$flag) isTRUE(v) else if (is.null(v)) o$default else o$check(v, o$name)
    )
  }
  if (positional) {
    if (length(parsed$args) != 1L) {
      cli_error(cmd, " takes one ", command$positional, ", not ", length(parsed$args),
                "; see tarvex ", cmd, " --help")
    }
    out$args <- parsed$args
  }
  out
}

# optparse takes a value that starts with "-" for an option: "--seed -1"
# becomes "--seed=-1" where the option takes a value and the next argument
# is a negative number.
cli_join_negative_values <- function(args, options) {
  takes <- paste0("--", vapply(Filter(function(o) !o$flag, options), `[[`, "", "name"))
  out <- character(0)
  i <- 1L
  while (i <= length(args)) {
    if (args[i] %in% takes && i < length(args) && grepl("^-[0-9.]", args[i + 1L])) {
      out <- c(out, paste0(args[i], "=", args[i + 1L]))
      i <- i + 2L
    } else {
      out <- c(out, args[i])
      i <- i + 1L
    }
  }
  out
}

# optparse's messages, in one line that names the option.
cli_parse_message <- function(e, cmd) {
  msg <- conditionMessage(e)
  msg <- gsub("\\s+", " ", trimws(sub("(?s)^.*getopt\\(.*?\\) :", "", msg, perl = TRUE)))
  rules <- list(
    c('^long flag "([^"]+)" is invalid$', "unknown option --\\1"),
    c('^flag "([^"]+)" requires an argument$', "option --\\1 needs a value"),
    c('^long flag "([^"]+)" accepts no arguments$', "option --\\1 takes no value"),
    c('^"([^"]+)" is not a valid option.*$', "unexpected argument '\\1'")
  )
  for (r in rules) {
    if (grepl(r[1], msg)) return(paste0(sub(r[1], r[2], msg), "; see tarvex ", cmd, " --help"))
  }
  paste0(msg, "; see tarvex ", cmd, " --help")
}

# --- checks that touch the file system, still before any work --------------

cli_require <- function(opts, keys, cmd) {
  miss <- keys[vapply(keys, function(k) is.null(opts[[k]]), logical(1))]
  if (length(miss) == 1L) {
    cli_error("option --", miss, " is required; see tarvex ", cmd, " --help")
  } else if (length(miss)) {
    cli_error("options ", paste0("--", miss, collapse = ", "), " are required; see tarvex ",
              cmd, " --help")
  }
}

cli_check_input <- function(path, name = "vcf") {
  p <- path.expand(path)
  if (!file.exists(p)) cli_error("--", name, ": file '", path, "' does not exist")
  if (dir.exists(p)) cli_error("--", name, ": '", path, "' is a folder, not a file")
  if (file.access(p, 4L) != 0L) cli_error("--", name, ": file '", path, "' cannot be read")
  # Opened raw: a pipe must lose no byte to a test of its compression.
  con <- tryCatch(file(p, "rb", raw = TRUE), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) cli_error("--", name, ": file '", path, "' cannot be read")
  close(con)
  invisible(p)
}

# Creates the folder when needed and proves it writable with a probe file,
# created and removed again.  A folder made here is noted in `ctx`, so that
# a command that stops before writing into it leaves no empty folder.
cli_check_folder <- function(path, name = "out", ctx = NULL) {
  p <- path.expand(path)
  if (file.exists(p) && !dir.exists(p)) cli_error("--", name, ": '", path, "' is a file, not a folder")
  if (!dir.exists(p)) {
    # The folders this makes, outermost first: the missing parents too.
    new <- p
    while (!dir.exists(dirname(new[1])) && dirname(new[1]) != new[1]) new <- c(dirname(new[1]), new)
    ok <- suppressWarnings(dir.create(p, recursive = TRUE))
    if (!ok || !dir.exists(p)) cli_error("--", name, ": cannot create the folder '", path, "'")
    if (!is.null(ctx)) ctx$made <- c(ctx$made, new)
  }
  probe <- file.path(p, sprintf(".tarvex-probe-%d", Sys.getpid()))
  ok <- tryCatch({
    con <- file(probe, "wb")
    writeBin(as.raw(1:8), con)
    close(con)
    file.exists(probe)
  }, error = function(e) FALSE, warning = function(w) FALSE)
  unlink(probe)
  if (!ok) cli_error("--", name, ": cannot write into the folder '", path, "'")
  invisible(p)
}

# More than 12 subclones is refused unless --force; a C above the number of
# variants is left to the sampler, which knows that number.
cli_check_subclones <- function(C, force) {
  if (!force && any(C - 1L > 12L)) {
    cli_error("--subclones: more than 12 subclones (C = ", max(C),
              ") is refused; add --force to run it anyway")
  }
  invisible(C)
}

# Copy numbers above 20 are refused unless --force, before anything is read.
cli_check_copy_max <- function(Q, force) {
  if (!force && !is.null(Q) && Q > 20L) {
    cli_error("--copy-max: copy numbers above 20 (", Q, ") are refused; add --force to run it anyway")
  }
  invisible(Q)
}

# The lengths of the chains against each other.
cli_check_lengths <- function(opts, burn) {
  if (opts$thin > opts$iter) cli_error("--thin (", opts$thin, ") must not exceed --iter (", opts$iter, ")")
  if (!is.null(opts$refine) && opts$refine > burn) {
    cli_error("--refine (", opts$refine, ") must not exceed the burn-in (", burn, ")")
  }
}

# The over-dispersion of --allele-rho and --depth-v for tarvex_sample() and
# tarvex_select(): NULL when neither is given, the other then 0; "data"
# with `select --overdispersion data`.
cli_overdispersion <- function(opts) {
  rho <- opts[["allele-rho"]]
  v <- opts[["depth-v"]]
  if (identical(opts$overdispersion, "data")) {
    if (!is.null(rho) || !is.null(v)) {
      cli_error("--overdispersion data estimates what --allele-rho and --depth-v give; use one or the other")
    }
    return("data")
  }
  if (is.null(rho) && is.null(v)) return(NULL)
  c(rho = rho %||% 0, v = v %||% 0)
}
