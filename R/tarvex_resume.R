#' Continue an interrupted run from its checkpoint
#'
#' Reads a checkpoint written by [tarvex_sample()] (a file) or
#' [tarvex_select()] (a folder) with `checkpoint =`, runs the chains on
#' from where they were saved, and returns what the interrupted call would
#' have returned: the result equals that of an uninterrupted run, bit for
#' bit, under any `future` plan.  The data and settings are taken from the
#' checkpoint, which keeps being updated as the run goes on.
#'
#' @param path The checkpoint file of [tarvex_sample()] or the checkpoint
#'   folder of [tarvex_select()].
#' @param progress Show progress (through the progressr package).
#' @param threads Threads for the sweeps and moves of each chain (see
#'   [tarvex_sample()]); any number continues the same chains.
#' @return A `tarvex_fit` or a `tarvex_select`.
#' @seealso [tarvex_sample()], [tarvex_select()].
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' f <- tempfile(fileext = ".tvx")
#' fit <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 40, burn = 20,
#'                         seed = 2, chains = 2, progress = FALSE, checkpoint = f))
#' again <- suppressWarnings(tarvex_resume(f, progress = FALSE))
#' identical(again$draws, fit$draws)
#' @export
tarvex_resume <- function(path, progress = interactive(), threads = 1) {
  call <- rlang::current_env()
  threads <- check_whole(threads, "threads", min = 1, call = call)
  progress <- check_flag(progress, "progress", call)
  if (!is.character(path) || length(path) != 1L || is.na(path) || !file.exists(path)) {
    input_error("path", "must be an existing checkpoint file or folder.", call)
  }
  path <- normalizePath(path)
  if (dir.exists(path)) {
    f <- file.path(path, "select.tvx")
    if (!file.exists(f)) {
      input_error("path", sprintf("'%s' holds no checkpoint of `tarvex_select()`.", path), call)
    }
    ck <- read_checkpoint(f, "select", call, arg = "path")
    return(select_run(ck$data, ck$settings, progress = progress, checkpoint = path,
                      checkpoint_every = ck$every %||% 300, call = call, threads = threads))
  }
  ck <- read_checkpoint(path, "sample", call, arg = "path")
  j <- ck$job
  job <- make_job(ck$data, n_iter = j$n_iter, burn = j$burn, thin = j$thin,
                  refine = j$refine, init_args = j$init_args, init = j$init, pairs = j$pairs,
                  start = j$start %||% "prior", moves = j$moves, threads = threads)
  fit <- sample_chains(job, ck$start, ck$settings, progress = progress, checkpoint = path,
                       checkpoint_every = ck$every %||% 300, call = call)
  warn_convergence(fit$diagnostics, "fit")
  fit
}
