# The `select` command of exec/tarvex: chooses the number of columns of the
# read counts of a VCF file by held-out likelihood (tarvex_select()), with
# the chains spread over `--workers` local processes, then (unless
# --no-refit) fits the chosen C on all reads and writes that fit's outputs
# as `tarvex run` does.

cli_select <- function(args, ctx) {
  opts <- cli_parse("select", args)
  if (is.null(opts)) return(invisible())
  burn <- cli_check_fit_options(opts, "select", ctx)
  od <- cli_overdispersion(opts)
  checkpoint <- cli_prepare_checkpoint(opts, "select", ctx, list(truth = opts$truth, vcf = opts$vcf))

  counts <- cli_read(opts$vcf, opts)
  old <- cli_use_workers(opts$workers)
  on.exit(future::plan(old), add = TRUE)
  cat(sprintf("Running %d chain%s for each of C = %s on %d worker%s\n", opts$chains,
              if (opts$chains == 1L) "" else "s", paste(opts$subclones, collapse = ", "),
              opts$workers, if (opts$workers == 1L) "" else "s"))
  sel <- tarvex_select(
    data = counts, C = opts$subclones, chains = opts$chains, holdout = opts$holdout,
    n_iter = opts$iter, burn = burn, thin = opts$thin,
    refine = opts$refine %||% min(100L, burn), seed = opts$seed,
    rule = opts$rule, refit = !opts[["no-refit"]], checkpoint = checkpoint,
    checkpoint_every = opts[["checkpoint-every"]], progress = cli_show_progress(opts),
    force = opts$force, Q = opts[["copy-max"]], threads = opts$threads,
    overdispersion = od, refit_overdispersion = opts[["refit-overdispersion"]])
  cli_finish_select(sel, opts$out, opts$level, opts$truth, opts$vcf)
}

cli_finish_select <- function(sel, out, level, truth = NULL, input = NULL) {
  # [[ ]], not $: a list's $ would take `fits` for a missing `fit`.
  fit <- sel[["fit"]]
  files <- with_output_batch({
    files <- write_select_outputs(sel, out, truth)
    if (!is.null(fit)) {
      files <- c(files, write_fit_outputs(fit, out, level = level, readme = FALSE, report = FALSE))
    }
    files <- c(files, write_report_output(sel, out, level, grep("\\.png$", files, value = TRUE),
                                          input))
    c(files, output_readme(out, files, level))
  }, folder = out)
  print(sel)
  if (!is.null(truth)) {
    cat(sprintf("Chosen C = %d; true C = %d (%s)\n", sel$recommended, as.integer(truth),
                if (sel$recommended == truth) "match" else
                  sprintf("off by %d", as.integer(sel$recommended - truth))))
  }
  if (!is.null(fit)) {
    cat(sprintf("Fitted C = %d on all reads:\n", sel$recommended))
    print(fit)
  }
  cat("Wrote", length(unique(files)), "files into", out, "\n")
  invisible(sel)
}
